// Blocks mapped on a huge page's boundary: aligned, whole, and given back
// entirely by virtual_free.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os.h"

namespace kiv::os {
namespace {

// The process's mapped address space in KiB (VmSize), 0 when unknown.
size_t mapped_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
    return 0;
}

TEST(OsMemory, HugeBlocksAreAlignedWritableAndGivenBackWhole) {
    const size_t sizes[] = {huge_page_size, huge_page_size + 4096, 3 * huge_page_size + 8192};
    for (size_t size : sizes) {
        auto* block = static_cast<unsigned char*>(virtual_alloc_huge(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % huge_page_size, 0u) << size;
        std::memset(block, 0x5A, size);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[size - 1], 0x5A);
        EXPECT_TRUE(virtual_free(block, size));
    }
    // The room mapped to find the boundary is given back at once: many
    // blocks made and freed leave the address space as it was.
    size_t before = mapped_kib();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 64; ++i) {
        void* block = virtual_alloc_huge(huge_page_size + 4096);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(virtual_free(block, huge_page_size + 4096));
    }
    std::vector<void*> kept;
    for (int i = 0; i < 64; ++i) {
        kept.push_back(virtual_alloc_huge(huge_page_size));
        ASSERT_NE(kept.back(), nullptr);
    }
    // 64 blocks held: their own room, nothing of the room around them.
    size_t grown = mapped_kib() - before;
    EXPECT_LT(grown, 64 * (huge_page_size >> 10) + 8192) << grown;
    for (void* block : kept) EXPECT_TRUE(virtual_free(block, huge_page_size));
}

} // namespace
} // namespace kiv::os
