#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/throw.h"
#include "tests/unit/address_limit.h"
#include "tests/unit/child_check.h"
#include "tests/unit/fresh_globals.h"
#include "tests/unit/memory_ceiling.h"

using namespace kiv;

namespace {

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { test::reset_globals(); }
    void TearDown() override { test::release_globals(); }
};

} // namespace

TEST_F(MemoryTest, ZeroUnitRequestsGetSixteenBytes) {
    EXPECT_EQ(memory::buffer_of(memory::alloc_bytes(0))->size, 16u);
    struct Case {
        uint32_t unit, length;
    };
    for (Case c : {Case{1, 16}, Case{2, 8}, Case{4, 4}}) {
        Buffer* b = memory::buffer_of(memory::alloc_units(0, c.unit));
        EXPECT_EQ(b->size, 16u);
        EXPECT_EQ(b->size / b->unit(), c.length);
    }
    EXPECT_EQ(memory::alloc_buffer(0, 16, 0)->size, 0u);
}

TEST_F(MemoryTest, LargeThresholdBothSides) {
    Buffer* below = memory::buffer_of(memory::alloc_bytes(2097120));
    EXPECT_FALSE(below->flags & series_flag::large);
    Buffer* at = memory::buffer_of(memory::alloc_bytes(2097136));
    EXPECT_TRUE(at->flags & series_flag::large);
    EXPECT_EQ(at->size, 2097136u);
}

TEST_F(MemoryTest, FirstFrameIsOneMegabyteLaterOnesTwo) {
    memory::alloc_bytes(16);
    auto* first = memory::record.s_active;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, 1048576u);
    // Fill past the first frame.
    for (int i = 0; i < 40; ++i) memory::alloc_bytes(65536);
    int frames = 0;
    for (auto* f = memory::record.s_head; f; f = f->next, ++frames)
        if (f != first) {
            EXPECT_EQ(f->size, 2097152u);
        }
    EXPECT_GE(frames, 2);
}

TEST_F(MemoryTest, ExpansionPutsHeadAtStartAndKeepsContent) {
    NodeId node = memory::alloc_series(8, 1, -1);
    Buffer* b = memory::buffer_of(node);
    EXPECT_EQ(b->head, b->data() + 8);
    std::memcpy(buffer::reserve_tail(b, 5), "hello", 5);
    b = memory::expand_series(b, 64);
    EXPECT_EQ(b, memory::buffer_of(node));
    EXPECT_EQ(b->head, b->data());
    EXPECT_EQ(b->size, 64u);
    EXPECT_EQ(std::memcmp(b->head, "hello", 5), 0);
    EXPECT_EQ(b->tail - b->head, 5);
}

TEST_F(MemoryTest, ReserveTailAndAppendUnsetGrow) {
    NodeId node = memory::alloc_cells(1);
    Buffer* b = memory::buffer_of(node);
    for (int i = 0; i < 100; ++i) cell::append_unset(b)->w1 = uint32_t(i);
    b = memory::buffer_of(node);
    ASSERT_EQ(b->length(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(b->head_cell()[i].header, 2u);
        EXPECT_EQ(b->head_cell()[i].w1, i);
    }
    NodeId bytes = memory::alloc_bytes(16);
    Buffer* c = memory::buffer_of(bytes);
    buffer::reserve_tail(c, 100); // more than the size: grows to twice the request
    EXPECT_EQ(c->size, 208u);
    EXPECT_EQ(c->tail - c->head, 100);
}

TEST_F(MemoryTest, CopySeriesKeepsLengthAndBytes) {
    NodeId node = memory::alloc_bytes_filled(32, 0xAB);
    Buffer* b = memory::buffer_of(node);
    buffer::reserve_tail(b, 10);
    Buffer* copy = memory::buffer_of(memory::copy_series(b));
    EXPECT_EQ(copy->size, 32u);
    EXPECT_EQ(copy->tail - copy->head, 10);
    EXPECT_EQ(copy->head[31], 0xAB);
}

TEST_F(MemoryTest, NodesAreReusedAndFramesSpill) {
    NodeId a = memory::alloc_node();
    memory::free_node(a);
    EXPECT_EQ(memory::alloc_node(), a);
    for (uint32_t i = 1; i < memory::node_frame_slots; ++i) memory::alloc_node();
    NodeId spilled = memory::alloc_node();
    EXPECT_EQ(memory::frame_of(spilled)->ordinal, 1u);
    EXPECT_EQ(spilled, memory::node_frame_slots + 1);
}

TEST_F(MemoryTest, NodeTableGrowsAndGivesReleasedWindowsBack) {
    NodeId first = memory::alloc_bytes(16);
    Buffer* first_buffer = memory::buffer_of(first);
    // Enough frames that the table has to grow (and may move) several times.
    constexpr uint32_t frames = 40;
    std::vector<NodeId> nodes;
    for (uint32_t i = 0; i < frames * memory::node_frame_slots; ++i)
        nodes.push_back(memory::alloc_node());
    EXPECT_EQ(memory::buffer_of(first), first_buffer);
    NodeId last = nodes.back();
    memory::set_buffer(last, first_buffer);
    EXPECT_EQ(memory::buffer_of(last), first_buffer);
    EXPECT_EQ(memory::frame_of(last)->ordinal, frames);

    // Emptying every frame but the first releases those beyond the
    // reserve; a released window comes back as a fresh frame with every
    // slot free again.
    for (NodeId node : nodes)
        if (memory::frame_of(node)->ordinal > 0) memory::free_node(node);
    memory::review_node_frames();
    uint32_t released = 1;
    while (released <= frames && memory::directory[released]) ++released;
    ASSERT_LE(released, frames);
    memory::NodeFrame* again = memory::init_node_frame(memory::node_frame_slots);
    EXPECT_EQ(again->ordinal, released);
    memory::record.n_active = again;
    NodeId reused = memory::alloc_node();
    EXPECT_EQ(reused, released * memory::node_frame_slots + 1);
    EXPECT_EQ(memory::buffer_of(reused), nullptr);
    EXPECT_EQ(memory::buffer_of(first), first_buffer);
}

TEST_F(MemoryTest, StableFramesAccumulateHistory) {
    memory::alloc_node();
    for (int i = 0; i < 4; ++i) memory::review_node_frames();
    // The first review sees a change from 0 to 1; the next three do not.
    EXPECT_EQ(memory::record.n_head->history & 0xF, 0x7u);
}

namespace {

uint32_t node_frames_held() {
    uint32_t count = 0;
    for (auto* f = memory::record.n_head; f; f = f->next) ++count;
    return count;
}

} // namespace

TEST_F(MemoryTest, EmptyNodeFramesBeyondTheReserveAreReleased) {
    // 60 frames emptied: a few stay for the nodes to come, no more than a
    // 16 MiB collection budget can fill (35), the rest are released.
    constexpr uint32_t frames = 60;
    std::vector<NodeId> nodes;
    for (uint32_t i = 0; i < frames * memory::node_frame_slots; ++i)
        nodes.push_back(memory::alloc_node());
    for (NodeId node : nodes) memory::free_node(node);
    memory::review_node_frames();
    uint32_t kept = node_frames_held();
    EXPECT_GE(kept, 1u);
    EXPECT_LE(kept, 35u);
    for (uint32_t ordinal = 0; ordinal < frames; ++ordinal)
        EXPECT_EQ(memory::directory[ordinal] != nullptr, ordinal < kept) << ordinal;

    // The kept frames take new nodes before a frame is made; the next one
    // takes the first directory entry given up.
    for (uint32_t i = 0; i < kept * memory::node_frame_slots; ++i) memory::alloc_node();
    EXPECT_EQ(node_frames_held(), kept);
    EXPECT_EQ(memory::alloc_node(), kept * memory::node_frame_slots + 1);
}

TEST_F(MemoryTest, ExpandingToNothingRaisesNoMemory) {
    Buffer* b = memory::alloc_buffer(0, 1, 0);
    try {
        memory::expand_series_raw(b, 0);
        FAIL() << "expected a raise";
    } catch (const runtime::Throw& t) {
        EXPECT_EQ(t.code, runtime::code::error);
        EXPECT_EQ(runtime::last_error.category, runtime::Category::internal);
        EXPECT_EQ(runtime::last_error.id, err::internal::no_memory);
    }
}

TEST_F(MemoryTest, HeapSeriesLiveInTheTrackedHeap) {
    size_t before = heap::block_count();
    NodeId node = memory::alloc_heap_series(4, 4, 0);
    Buffer* b = memory::buffer_of(node);
    EXPECT_TRUE(b->flags & series_flag::heap);
    EXPECT_EQ(heap::block_count(), before + 1);
    std::memcpy(buffer::reserve_tail(b, 16), "0123456789abcdef", 16);
    b = memory::expand_series(b, 0);
    EXPECT_FALSE(b->flags & series_flag::heap);
    EXPECT_EQ(heap::block_count(), before);
    EXPECT_EQ(std::memcmp(b->head, "0123456789abcdef", 16), 0);
}

using test::Ceiling;

TEST_F(MemoryTest, CeilingMakesGrowthPastItNoMemory) {
    Ceiling ceiling(memory::record.os_bytes + (3 << 20));
    try {
        memory::alloc_bytes(8 << 20);
        FAIL() << "expected a raise";
    } catch (const runtime::Throw& t) {
        EXPECT_EQ(t.code, runtime::code::error);
        EXPECT_EQ(runtime::last_error.id, err::internal::no_memory);
    }
    // What still fits under it is given.
    EXPECT_GE(memory::buffer_of(memory::alloc_bytes(1 << 20))->size, 1u << 20);
    EXPECT_LE(memory::record.os_bytes, memory::os_bytes_limit);
}

TEST_F(MemoryTest, TheReserveGivesWayToARequestPastTheCeiling) {
    for (int i = 0; i < 200; ++i) memory::alloc_bytes(60000);
    collector::collect();
    ASSERT_NE(memory::record.s_spare, nullptr);
    // The spare frames hold more than the room left under the ceiling: a
    // large buffer fits only once they are given back.
    Ceiling ceiling(memory::record.os_bytes + (1 << 20));
    Buffer* b = memory::buffer_of(memory::alloc_bytes(3 * 1024 * 1024));
    EXPECT_TRUE(b->flags & series_flag::large);
    EXPECT_EQ(memory::record.s_spare, nullptr);
    EXPECT_LE(memory::record.os_bytes, memory::os_bytes_limit);
}

namespace {

// Fills a buffer's data area with a pattern that tells every byte's place.
void fill_pattern(Buffer* b) {
    for (uint8_t* p = b->data(); p < b->data_end(); ++p) *p = uint8_t((p - b->data()) * 7 + 1);
    b->tail = b->data_end();
}

bool keeps_pattern(Buffer* b, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        if (b->head[i] != uint8_t(i * 7 + 1)) return false;
    return true;
}

} // namespace

namespace {

memory::LargeBlock* first_block(Buffer* buffer) {
    return reinterpret_cast<memory::LargeBlock*>(buffer) - 1;
}

} // namespace

TEST_F(MemoryTest, FreedLargeBlocksAreKeptWithinTheReserveAndTaken) {
    constexpr uint32_t mib = 1 << 20;
    Buffer* first = memory::buffer_of(memory::alloc_bytes(3 * mib));
    size_t held = memory::record.os_bytes;
    memory::free_large(first);
    ASSERT_NE(memory::record.l_spare, nullptr);
    EXPECT_EQ(memory::record.os_bytes, held);
    // A large buffer that fits takes the spare block: no new mapping.
    Buffer* again = memory::buffer_of(memory::alloc_bytes(2 * mib + 64));
    EXPECT_EQ(again, first);
    EXPECT_EQ(memory::record.l_spare, nullptr);
    EXPECT_EQ(memory::record.os_bytes, held);
    // Beyond 16 MiB of spare large blocks, blocks go back.
    memory::free_large(again);
    Buffer* second = memory::buffer_of(memory::alloc_bytes(14 * mib));
    size_t with_second = memory::record.os_bytes;
    memory::free_large(second);
    EXPECT_LT(memory::record.os_bytes, with_second);
    EXPECT_EQ(memory::record.l_spare->next, nullptr);
    // A collection keeps them within the bound; freeing everything frees
    // them.
    collector::collect();
    EXPECT_EQ(memory::record.l_spare, first_block(first));
    EXPECT_LE(memory::record.os_bytes, held);
    memory::free_all_frames();
    EXPECT_EQ(memory::record.l_spare, nullptr);
}

TEST_F(MemoryTest, ScratchSeriesGoBackAtOnceOnlyWhenLargeAndUnpinned) {
    constexpr uint32_t mib = 1 << 20;
    size_t before = memory::record.os_bytes;
    NodeId large = memory::alloc_bytes(3 * mib);
    NodeId pinned = memory::alloc_bytes(3 * mib);
    NodeId small = memory::alloc_bytes(1000);
    Buffer* small_buffer = memory::buffer_of(small);
    size_t with_all = memory::record.os_bytes;
    {
        Pin pin(pinned);
        memory::free_scratch_series(pinned);
    }
    memory::free_scratch_series(small);
    EXPECT_EQ(memory::record.os_bytes, with_all);
    EXPECT_EQ(memory::buffer_of(small), small_buffer);
    // The large block goes to the system, not to the reserve, and its node
    // is the next one given out.
    memory::free_scratch_series(large);
    EXPECT_EQ(memory::record.l_spare, nullptr);
    EXPECT_LT(memory::record.os_bytes, with_all - 3 * mib + 1);
    EXPECT_GT(memory::record.os_bytes, before);
    EXPECT_EQ(memory::alloc_bytes(16), large);
}

TEST_F(MemoryTest, LargeBuffersGrowWithoutACopyKeepingTheirContent) {
    constexpr uint32_t mib = 1 << 20;
    // Grown by remapping its block, or within a spare block taken larger.
    NodeId node = memory::alloc_bytes(3 * mib);
    Buffer* b = memory::buffer_of(node);
    fill_pattern(b);
    size_t used = b->size;
    size_t held = memory::record.os_bytes;
    b = memory::expand_series(b, 0);
    EXPECT_EQ(b, memory::buffer_of(node));
    EXPECT_EQ(b->size, 2 * used);
    EXPECT_EQ(size_t(b->tail - b->head), used);
    EXPECT_TRUE(keeps_pattern(b, used));
    EXPECT_EQ(memory::record.l_head->buffer(), b);
    EXPECT_GE(memory::record.os_bytes, held + used);
    EXPECT_EQ(memory::record.l_spare, nullptr);

    Buffer* big = memory::buffer_of(memory::alloc_bytes(5 * mib));
    memory::free_large(big);
    NodeId small = memory::alloc_bytes(2 * mib + 64);
    Buffer* s = memory::buffer_of(small);
    ASSERT_EQ(s, big);
    fill_pattern(s);
    used = s->size;
    EXPECT_EQ(memory::expand_series(s, 4 * mib), s);
    EXPECT_EQ(s->size, 4 * mib);
    EXPECT_TRUE(keeps_pattern(s, used));

    // A pinned buffer must stay where it is: it is copied, as is one whose
    // head is past the start of its data.
    s->pins = 1;
    Buffer* copied = memory::expand_series(s, 8 * mib);
    EXPECT_NE(copied, s);
    EXPECT_TRUE(keeps_pattern(copied, used));
    s->pins = 0;
    memory::free_large(s);
    copied->head += 16;
    Buffer* moved = memory::expand_series(copied, 16 * mib);
    EXPECT_EQ(moved->head, moved->data());
    EXPECT_EQ(moved->head[0], uint8_t(16 * 7 + 1));
}

namespace {

// Fills the buffer to its end with bytes that differ from page to page.
void fill_to_end(Buffer*& b) {
    uint32_t room = b->size - uint32_t(b->tail - b->head);
    uint8_t* at = buffer::reserve_tail(b, room);
    for (uint32_t i = 0; i < room; ++i) at[i] = uint8_t(i * 7 + i / 4096);
}

bool has_pattern(Buffer* b, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (b->head[i] != uint8_t(i * 7 + i / 4096)) return false;
    return true;
}

bool in_large_list(Buffer* b) {
    for (memory::LargeBlock* block = memory::record.l_head; block; block = block->next)
        if (block->buffer() == b) return true;
    return false;
}

} // namespace

// A large buffer grows by taking its pages along: under a ceiling that
// holds the grown buffer but not the old and the new side by side, the
// growth still succeeds, keeps the content, and the collector later finds
// and frees the grown buffer through its list of large buffers.
TEST_F(MemoryTest, LargeBufferGrowsWithoutHoldingTwoCopies) {
    constexpr uint32_t three_mib = 3 << 20;
    Buffer* b;
    {
        RootedNode node(memory::alloc_bytes(three_mib));
        b = memory::buffer_of(node);
        ASSERT_TRUE(b->flags & series_flag::large);
        fill_to_end(b);
        // No collection is due (one due takes the copy).
        collector::collect();
        b = memory::buffer_of(node);
        size_t held = memory::record.os_bytes;
        {
            Ceiling ceiling(held + (4 << 20));
            b = memory::expand_series(b, 2 * three_mib);
            EXPECT_LE(memory::record.os_bytes, memory::os_bytes_limit);
        }
        EXPECT_EQ(b, memory::buffer_of(node));
        EXPECT_TRUE(b->flags & series_flag::large);
        EXPECT_GE(b->size, 2 * three_mib);
        EXPECT_EQ(uint32_t(b->tail - b->head), three_mib);
        EXPECT_TRUE(has_pattern(b, three_mib));
        EXPECT_TRUE(in_large_list(b));
        EXPECT_GT(memory::record.os_bytes, held);
        // Appending past the old end writes into the grown room.
        std::memcpy(buffer::reserve_tail(b, 5), "after", 5);
        EXPECT_EQ(std::memcmp(b->tail - 5, "after", 5), 0);
    }
    collector::collect();
    EXPECT_FALSE(in_large_list(b));
}

// A pinned large buffer is being read where it lies: its growth copies
// into a new buffer and leaves the old one readable until a collection
// finds it unpinned.
TEST_F(MemoryTest, PinnedLargeBufferGrowsIntoACopy) {
    RootedNode node(memory::alloc_bytes(3 << 20));
    Buffer* old = memory::buffer_of(node);
    fill_to_end(old);
    Pin pin(old);
    Buffer* fresh = memory::expand_series(old, 6 << 20);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(has_pattern(fresh, 3 << 20));
    EXPECT_TRUE(has_pattern(old, 3 << 20));
    EXPECT_TRUE(in_large_list(old));
}

namespace {

// A new buffer of `size` bytes holding the pattern in its first `used`
// bytes (they fit: nothing is allocated after it).
NodeId patterned(uint32_t size, uint32_t used) {
    NodeId node = memory::alloc_bytes(size);
    Buffer* b = memory::buffer_of(node);
    uint8_t* at = buffer::reserve_tail(b, used);
    for (uint32_t i = 0; i < used; ++i) at[i] = uint8_t(i * 7 + 1);
    return node;
}

size_t room_before(Buffer* b) {
    return size_t(b->head - b->data());
}

} // namespace

// Room made before the head is as large as the units (or as asked, when
// more), so that inserting at the head again and again moves them once each
// time they double; the room at the tail stays open to appends where the
// units move into a larger buffer.
TEST_F(MemoryTest, RoomBeforeTheHeadIsAsLargeAsTheUnits) {
    struct Case {
        const char* name;
        uint32_t size, used, asked;
        bool same_buffer;
        uint32_t before, after; // room before the head, room at the tail
    } cases[] = {
        {"moved within the room at the tail", 256, 64, 16, true, 64, 128},
        {"asked for more than the units", 256, 64, 100, true, 100, 92},
        {"a full buffer moves to a larger one", 64, 64, 16, false, 64, 0},
        {"too little room at the tail, which is kept", 96, 64, 16, false, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RootedNode node(patterned(c.size, c.used));
        Buffer* old = memory::buffer_of(node);
        Buffer* b = memory::reserve_head(old, c.asked);
        EXPECT_EQ(b, memory::buffer_of(node));
        EXPECT_EQ(b == old, c.same_buffer);
        EXPECT_EQ(room_before(b), c.before);
        EXPECT_EQ(size_t(b->data_end() - b->tail), c.after);
        EXPECT_EQ(uint32_t(b->tail - b->head), c.used);
        EXPECT_TRUE(keeps_pattern(b, c.used));
        // Room enough already: nothing moves.
        uint8_t* head = b->head;
        EXPECT_EQ(memory::reserve_head(b, c.before), b);
        EXPECT_EQ(b->head, head);
    }
}

TEST_F(MemoryTest, RoomBeforeTheHeadOutlivesACollection) {
    RootedNode node(patterned(256, 64));
    memory::alloc_bytes(1000); // garbage before it would be compacted away
    RootedNode later(patterned(256, 64));
    Buffer* b = memory::reserve_head(memory::buffer_of(later), 16);
    b->head -= 16;
    std::memset(b->head, 0xAB, 16);
    collector::collect();
    b = memory::buffer_of(later);
    EXPECT_EQ(room_before(b), 48u);
    EXPECT_EQ(b->head[0], 0xAB);
    b->head += 16;
    EXPECT_TRUE(keeps_pattern(b, 64));
}

// A large buffer whose head room is used up grows where it lies, as at
// its tail: no copy of it is left behind for the next collection.
TEST_F(MemoryTest, LargeBufferMakesRoomBeforeItsHeadWithoutACopy) {
    constexpr uint32_t three_mib = 3 << 20;
    RootedNode node(patterned(three_mib, three_mib));
    Buffer* b = memory::buffer_of(node);
    ASSERT_TRUE(b->flags & series_flag::large);
    b = memory::reserve_head(b, 16);
    EXPECT_EQ(b, memory::buffer_of(node));
    EXPECT_TRUE(in_large_list(b));
    EXPECT_EQ(memory::record.l_spare, nullptr);
    EXPECT_EQ(room_before(b), three_mib);
    EXPECT_TRUE(keeps_pattern(b, three_mib));
}

namespace {

// The VmFlags of the mapping that holds an address, from /proc/self/smaps;
// empty when none does.
std::string mapping_flags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start, end;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(' ') < 40)
            inside = start <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

} // namespace

// A large buffer asks for huge pages, and keeps asking once it has grown
// in place; so does a series frame at its full size, which starts on a
// huge page's boundary, while the first frame, half as large, is left as
// it is.
TEST_F(MemoryTest, LargeBlocksAskForHugePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "the kernel has no huge pages for ordinary memory";
    RootedNode node(memory::alloc_bytes(3 << 20));
    Buffer* b = memory::buffer_of(node);
    EXPECT_NE(mapping_flags(b->head).find(" hg"), std::string::npos) << mapping_flags(b->head);
    b = memory::expand_series(b, 12 << 20);
    EXPECT_NE(mapping_flags(b->head).find(" hg"), std::string::npos) << mapping_flags(b->head);

    Buffer* small = memory::buffer_of(memory::alloc_bytes(4096));
    memory::SeriesFrame* first = memory::record.s_active;
    EXPECT_EQ(first->size, 1048576u);
    EXPECT_EQ(mapping_flags(small->head).find(" hg"), std::string::npos);
    while (memory::record.s_active == first) memory::alloc_bytes(65536);
    memory::SeriesFrame* full = memory::record.s_active;
    EXPECT_EQ(full->size, 2097152u);
    EXPECT_NE(mapping_flags(full->start()).find(" hg"), std::string::npos)
        << mapping_flags(full->start());
    // The frame starts just past its block's own header, at the head of a
    // huge page.
    EXPECT_LT(reinterpret_cast<uintptr_t>(full) % (2 << 20), 64u);
}

namespace {

// Appends a string of `bytes` bytes to a block.
void append_text(NodeId block, uint32_t bytes) {
    Cell text{TYPE_STRING, 0, memory::alloc_bytes(bytes), 0};
    Buffer* b = memory::buffer_of(block);
    *cell::append_unset(b) = text;
}

} // namespace

// Memory runs out while the data that filled it stays held: the headroom
// goes to the raise of no-memory; a collection that frees nothing leaves it
// out (taken again with only its own room free, it would leave none), and
// one that frees the data takes it back.
TEST(MemoryDeathTest, HeadroomGoesToNoMemoryAndComesBackWithRoom) {
    BEGIN_ADDRESS_LIMITED_TEST();
    EXPECT_EXIT(
        {
            test::reset_globals();
            REQUIRE(memory::headroom_held());
            test::limit_memory_to_current_plus(48 << 20);
            {
                RootedNode data(memory::alloc_cells(1));
                try {
                    for (;;) append_text(data, 60000);
                } catch (const runtime::Throw&) {
                    REQUIRE(runtime::last_error.id == err::internal::no_memory);
                }
                REQUIRE(!memory::headroom_held());
                collector::collect();
                REQUIRE(!memory::headroom_held());
            }
            collector::collect();
            REQUIRE(memory::headroom_held());
            std::_Exit(3);
        },
        testing::ExitedWithCode(3), "");
}
