// Zero-filled memory for arrays with one element per cell of a drawing: the
// canvas, the router's grid and its searches' scratch.
#pragma once

#include <cstddef>

namespace kresto {

class CellMemory {
public:
    CellMemory() = default;
    // `bytes` of zeros; empty (false) when the memory cannot be had.
    static CellMemory allocate(std::size_t bytes);
    // The same for an array of which a small part is written: its pages are
    // taken only as they are first written, and a large one is given back
    // to the system whole when freed, however the heap stands.
    static CellMemory allocate_sparse(std::size_t bytes);

    CellMemory(CellMemory&& other) noexcept;
    CellMemory& operator=(CellMemory&& other) noexcept;
    CellMemory(const CellMemory&) = delete;
    CellMemory& operator=(const CellMemory&) = delete;
    ~CellMemory();

    void* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    CellMemory(void* data, std::size_t mapped) : data_(data), mapped_(mapped) {}
    void release();

    void* data_ = nullptr;
    std::size_t mapped_ = 0;  // bytes mapped for this block alone; 0 when from calloc
};

}  // namespace kresto
