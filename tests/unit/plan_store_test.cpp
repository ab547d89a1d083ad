#include <gtest/gtest.h>

#include "runtime/memory.h"
#include "runtime/plan_store.h"
#include "runtime/session.h"
#include "tests/unit/address_limit.h"
#include "tests/unit/child_check.h"
#include "tests/unit/counted_plan.h"
#include "tests/unit/fresh_globals.h"

using namespace kiv;
using test::counted_plan;

namespace {

class PlanStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::reset_globals();
        plan_store::verifying = false;
    }
    void TearDown() override {
        plan_store::verifying = verifying_;
        test::release_globals();
    }

    // A block node of n cells holding integers.
    static NodeId block_of(uint32_t n) {
        NodeId node = memory::alloc_cells(n);
        Buffer* b = memory::buffer_of(node);
        for (uint32_t i = 0; i < n; ++i) b->head_cell()[i] = Cell{TYPE_INTEGER, 0, i, 0};
        b->tail = b->head + n * sizeof(Cell);
        return node;
    }

    // Drop counts of the plans a test keeps. They belong to the fixture,
    // not to the test body, because TearDown drops the plans still kept
    // when the body has returned and those counts must still be there.
    int drops = 0;
    int other_drops = 0;

  private:
    bool verifying_ = plan_store::verifying;
};

} // namespace

TEST_F(PlanStoreTest, AKeptPlanStaysUntilItsBlockIsTouched) {
    NodeId node = block_of(3);
    NodeId other = block_of(3);
    plan_store::Plan* plan = counted_plan(drops);
    EXPECT_EQ(plan_store::find(node), nullptr);
    plan_store::keep(node, plan);
    EXPECT_EQ(plan_store::find(node), plan);
    plan_store::touch(other);
    plan_store::touch(NodeId(1) << 30); // beyond every node the store has seen
    EXPECT_EQ(plan_store::find(node), plan);
    EXPECT_EQ(drops, 0);
    plan_store::touch(node);
    EXPECT_EQ(plan_store::find(node), nullptr);
    EXPECT_EQ(drops, 1);
    plan_store::touch(node);
    EXPECT_EQ(drops, 1);
}

TEST_F(PlanStoreTest, KeepingAnotherPlanDropsTheOneBefore) {
    NodeId node = block_of(2);
    plan_store::keep(node, counted_plan(drops));
    plan_store::Plan* replacing = counted_plan(other_drops);
    plan_store::keep(node, replacing);
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(other_drops, 0);
    EXPECT_EQ(plan_store::find(node), replacing);
}

TEST_F(PlanStoreTest, AFreedNodeDropsItsPlan) {
    NodeId node = block_of(2);
    plan_store::keep(node, counted_plan(drops));
    memory::free_node(node);
    EXPECT_EQ(drops, 1);
    // The node comes back for another block, without the old plan.
    EXPECT_EQ(memory::alloc_node(), node);
    EXPECT_EQ(plan_store::find(node), nullptr);
}

TEST_F(PlanStoreTest, ABlockIsMetOnceUntilItsNodeIsFreed) {
    plan_store::forget_meetings(); // the nodes of earlier tests' blocks
    NodeId node = block_of(2);
    EXPECT_TRUE(plan_store::first_meeting(node));
    EXPECT_FALSE(plan_store::first_meeting(node));
    plan_store::touch(node); // a changed block stays met
    EXPECT_FALSE(plan_store::first_meeting(node));
    // Another block made on the freed node is met anew, so that a block
    // run once is never planned.
    memory::free_node(node);
    EXPECT_EQ(memory::alloc_node(), node);
    EXPECT_TRUE(plan_store::first_meeting(node));
    plan_store::forget_meetings();
    EXPECT_TRUE(plan_store::first_meeting(node));
}

TEST_F(PlanStoreTest, ReleasingTheMemoryDropsEveryPlan) {
    plan_store::keep(block_of(2), counted_plan(drops));
    plan_store::keep(block_of(5), counted_plan(drops));
    memory::free_all_frames();
    EXPECT_EQ(drops, 2);
    memory::init();
}

TEST_F(PlanStoreTest, ARestoredSessionDropsThePlansMadeSince) {
    NodeId node = block_of(2);
    session::take();
    plan_store::keep(node, counted_plan(drops));
    session::restore();
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(plan_store::find(node), nullptr);
}

TEST_F(PlanStoreTest, VerifyModeKeepsAPlanPerWalkedBlockAndAcceptsTouchedChanges) {
    plan_store::verifying = true;
    NodeId node = block_of(3);
    plan_store::verify_walk(node);
    plan_store::Plan* plan = plan_store::find(node);
    ASSERT_NE(plan, nullptr);
    plan_store::verify_walk(node);
    EXPECT_EQ(plan_store::find(node), plan);
    // A change that calls the barrier: the next walk keeps a new plan.
    plan_store::touch(node);
    memory::buffer_of(node)->head_cell()[1].w2 = 99;
    plan_store::verify_walk(node);
    EXPECT_NE(plan_store::find(node), nullptr);
}

TEST_F(PlanStoreTest, VerifyModeEndsTheProcessOnAChangeThatMissedTheBarrier) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Change {
        const char* name;
        void (*make)(NodeId node);
    };
    const Change changes[] = {
        {"a cell", [](NodeId node) { memory::buffer_of(node)->head_cell()[1].w1 = 7; }},
        {"the tail", [](NodeId node) { memory::buffer_of(node)->tail -= sizeof(Cell); }},
        {"the head", [](NodeId node) { memory::buffer_of(node)->head += sizeof(Cell); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        EXPECT_DEATH(
            {
                plan_store::verifying = true;
                NodeId node = block_of(3);
                plan_store::verify_walk(node);
                change.make(node);
                plan_store::verify_walk(node);
            },
            "changed without dropping its plan");
    }
}

// Near the end of memory the store's tables grow by what a node needs where
// doubling is refused, and a node they cannot reach for want of memory
// runs unplanned: its plan is not taken, and it is met anew at every walk.
TEST(PlanStoreDeathTest, TablesShortOfRoomGrowByWhatANodeNeedsOrLeaveItUnplanned) {
    BEGIN_ADDRESS_LIMITED_TEST();
    EXPECT_EXIT(
        {
            test::reset_globals();
            plan_store::verifying = false;
            test::limit_memory_to_current_plus(48 << 20);
            int drops = 0;
            // The plans of 8 million nodes would take 64 MiB, of 4 million 32.
            plan_store::Plan* plan = counted_plan(drops);
            REQUIRE(plan_store::keep(4000000, plan));
            REQUIRE(plan_store::find(4000000) == plan);
            REQUIRE(plan_store::covered < 8000000);
            REQUIRE(!plan_store::keep(40000000, counted_plan(drops)));
            REQUIRE(plan_store::find(40000000) == nullptr);
            // The met bits of 2^31 nodes take 256 MiB.
            REQUIRE(plan_store::first_meeting(NodeId(1) << 31));
            REQUIRE(plan_store::first_meeting(NodeId(1) << 31));
            std::_Exit(drops == 0 ? 3 : 1);
        },
        testing::ExitedWithCode(3), "");
}
