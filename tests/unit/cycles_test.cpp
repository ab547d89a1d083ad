/*
 * Tests the cycle stack, a bounded stack of node ids that are pushed while a series is walked. It
 * is searched with find, popped one or many at a time, and guarded by RAII. detect uses it to turn
 * a value already on the stack into a mold marker, and the collector uses cycles::mark to keep the
 * walked series alive. Each test starts from fresh globals and an emptied stack and resets the
 * stack again afterwards. The capacity test shows that 999 pushes fit and the next one raises
 * too_deep and empties the stack.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/throw.h"
#include "runtime/types.h"
#include "tests/unit/fresh_globals.h"

using namespace kiv;

namespace {

class CyclesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Globals are reset before the stack, and collect_under_stress comes last, so every test
        // sees the same starting state.
        test::reset_globals();
        cycles::reset();
        test::collect_under_stress();
    }
    void TearDown() override {
        cycles::reset();
        test::release_globals();
    }
};

// Nests guards `levels` deep, then throws.
void nest(uint32_t levels, NodeId node) {
    // The base case throws the runtime error code, so every guard made on the way down is
    // destroyed by unwinding and not by a normal return.
    if (levels == 0) throw runtime::Throw{runtime::code::error};
    // Each level pushes one more node: nest(5, 100) pushes 100 to 104 before throwing.
    cycles::Guard guard(node);
    nest(levels - 1, node + 1);
}

} // namespace

TEST_F(CyclesTest, FindSeesEveryEntryUntilPopped) {
    cycles::push(10);
    cycles::push(20);
    EXPECT_TRUE(cycles::find(10));
    EXPECT_TRUE(cycles::find(20));
    EXPECT_FALSE(cycles::find(30));
    cycles::pop();
    EXPECT_FALSE(cycles::find(20));
    cycles::pop();
    // Popping an empty stack does nothing. pop_n(3) on a single entry below also stops at zero.
    cycles::pop(); // empty: nothing happens
    EXPECT_EQ(cycles::depth(), 0u);
    cycles::push(5);
    cycles::pop_n(3);
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(CyclesTest, TheThousandthNestedPushRaisesTooDeepAndEmptiesTheStack) {
    // This pushes 1 through capacity - 1, which is 999 entries and the deepest the stack may hold.
    for (uint32_t i = 1; i < cycles::capacity; ++i) cycles::push(i);
    EXPECT_EQ(cycles::depth(), 999u);
    // last_error is cleared so the checks below only see what the failing push recorded.
    runtime::last_error = {};
    try {
        cycles::push(1000);
        FAIL() << "no error";
    } catch (const runtime::Throw& t) {
        EXPECT_EQ(t.code, runtime::code::error);
    }
    EXPECT_EQ(runtime::last_error.category, runtime::Category::internal);
    EXPECT_EQ(runtime::last_error.id, err::internal::too_deep);
    // An overflow empties the whole stack, so even the oldest entry, 1, is gone.
    EXPECT_EQ(cycles::depth(), 0u);
    EXPECT_FALSE(cycles::find(1));
}

TEST_F(CyclesTest, GuardsLeaveNothingBehindWhenAnErrorUnwindsTheWalk) {
    cycles::Guard outer(1);
    try {
        nest(5, 100);
    } catch (const runtime::Throw&) {
    }
    EXPECT_EQ(cycles::depth(), 1u);
    EXPECT_FALSE(cycles::find(100));
    EXPECT_TRUE(cycles::find(1));

    // Too deep inside guards: the stack is emptied, the unwinding guards
    // leave it empty and it works again afterwards.
    try {
        // With outer still on the stack, 998 nested pushes fit and the push of node 2998
        // overflows, well before levels reaches zero.
        nest(cycles::capacity + 5, 2000);
    } catch (const runtime::Throw&) {
    }
    EXPECT_EQ(cycles::depth(), 0u);
    cycles::push(7);
    EXPECT_EQ(cycles::depth(), 1u);
}

TEST_F(CyclesTest, DetectGivesTheMarkerOfTheValuesType) {
    const NodeId inside = 42;
    cycles::push(inside);
    struct Case {
        Cell value;
        const char* mold;
    };
    // Block-like cells keep their node in the third word. Object, error and port keep their
    // context node in the second word.
    const Case cases[] = {
        {{TYPE_BLOCK, 0, inside, 0}, "[...]"},
        {{TYPE_HASH, 0, inside, 9}, "[...]"},
        {{TYPE_PAREN, 3, inside, 0}, "(...)"},
        {{TYPE_MAP, 0, inside, 9}, "#[...]"},
        {{TYPE_OBJECT, inside, 0, 0}, "make object! [...]"},
        {{TYPE_PATH, 0, inside, 0}, "..."},
        {{TYPE_SET_PATH, 0, inside, 0}, "..."},
        {{TYPE_ERROR, inside, 0, 0}, "..."},
        {{TYPE_PORT, inside, 0, 0}, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mold);
        for (bool mold : {true, false}) {
            int32_t part = 10;
            const char* marker = cycles::detect(c.value, part, mold);
            ASSERT_TRUE(marker);
            std::string expected = mold ? c.mold : "...";
            EXPECT_EQ(marker, expected);
            // part drops by the marker's length: 10 - 5 = 5 for "[...]", and 10 - 3 = 7 when mold
            // is false.
            EXPECT_EQ(part, 10 - int32_t(expected.size()));
        }
    }
    // Not on the stack: no marker, part untouched. An object, error or port
    // is known by its context node, not its word 2.
    int32_t part = 10;
    EXPECT_FALSE(cycles::detect(Cell{TYPE_BLOCK, 0, inside + 1, 0}, part, true));
    EXPECT_FALSE(cycles::detect(Cell{TYPE_OBJECT, inside + 1, inside, 0}, part, true));
    EXPECT_FALSE(cycles::detect(Cell{TYPE_ERROR, inside + 1, inside, 0}, part, true));
    EXPECT_EQ(part, 10);
}

TEST_F(CyclesTest, TheCollectorKeepsTheSeriesBeingWalked) {
    // The values are made unreachable on purpose, and collected once below.
    collector::active = false;
    // A block being walked that nothing else holds, with a string in it.
    NodeId walked = memory::alloc_cells(1);
    NodeId inner = memory::alloc_bytes(16);
    Buffer* b = memory::buffer_of(walked);
    *cell::append_unset(b) = Cell{TYPE_STRING, 0, inner, 0};
    // This one unreachable node gives nodes_freed a known count of 1 when walked and inner
    // survive.
    memory::alloc_bytes(16); // garbage
    cycles::push(walked);
    // Registering cycles::mark makes the stack's entries roots, and the checks below expect walked
    // and the string it holds to be kept.
    collector::add_marker(cycles::mark);
    collector::collect();
    EXPECT_EQ(collector::stats.nodes_freed, 1u);
    // The block still names inner, and inner's buffer still points back to its own node.
    EXPECT_EQ(memory::buffer_of(walked)->head_cell()->w2, inner);
    EXPECT_EQ(memory::buffer_of(inner)->node, inner);
}
