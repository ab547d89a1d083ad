/*
 * Tests the table that ties a series to the object and field word holding it, and the path by
 * which a change to such a series calls the owner's on-deep-change* handler. SetUp defines the
 * series actions as action! values. It also defines a recorder function that counts calls, logs
 * the action words it gets and stores its seven arguments in got-* globals. Each test then runs
 * Kiv code, or calls ownership::check, set, find, unbind or unset_range directly, and reads those
 * globals back. Later tests check what happens on a failed allocation, on a self-containing block
 * and after a collection.
 */
#include <gtest/gtest.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "evaluation_fixture.h"
#include "memory_ceiling.h"
#include "runtime/collector.h"

using namespace kiv;
using ownership::Word;

namespace {

// Objects made in Kiv, whose on-deep-change* runs through the interpreter.
class OwnershipTest : public kiv::testing::EvaluationTest {
  protected:
    // The evaluator is set up before the ownership table and torn down after it (see TearDown), so
    // the table lives wholly inside the evaluator's lifetime.
    void SetUp() override {
        EvaluationTest::SetUp();
        ownership::init();
        // Each series action the tests call is made as an action! from an argument spec and a
        // number, used as they stand; without these words the Kiv code below could not call
        // append, move, modify and the rest.
        run("reflect: make action! [[value field] 3] "
            "random: make action! [[value /seed /secure /only] 2] "
            "append: make action! [[series value /part length /only /dup count] 25] "
            "change: make action! [[series value /part range /only /dup count] 28] "
            "clear: make action! [[series] 29] "
            "insert: make action! [[series value /part length /only /dup count] 35] "
            "move: make action! [[origin target /part length] 37] "
            "poke: make action! [[series index value] 40] "
            "put: make action! [[series key value /case] 41] "
            "remove: make action! [[series /part length /key key-arg] 42] "
            "reverse: make action! [[series /part length /skip size] 43] "
            "sort: make action! [[series /case /skip size /compare comparator /part length "
            "    /all /reverse /stable] 45] "
            "swap: make action! [[series1 series2] 47] "
            "take: make action! [[series /part length /deep /last] 50] "
            "trim: make action! [[series /head /tail /auto /lines /all /with str] 51] "
            "modify: make action! [[target field value /case] 55]");
        // The handler logs the action words it receives and keeps the
        // arguments of its last call in globals.
        run("calls: 0 log: make block! [] "
            "recorder: make function! [[owner word target action new index part] ["
            "    calls: calls + 1 append log action got-owner: owner got-word: word "
            "    got-target: target got-action: action got-new: new got-index: index "
            "    got-part: part]]");
    }
    // Mirrors SetUp: the table is released while the evaluator still exists.
    void TearDown() override {
        ownership::release();
        EvaluationTest::TearDown();
    }

    // The value of a global word.
    Cell value(const char* name) { return *word::value_cell(word::load(name)); }
    // Reads the integer payload from word 2 of the cell bound to calls.
    int calls() { return int(value("calls").w2); }
    // The action words the handler received while the code ran.
    std::string log_of(const std::string& code) {
        // The log is reset first and printed last, so the result holds only the action words this
        // code produced, such as "[append appended]".
        return run("log: make block! [] " + code + " log");
    }
};

// An owner with a plain block, a block holding a word, a string and a further block, and a
// sub-object with a string; the handler is the recorder function, taken by get-word so it is
// stored rather than called.
const char* const owner_spec = "o: make object! ["
                               "    items: [1 2 3]"
                               "    inner: [a \"text\" [b]]"
                               "    sub: make object! [s: \"x\"]"
                               "    on-deep-change*: :recorder]";

// Calls check directly rather than through Kiv code, so each argument is known: poke, new value
// 42, index 1, part 2. check returns true once the handler has run, and the seven got-* globals
// arrive in the recorder's spec order.
TEST_F(OwnershipTest, TheHandlerGetsTheSevenValues) {
    run(owner_spec);
    run("items: o/items new-value: 42");
    Cell items = value("items"), new_value = value("new-value");
    EXPECT_TRUE(ownership::check(items, Word::poke, &new_value, 1, 2));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(run("same? got-owner o"), "true");
    EXPECT_EQ(run("got-word"), "items");
    EXPECT_EQ(run("got-target"), "[1 2 3]");
    EXPECT_EQ(run("got-action"), "poke");
    EXPECT_EQ(run("got-new"), "42");
    EXPECT_EQ(run("got-index"), "1");
    EXPECT_EQ(run("got-part"), "2");

    // No new value is passed as none.
    EXPECT_TRUE(ownership::check(items, Word::cleared, nullptr, 0, 3));
    EXPECT_EQ(run("got-action"), "cleared");
    EXPECT_EQ(run("got-new"), "none");
}

// Each case expects two logged words: the action's own name, then a second word as it stands in
// the table, for example append then appended. The field word must name the field that holds the
// changed series.
TEST_F(OwnershipTest, ChangingActionsNotifyBeforeAndAfter) {
    struct Case {
        const char* code;
        const char* log;
        const char* field;
    } cases[] = {
        {"append o/items 4", "[append appended]", "items"},
        {"insert o/items 0", "[insert inserted]", "items"},
        {"change o/items 9", "[change changed]", "items"},
        {"clear o/items", "[clear cleared]", "items"},
        {"poke o/items 1 7", "[poke poked]", "items"},
        {"put o/items 1 5", "[put put-ed]", "items"},
        {"remove o/items", "[remove removed]", "items"},
        {"random o/items", "[random randomized]", "items"},
        {"reverse o/items", "[reverse reversed]", "items"},
        {"sort o/items", "[sort sorted]", "items"},
        {"swap o/items other", "[swap swaped]", "items"},
        {"take o/items", "[take taken]", "items"},
        {"move o/items other", "[move moved]", "items"},
        {"move other o/items", "[move moved]", "items"},
        {"move \"^(263A)\" o/name", "[move moved]", "name"},
        {"trim o/items", "[trim trimmed]", "items"},
        {"append o/name \"!\"", "[append appended]", "name"},
        {"trim o/name", "[trim trimmed]", "name"},
        {"nested: o/inner/1 append nested 1", "[append appended]", "inner"},
    };
    // The owner and other are rebuilt for each case, so one case's change cannot shift the next
    // case's data or registrations.
    for (const Case& c : cases) {
        run("o: make object! [items: [3 1 none 2] name: \" kiv \" inner: [[]] "
            "    on-deep-change*: :recorder] "
            "other: [8]");
        // For move and swap the owned series may be either the source or the target; both orders
        // are listed and both must notify.
        EXPECT_EQ(log_of(c.code), c.log) << c.code;
        EXPECT_EQ(run("got-word"), c.field) << c.code;
    }
    // other belongs to no object, so appending to it logs nothing.
    EXPECT_EQ(log_of("append other 1"), "[]") << "a series no object owns";
}

// A change that has no room to grow its buffer or make its result in (the
// frames at their ceiling) fails before its owner hears of it, with the
// series as it was.
TEST_F(OwnershipTest, AChangeWithNoRoomToGrowFailsUnannounced) {
    // Fills big, text and deep with hundreds of thousands to millions of items, so that each
    // change below needs a large new buffer or result. wide holds one non-ASCII character, and f
    // is a comparator for sort/compare.
    run("length?: make action! [[series] 36] tail: make action! [[series] 48] "
        "o: make object! [items: [1 2] name: \"ab\" big: [] text: \"\" deep: [[]] "
        "    on-deep-change*: :recorder] "
        "other: [8] wide: \"^(263A)\" append/dup o/big 0 300000 append/dup o/text #\"x\" 4000000 "
        "append/dup o/deep/1 0 300000 f: make function! [[a b] [a < b]]");
    for (const char* code :
         {"insert/dup o/items 0 500000", "append/dup o/items 0 500000",
          "change/dup o/items 0 500000", "change/part/dup o/items 0 1 500000",
          "append/dup o/name #\"x\" 8000000", "insert/dup o/name \"xy\" 4000000",
          "change/dup o/name #\"x\" 8000000", "move/part o/big other 300000",
          "take/part o/big 300000", "put o/big 'k 1", "poke o/text 1 #\"^(263A)\"",
          "sort/compare o/big :f", "take/deep o/deep", "move/part o/text wide 4000000",
          "move/part o/big tail o/big 200000", "swap o/text wide"}) {
        // The log is cleared per case so that a case's empty log proves nothing was announced.
        run("log: make block! []");
        int32_t id;
        {
            // Caps memory at the current OS total plus 1 << 20 (1048576) bytes, too little for any
            // of the changes. The cap lives in a block scope, so it is lifted before the checks
            // below allocate.
            test::Ceiling ceiling(memory::record.os_bytes + (1 << 20));
            id = error_of(code);
        }
        // Every case must fail with the no-memory error, not with some other error on the way.
        EXPECT_EQ(id, int32_t(err::internal::no_memory)) << code;
        // An empty log means the before-change notification never ran: the failure happened before
        // the owner was told.
        EXPECT_EQ(run("log"), "[]") << code;
        // Every series keeps its length and first items, so a failed change left nothing
        // half-done, for example big still holds 300000 cells and text 4000000 characters.
        EXPECT_EQ(run("reduce [o/items o/name length? o/big other length? o/text o/text/1 "
                      "length? o/deep length? o/deep/1 length? wide]"),
                  "[[1 2] \"ab\" 300000 [8] 4000000 #\"x\" 1 300000 1]")
            << code;
    }
}

// modify with 'owned takes a block of owner and word. A lone series is registered under that word
// (extra). An object's own field series are instead registered under their field words (s), with
// the given object as owner. Setting 'owned to none detaches again, and later changes log nothing.
TEST_F(OwnershipTest, ModifyOwned) {
    run(owner_spec);
    // A series, and an object whose fields' series go under their own words.
    struct Case {
        const char* setup;
        const char* target;
        const char* word;
    } cases[] = {{"loose: [1] changed: loose", "loose", "extra"},
                 {"lone: make object! [s: \"x\" n: 1] changed: lone/s", "lone", "s"}};
    for (const Case& c : cases) {
        run(c.setup);
        std::string target = c.target;
        run("modify " + target + " 'owned reduce [o 'extra]");
        EXPECT_EQ(log_of("append changed 2"), "[append appended]") << target;
        EXPECT_EQ(run("got-word"), c.word);
        EXPECT_EQ(run("same? got-owner o"), "true");
        run("modify " + target + " 'owned none");
        EXPECT_EQ(log_of("append changed 3"), "[]") << target;
    }
    // After the detach above, loose reports no owner.
    EXPECT_EQ(run("reflect loose 'owned"), "none");
    // reflect o/inner 'owned yields only an owner without a field word, and using that leaves
    // loose still unowned.
    run("modify loose 'owned reflect o/inner 'owned");
    EXPECT_EQ(run("reflect loose 'owned"), "none") << "an owner alone names no field";
}

// A series assigned to a field after the object was made is not registered until modify o 'owner
// true registers the fields' current series. Setting a field also records its word under 'changed,
// which modify can clear with none but rejects an integer.
TEST_F(OwnershipTest, ModifyAnObject) {
    run(owner_spec);
    // A series the owner took after it was made is owned once asked for.
    run("o/items: [7 8] fresh: o/items");
    EXPECT_EQ(log_of("append fresh 9"), "[]");
    run("modify o 'owner true");
    EXPECT_EQ(log_of("append fresh 9"), "[append appended]");
    EXPECT_NE(run("reflect fresh 'owned"), "none");

    // Assigning an integer is enough to list items among the changed fields.
    run("o/items: 1");
    EXPECT_EQ(run("reflect o 'changed"), "[items]");
    run("modify o 'changed none");
    EXPECT_EQ(run("reflect o 'changed"), "[]");
    EXPECT_EQ(error_of("modify o 'changed 1"), int32_t(err::script::invalid_arg));
}

// Series nested in an owned value report the owner's field that holds them. The string and block
// inside inner (indexes 1 and 2 of [a "text" [b]]) report inner. The string of the sub-object
// reports s, still with o as the owner.
TEST_F(OwnershipTest, NestedSeriesReportTheFieldThatHoldsThem) {
    run(owner_spec);
    run("inner: o/inner s: o/sub/s");
    Cell inner = value("inner");
    struct Case {
        Cell series;
        const char* field;
    } cases[] = {{block::rs_head(inner)[1], "inner"},
                 {block::rs_head(inner)[2], "inner"},
                 {value("s"), "s"}};
    for (const Case& c : cases) {
        // Index 0, part 1, no new value: only the owner and word matter here.
        EXPECT_TRUE(ownership::check(c.series, Word::append, nullptr, 0, 1)) << c.field;
        EXPECT_EQ(run("got-word"), c.field);
        EXPECT_EQ(run("same? got-owner o"), "true");
    }
    // Owning series inside other values leaves o marked as an owner.
    EXPECT_EQ(run("reflect o 'owner"), "true");
}

// A block registered by o and then taken into p keeps o as its owner. An unregistered series, or
// one whose owner has no handler, makes check return false without calling anything.
TEST_F(OwnershipTest, FirstOwnerStaysAndUnownedSeriesAreQuiet) {
    run(owner_spec);
    run("p: make object! [items: o/items own: [x] on-deep-change*: :recorder] "
        "plain: make object! [b: [1]] loose: [1 2]");
    // find is keyed by the series node (word 2) and returns the owner cell, whose word 1 is
    // compared with o's.
    const Cell* owner = ownership::find(object::find_word(value("o"), word::load("items"))->w2);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->w1, value("o").w1) << "a second registration keeps the first owner";
    ASSERT_NE(ownership::find(object::find_word(value("p"), word::load("own"))->w2), nullptr);

    EXPECT_FALSE(ownership::check(value("loose"), Word::append, nullptr, 0, 1));
    // Registered, but the owner has no handler record.
    Cell plain = value("plain");
    // plain has no on-deep-change* field, so even a registered series has no handler to call.
    ownership::set(value("loose"), plain, word::load("b"));
    EXPECT_FALSE(ownership::check(value("loose"), Word::append, nullptr, 0, 1));
    EXPECT_EQ(calls(), 0);
}

// A block holding itself at index 0 and a raw string at index 1. Registration and unbinding must
// each end, reach the string once, and leave the cycle-tracking depth back at 0.
TEST_F(OwnershipTest, ABlockInsideItselfIsRegisteredOnce) {
    run(owner_spec);
    Rooted<Cell> loop;
    block::make_at(*loop, 2);
    block::append_value(*loop, *loop);
    block::append_value(*loop, Cell{TYPE_STRING, 0, memory::alloc_bytes(4), 0});
    Cell o = value("o");
    ownership::set(*loop, o, word::load("loop"));
    EXPECT_EQ(cycles::depth(), 0u);
    // Index 1 is the string, reached only by walking into the block.
    Cell nested = block::rs_head(*loop)[1];
    ASSERT_NE(ownership::find(nested.w2), nullptr);
    EXPECT_TRUE(ownership::check(nested, Word::append, nullptr, 0, 1));
    EXPECT_EQ(run("got-word"), "loop");

    // unbind walks the block the same way and removes the block's record and the string's.
    ownership::unbind(*loop);
    EXPECT_EQ(ownership::find(loop->w2), nullptr);
    EXPECT_EQ(ownership::find(nested.w2), nullptr) << "nested series are unbound too";
    EXPECT_FALSE(ownership::check(nested, Word::append, nullptr, 0, 1));
    EXPECT_EQ(cycles::depth(), 0u);
}

// Clears records only for cells from index 2 of [a "text" [b]]. The range runs past the 3-cell
// tail, so only [b] loses its record; the string at 1 and the block itself keep theirs.
TEST_F(OwnershipTest, UnsetRangeUnbindsOnlyItsCells) {
    run(owner_spec);
    run("blocks: o/inner");
    Cell blocks = value("blocks");
    NodeId text = block::rs_head(blocks)[1].w2, deepest = block::rs_head(blocks)[2].w2;
    ownership::unset_range(blocks, 2, 5); // runs past the tail: clamped
    EXPECT_NE(ownership::find(text), nullptr);
    EXPECT_EQ(ownership::find(deepest), nullptr);
    EXPECT_NE(ownership::find(blocks.w2), nullptr);
}

// The table holds no references of its own. A series no longer reachable loses its record at
// collection, and when the owner becomes unreachable the records of series that still live go too.
// Records of survivors follow their moved buffers.
TEST_F(OwnershipTest, CollectionDropsRecordsOfUnreachableSeriesAndOwners) {
    run(owner_spec);
    run("kept: o/inner");
    NodeId dropped = object::find_word(value("o"), word::load("items"))->w2;
    NodeId kept = value("kept").w2;
    ASSERT_NE(ownership::find(dropped), nullptr);
    run("o/items: none");
    for (int i = 0; i < 50; ++i) memory::alloc_bytes(1000); // garbage, so live buffers move
    // After this collection kept's buffer may have moved, so the later check proves the record
    // follows it.
    collector::collect();
    EXPECT_EQ(ownership::find(dropped), nullptr) << "the table does not keep its series alive";
    ASSERT_NE(ownership::find(kept), nullptr);
    EXPECT_TRUE(ownership::check(value("kept"), Word::append, nullptr, 0, 1));
    EXPECT_EQ(run("got-word"), "inner");

    // Once the owner is unreachable its records go, though the series live on.
    run("o: none got-owner: none got-word: none");
    collector::collect();
    EXPECT_EQ(ownership::find(kept), nullptr) << "the table does not keep owners alive";
    int before = calls();
    EXPECT_FALSE(ownership::check(value("kept"), Word::append, nullptr, 0, 1));
    // The handler count is unchanged, so no stale owner was called.
    EXPECT_EQ(calls(), before);
}

} // namespace
