#include "cell_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kresto {
namespace {

// Drawing writes most cells of a canvas and of the router's grid, and on a
// large drawing the kernel's work for the first touch of each page costs
// more than the drawing itself. So the pages of a block from kMinAhead up
// are mapped ahead, in one call, and a block of kLarge and more is mapped
// on its own, aligned, so that the kernel can back it with pages of that
// size where it offers them. Beyond kMaxAhead nothing is mapped ahead, so
// that a huge, mostly blank drawing holds only the pages written. All of it
// is best effort: without these kernel features the pages fault as usual.
constexpr std::size_t kMinAhead = std::size_t{256} << 10;
constexpr std::size_t kLarge = std::size_t{2} << 20;
constexpr std::size_t kMaxAhead = std::size_t{64} << 20;

void populate(void* mem, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(mem) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(mem) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)mem;
    (void)bytes;
#endif
}

// An anonymous mapping of `bytes` (a multiple of the page size) at a kLarge
// boundary, or null.
void* map_aligned(std::size_t bytes) {
    const std::size_t span = bytes + kLarge;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + kLarge - 1) & ~std::uintptr_t{kLarge - 1};
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + span - (aligned + bytes);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

CellMemory CellMemory::allocate(std::size_t bytes) {
    if (bytes >= kLarge && bytes <= kMaxAhead) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t length = (bytes + page - 1) & ~(page - 1);
        if (void* mem = map_aligned(length)) {
            populate(mem, length);
            return CellMemory(mem, length);
        }
    }
    // calloc: the untouched pages of a block too large to map ahead cost
    // nothing.
    void* mem = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (mem != nullptr && bytes >= kMinAhead && bytes <= kMaxAhead) populate(mem, bytes);
    return CellMemory(mem, 0);
}

CellMemory CellMemory::allocate_sparse(std::size_t bytes) {
    if (bytes >= kMinAhead) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t length = (bytes + page - 1) & ~(page - 1);
        void* mem = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem != MAP_FAILED) return CellMemory(mem, length);
    }
    return CellMemory(std::calloc(bytes == 0 ? 1 : bytes, 1), 0);
}

CellMemory::CellMemory(CellMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}

CellMemory& CellMemory::operator=(CellMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

CellMemory::~CellMemory() { release(); }

void CellMemory::release() {
    if (data_ == nullptr) return;
    if (mapped_ != 0) ::munmap(data_, mapped_);
    else std::free(data_);
    data_ = nullptr;
    mapped_ = 0;
}

}  // namespace kresto
