#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "cell_memory.h"
#include "grid.h"

namespace kresto {
namespace {

// Every way a block is had: plain, mapped ahead page by page, mapped on its
// own and aligned, and too large to map ahead. Each must be zeros, writable
// to its last byte, and owned by exactly one holder.
TEST(CellMemory, ZeroedWritableAndOwnedOnceAtEverySize) {
    const std::size_t sizes[] = {0,
                                 1,
                                 (std::size_t{256} << 10) + 1,
                                 (std::size_t{2} << 20) + 4097,
                                 (std::size_t{8} << 20) - 3,
                                 (std::size_t{64} << 20) + 1};
    for (std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        CellMemory mem = CellMemory::allocate(bytes);
        ASSERT_TRUE(mem);
        auto* p = static_cast<unsigned char*>(mem.get());
        const std::size_t last = bytes == 0 ? 0 : bytes - 1;
        for (std::size_t at : {std::size_t{0}, bytes / 2, last}) EXPECT_EQ(p[at], 0u);
        for (std::size_t at : {std::size_t{0}, bytes / 2, last}) p[at] = 0xA5;
        CellMemory moved = std::move(mem);
        EXPECT_FALSE(mem);
        EXPECT_EQ(moved.get(), p);
        EXPECT_EQ(static_cast<unsigned char*>(moved.get())[last], 0xA5u);
        // Assigning over a holder gives its own block back first.
        moved = CellMemory::allocate(bytes);
        ASSERT_TRUE(moved);
        EXPECT_EQ(static_cast<unsigned char*>(moved.get())[last], 0u);
    }
}

// A canvas large enough to be mapped on its own draws to its far corner.
TEST(CellMemory, LargeCanvasDrawsToItsLastCell) {
    auto grid = CharGrid::create(1500, 1000);
    ASSERT_TRUE(grid.has_value());
    grid->set(999, 1499, Cell::solid(U'x'));
    grid->set(0, 0, Cell::solid(U'y'));
    const std::string text = grid->render();
    EXPECT_EQ(text.substr(0, 2), "y\n");
    EXPECT_EQ(text.substr(text.size() - 2), "x\n");
    EXPECT_EQ(text.size(), 2 + 998 + 1500 + 1);
}

}  // namespace
}  // namespace kresto
