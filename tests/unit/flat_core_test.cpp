#include <gtest/gtest.h>

#include <string>

#include "evaluator/interpreter.h"
#include "flow_fixture.h"
#include "runtime/errors.h"

namespace kiv::testing {
namespace {

// Runs each test with the flat core on, and puts the switch back.
class FlatCoreTest : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        saved_ = interpreter::flat_core;
        interpreter::flat_core = true;
        natives::register_native(97, interrupt, {0, 0});
        run("interrupt: make native! [[] 97] "
            "deep: make function! [[n] [either n < 1 [interrupt forever []] [deep n - 1]]] "
            "fail: make function! [[n] [either n < 1 [n + none] [(fail n - 1)]]] "
            "twice: make function! [[x] [x + x]] "
            "reduce: make native! [[value [any-type!] /into out] 35]");
    }
    void TearDown() override {
        stack::clear_interrupt();
        interpreter::flat_core = saved_;
        FlowTest::TearDown();
    }

    // Asks for the halt, as Ctrl-C at the console does.
    static void interrupt(bool, const int32_t*) { stack::interrupt(true); }

    // The result of the text, or its error id, in the mode given.
    std::string outcome(const std::string& text, bool core) {
        interpreter::flat_core = core;
        int32_t id = -1;
        std::string result;
        Cell* base = stack::state.base;
        stack::Frame* ctop = stack::state.ctop;
        try {
            result = run(text);
        } catch (const runtime::Throw& t) {
            stack::state.base = stack::state.top = base;
            stack::state.ctop = ctop;
            id = t.code == runtime::code::error ? int32_t(runtime::last_error.id) : -2;
        }
        interpreter::flat_core = true;
        return id == -1 ? result : "error " + std::to_string(id);
    }

  private:
    bool saved_ = false;
};

// A halt asked for deep in a recursion comes at the next call, and the
// functions left by it run as before: their contexts are their own again.
TEST_F(FlatCoreTest, HaltInsideDeepRecursion) {
    for (const char* depth : {"1", "50", "400"}) {
        EXPECT_EQ(run(std::string("catch/name [deep ") + depth + "] 'console"), "halt-request")
            << depth;
        stack::clear_interrupt();
        EXPECT_EQ(run("twice 21"), "42") << "after a halt at depth " << depth;
        EXPECT_EQ(run("catch/name [loop 3 [twice 1] 2] 'console"), "2");
    }
}

// A halt asked for during a loop's step stops the loop before its next
// step begins, before the in-place assignment that starts it.
TEST_F(FlatCoreTest, HaltBeforeTheNextLoopStep) {
    const std::string body = "[n: n + 1 if 1 < n [interrupt] false]";
    for (const std::string& loop :
         {"loop 5 " + body, "repeat i 5 " + body, "foreach x [1 2 3 4 5] " + body,
          "forever " + body, "until " + body}) {
        run("n: 0");
        EXPECT_EQ(run("catch/name [" + loop + " 'done] 'console"), "halt-request") << loop;
        stack::clear_interrupt();
        EXPECT_EQ(run("n"), "2") << loop;
    }
}

// An error deep in a recursion of bodies and parens leaves nothing of the
// core's own behind: the same error comes again, and other calls run.
TEST_F(FlatCoreTest, ErrorsLeaveTheCallsAsTheyWere) {
    std::string walker = outcome("fail 30", false);
    EXPECT_EQ(walker.rfind("error ", 0), 0u) << walker;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(outcome("fail 30", true), walker);
        EXPECT_EQ(run("twice 4"), "8");
    }
    EXPECT_EQ(run("loop 3 [try [fail 2]] twice 5"), "10");
}

// A recursion that runs out of stack inside the walk of `all`, `any` or
// `reduce` (the frame of the native's walk is the push that overflows at
// one depth or another) raises the stack-overflow error in both
// evaluators, and leaves nothing behind: the same error comes again, and
// other calls run.
TEST_F(FlatCoreTest, StackOverflowInsideAWalkOfANative) {
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "all [";
    nested += "1" + std::string(10000, ']');
    const std::string overflow = "error " + std::to_string(err::internal::stack_overflow);
    const std::string programs[] = {
        "f: make function! [[] [all [f]]] f",
        "f: make function! [[] [any [f]]] f",
        "f: make function! [[] [reduce [f]]] f",
        "f: make function! [[] [all [1 f]]] f",
        "f: make function! [[] [reduce [1 f 2]]] f",
        "f: make function! [[] [all [do [f]]]] f",
        "f: make function! [[] [either true [f] [0]]] f",
        "f: make function! [[] [1 + (f)]] f",
        nested,
    };
    for (const std::string& text : programs)
        for (bool core : {true, false})
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(outcome(text, core), overflow) << text.substr(0, 40) << " core " << core;
                EXPECT_EQ(runtime::last_error.category, runtime::Category::internal);
                EXPECT_EQ(outcome("reduce [all [twice 4] any [false twice 2]]", core), "[8 4]");
            }
}

// Both evaluators give the same results and errors.
TEST_F(FlatCoreTest, SameOutcomeAsTheWalker) {
    const char* programs[] = {
        "twice 3 + 4",
        "twice (twice 2)",
        "either 1 < 2 [twice 3] [0]",
        "either 2 < 1 [0] [(twice 3) + 1]",
        "b: [1 + 2] loop 3 [do b] poke b 2 '* do b",
        "x: 0 loop 3 [x: x + (twice x) + 1] x",
        "t: make function! [[a b] [a - b]] t 9 t 1 2",
        "t 9",
        "twice",
        "catch [loop 5 [if 2 < 3 [throw twice 8]]]",
        "r: 0 loop 10 [r: r + 1 if 4 < r [break]] r",
        "u: make function! [[] [loop 3 [return 6] 7]] u",
        "either",
        "1 + none",
        "(1 + 2) * 3",
        "rr: make function! [[n] [either n < 1 [n + none] [try [rr n - 1] n]]] rr 3",
        // Operators whose right operand is taken unevaluated, and a
        // function met inside a set-path or inside a literal argument's
        // get-path.
        "lo: make op! make function! [[a 'b] [b]] 1 lo x",
        "1 lo (twice 2)",
        "(twice 1 lo 5) lo",
        "g: [0] g/1: make function! [['a /x /y] [a]] g/1/x/y: 1 x",
        "g/1/x/y: 1 twice 4",
        "1 lo :g/1/x/y twice 3",
        "loop 2 [1 lo :g/1/x/y]",
    };
    for (const char* text : programs) EXPECT_EQ(outcome(text, true), outcome(text, false)) << text;
}

} // namespace
} // namespace kiv::testing
