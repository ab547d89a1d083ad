#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/cell_handle.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/types.h"
#include "tests/unit/fresh_globals.h"

using namespace kiv;

namespace {

class CollectorTest : public ::testing::Test {
  protected:
    void SetUp() override { test::reset_globals(); }
    void TearDown() override { test::release_globals(); }
};

Cell block_of(NodeId node) {
    return Cell{TYPE_BLOCK, 0, node, 0};
}
Cell string_of(NodeId node) {
    return Cell{TYPE_STRING, 0, node, 0};
}
Cell integer(int32_t v) {
    return Cell{TYPE_INTEGER, 0, uint32_t(v), 0};
}

NodeId text(const char* s) {
    NodeId node = memory::alloc_bytes(uint32_t(std::strlen(s)));
    Buffer* b = memory::buffer_of(node);
    std::memcpy(buffer::reserve_tail(b, uint32_t(std::strlen(s))), s, std::strlen(s));
    return node;
}

void append(NodeId block, const Cell& value) {
    Buffer* b = memory::buffer_of(block);
    *cell::append_unset(b) = value;
}

std::string contents(NodeId node) {
    Buffer* b = memory::buffer_of(node);
    return std::string(reinterpret_cast<char*>(b->head), size_t(b->tail - b->head));
}

} // namespace

TEST_F(CollectorTest, ReachableValuesSurviveAndMove) {
    NodeId garbage = text("garbage that goes first");
    (void)garbage;
    Rooted<Cell> root(block_of(memory::alloc_cells(4)));
    NodeId kept = text("kept text");
    append(root->w2, string_of(kept));
    append(root->w2, integer(5));
    uint32_t used_before = memory::frame_of(kept)->used;

    collector::collect();

    EXPECT_EQ(contents(kept), "kept text");
    Buffer* b = memory::buffer_of(root->w2);
    ASSERT_EQ(b->length(), 2u);
    EXPECT_EQ(b->head_cell()[1].w2, 5u);
    EXPECT_EQ(memory::frame_of(kept)->used, used_before - 1);
    EXPECT_GT(collector::stats.bytes_moved, 0u);
    EXPECT_FALSE(collector::marked(kept));
}

TEST_F(CollectorTest, EachRootKindKeepsItsValues) {
    RootedNode by_node(text("by node"));
    stack::init(1, 2);
    stack::push(string_of(text("on the stack")));
    NodeId by_marker = text("by marker");
    static NodeId held;
    held = by_marker;
    collector::add_marker([] { collector::keep(held); });
    text("garbage");
    collector::collect();
    EXPECT_EQ(contents(by_node), "by node");
    EXPECT_EQ(contents(stack::get_top()->w2), "on the stack");
    EXPECT_EQ(contents(by_marker), "by marker");
}

TEST_F(CollectorTest, DeepNestingIsMarkedWithoutRecursion) {
    Rooted<Cell> root(block_of(memory::alloc_cells(1)));
    NodeId inner = root->w2;
    for (int i = 0; i < 200000; ++i) {
        NodeId next = memory::alloc_cells(1);
        append(inner, block_of(next));
        inner = next;
    }
    append(inner, string_of(text("deepest")));
    collector::collect();
    NodeId walk = root->w2;
    for (int i = 0; i < 200000; ++i) walk = memory::buffer_of(walk)->head_cell()[0].w2;
    EXPECT_EQ(contents(memory::buffer_of(walk)->head_cell()[0].w2), "deepest");
}

TEST_F(CollectorTest, CyclesTerminate) {
    Rooted<Cell> root(block_of(memory::alloc_cells(1)));
    append(root->w2, *root);
    collector::collect();
    EXPECT_EQ(memory::buffer_of(root->w2)->head_cell()[0].w2, root->w2);
}

TEST_F(CollectorTest, UnreachableLargeBuffersAndEmptyFramesGo) {
    memory::alloc_bytes(3 * 1024 * 1024);
    RootedNode large(memory::alloc_bytes(3 * 1024 * 1024));
    ASSERT_NE(memory::record.l_head->next, nullptr);
    size_t held = memory::record.os_bytes;
    for (int i = 0; i < 1000; ++i) memory::alloc_bytes(60000); // 60 MB in 30 more frames
    collector::collect();
    EXPECT_EQ(memory::record.l_head->next, nullptr);
    EXPECT_EQ(memory::record.l_head->buffer()->node, NodeId(large));
    EXPECT_EQ(memory::record.s_head, memory::record.s_tail); // only the last frame stays
    // The emptied frames beyond the reserve (at most 16 MiB) went back.
    EXPECT_LE(memory::record.os_bytes, held + (size_t(16) << 20));
}

TEST_F(CollectorTest, EmptiedFramesAreTakenAgainWithoutFaultingIn) {
    // Rounds of 20 MB of small garbage beside 3 MB of live data, a few
    // collections each: after the first, the frames the collections empty
    // are the frames the next allocations fill, so the heap neither grows
    // nor faults pages in again (given back and mapped anew, each frame
    // would fault 512, or once on huge pages, which are then cleared).
    collector::active = true;
    RootedNode kept(text("survivor"));
    // 3 MB that stay live, as a program's own data and the library's do.
    Rooted<Cell> live(block_of(memory::alloc_cells(300)));
    for (int i = 0; i < 300; ++i) {
        RootedNode piece(memory::alloc_bytes(10000));
        append(live->w2, string_of(piece));
    }
    // Times the heap gave memory back to the system between allocations.
    int given_back = 0;
    auto round = [&given_back] {
        for (int i = 0; i < 100000; ++i) {
            size_t before = memory::record.os_bytes;
            memory::alloc_bytes_filled(200, uint8_t(i));
            if (memory::record.os_bytes < before) ++given_back;
        }
    };
    auto minor_faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    round();
    size_t held = memory::record.os_bytes;
    uint32_t collections = collector::stats.collections;
    long faults = minor_faults();
    given_back = 0;
    round();
    round();
    EXPECT_GE(collector::stats.collections, collections + 4);
    EXPECT_LT(minor_faults() - faults, 256);
    // With huge pages a frame mapped anew faults once: the frames must not
    // be given back at all.
    EXPECT_EQ(given_back, 0);
    EXPECT_LE(memory::record.os_bytes, held);
    EXPECT_EQ(contents(kept), "survivor");
}

TEST_F(CollectorTest, ActiveCollectorReclaimsWhenFramesFill) {
    collector::active = true;
    RootedNode kept(text("survivor"));
    for (int i = 0; i < 2000; ++i) memory::alloc_bytes(10000);
    EXPECT_GT(collector::stats.collections, 0u);
    EXPECT_EQ(contents(kept), "survivor");
    // 20 MB of garbage: the heap stays near the collection budget (4 MiB)
    // and a frame.
    int frames = 0;
    for (auto* f = memory::record.s_head; f; f = f->next) ++frames;
    EXPECT_LE(frames, 4);
}

TEST_F(CollectorTest, ACollectionDueWhileHeldRunsOnceTheHoldEnds) {
    // Each round makes a small buffer, then a large one with the collector
    // held (as a hash table's arrays are made): the frames run out at the
    // large ones, inside the hold. The collection that falls due there runs
    // at the next allocation made with the collector on again, so 20 MB of
    // garbage leaves the heap near the budget, as without the hold.
    collector::active = true;
    RootedNode kept(text("survivor"));
    for (int i = 0; i < 2000; ++i) {
        memory::alloc_bytes(16);
        collector::Hold hold;
        memory::alloc_bytes(10000);
    }
    EXPECT_TRUE(collector::active);
    EXPECT_GT(collector::stats.collections, 0u);
    EXPECT_EQ(contents(kept), "survivor");
    int frames = 0;
    for (auto* f = memory::record.s_head; f; f = f->next) ++frames;
    EXPECT_LE(frames, 5);
}

TEST_F(CollectorTest, AGrowingHeapIsCollectedPerGrowthStepNotPerFrame) {
    // 128 MB that all stays live fills 64 frames: a collection at every
    // full frame marks the growing heap 64 times; paced by the live size it
    // is about 30.
    if (collector::stress) GTEST_SKIP() << "stress mode collects at every allocation";
    collector::active = true;
    Rooted<Cell> root(block_of(memory::alloc_cells(1)));
    for (int i = 0; i < 12800; ++i) {
        RootedNode piece(memory::alloc_bytes(10000));
        append(root->w2, string_of(piece));
    }
    EXPECT_GT(collector::stats.collections, 0u);
    EXPECT_LE(collector::stats.collections, 36u);
    EXPECT_EQ(memory::buffer_of(root->w2)->tail - memory::buffer_of(root->w2)->head, 12800 * 16);
}

TEST_F(CollectorTest, FreedNodesComeBackHighestFirstWhateverTheBufferOrder) {
    // Freed nodes go back to their frame's list in ascending order, so the
    // next allocations take the highest first. The second round's buffers
    // lie in ascending addresses with descending nodes: the compaction
    // meets them highest first, and only the sort puts them back in
    // order. The rounds are large enough for the collector's bit-set sort.
    constexpr int count = 3000;
    auto round = [] {
        std::vector<NodeId> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back(memory::alloc_bytes(8));
        return nodes;
    };
    round();
    collector::collect();
    std::vector<NodeId> second = round();
    ASSERT_TRUE(std::is_sorted(second.rbegin(), second.rend()));
    uint32_t freed_before = collector::stats.nodes_freed;
    collector::collect();
    EXPECT_EQ(collector::stats.nodes_freed - freed_before, uint32_t(count));
    std::vector<NodeId> third = round();
    EXPECT_EQ(third, second);
}

TEST_F(CollectorTest, LaterFramesDrainIntoEarlierOnes) {
    Rooted<Cell> root(block_of(memory::alloc_cells(64)));
    for (int i = 0; i < 120; ++i) {
        NodeId node = memory::alloc_bytes_filled(40000, uint8_t(i));
        Buffer* b = memory::buffer_of(node);
        buffer::reserve_tail(b, 100);
        if (i % 8 == 0) append(root->w2, string_of(node));
    }
    int before = 0;
    for (auto* f = memory::record.s_head; f; f = f->next) ++before;
    ASSERT_GE(before, 3);
    collector::collect();
    int after = 0;
    for (auto* f = memory::record.s_head; f; f = f->next) ++after;
    EXPECT_LT(after, before);
    Buffer* block = memory::buffer_of(root->w2);
    ASSERT_EQ(block->length(), 15u);
    for (uint32_t k = 0; k < 15; ++k) {
        Buffer* b = memory::buffer_of(block->head_cell()[k].w2);
        EXPECT_EQ(b->tail - b->head, 100);
        EXPECT_EQ(b->head[0], uint8_t(k * 8));
        EXPECT_EQ(b->data()[39999], uint8_t(k * 8));
    }
}

TEST_F(CollectorTest, PinnedBuffersStayInPlace) {
    text("garbage before");
    Rooted<Cell> code(block_of(memory::alloc_cells(2)));
    append(code->w2, integer(1));
    text("garbage between");
    RootedNode after(text("after the pinned block"));
    {
        Pin pin(code->w2);
        Buffer* before = memory::buffer_of(code->w2);
        collector::collect();
        EXPECT_EQ(memory::buffer_of(code->w2), before);
        collector::collect(); // the frame is still walkable
        EXPECT_EQ(contents(after), "after the pinned block");
    }
    collector::collect();
    EXPECT_EQ(memory::buffer_of(code->w2)->head_cell()[0].w2, 1u);
}

TEST_F(CollectorTest, AnExpandedPinnedBufferKeepsItsOldCells) {
    Rooted<Cell> code(block_of(memory::alloc_cells(1)));
    append(code->w2, string_of(text("held only by the old cells")));
    Pin pin(code->w2);
    Buffer* old = pin.buffer();
    for (int i = 0; i < 40; ++i) append(code->w2, integer(i));
    ASSERT_NE(memory::buffer_of(code->w2), old);
    memory::buffer_of(code->w2)->head_cell()[0] = integer(0); // the new cells let go
    collector::collect();
    EXPECT_EQ(contents(old->head_cell()[0].w2), "held only by the old cells");
}

TEST_F(CollectorTest, ACellHandleFollowsItsCellWhenTheBufferMoves) {
    text("garbage before, so that compaction slides the block down");
    Rooted<Cell> values(block_of(memory::alloc_cells(2)));
    append(values->w2, integer(1));
    append(values->w2, integer(2));
    CellHandle second = CellHandle::of(values->w2, memory::buffer_of(values->w2)->head_cell() + 1);
    EXPECT_EQ(second.index(), 1u);

    Buffer* before = memory::buffer_of(values->w2);
    collector::collect();
    ASSERT_NE(memory::buffer_of(values->w2), before);
    EXPECT_EQ(second->w2, 2u);

    before = memory::buffer_of(values->w2);
    for (int i = 0; i < 40; ++i) append(values->w2, integer(i));
    ASSERT_NE(memory::buffer_of(values->w2), before);
    *second = integer(20);
    EXPECT_EQ(memory::buffer_of(values->w2)->head_cell()[1].w2, 20u);
}
