// Differential fuzz target of the two evaluators: the input bytes choose a
// small Kiv program (functions with arguments, literal or get-word ones among
// them, refinements and locals, calls naming refinements in either order,
// typed arguments and bodies of one cell,
// function values called where they stand, values and paths evaluated alone
// by `do`, `get` and `set` (a function met there called with no argument),
// calls through `apply` (its
// arguments in a block, refinements switched on and off, /all and /safer),
// recursion, conditionals, loops,
// operators that overflow or divide by zero, operators of routines and of
// functions taking their right operand unevaluated, paths (reads of blocks,
// maps and strings, calls of functions found in objects, blocks and maps, of
// an action of seventeen refinements, or
// inside a set-path or a get-path taken as a literal argument), get-paths and
// set-paths into an object that is swapped for others of another layout,
// globals set to functions, operators or nothing while code reads them, a
// function's own words set to operators, type tests and `not` (swapped too),
// get-words, caught errors and throws, exits, code that changes blocks while
// they run, rebinding, functions and operators redefined inside their own
// calls), which runs once through the recursive walker and once through the
// flat core, each time in the same fresh session. What the two runs print, and
// the result or the error with its near and where, must be the same; a
// difference aborts with both transcripts and the program.
//
// Every program ends soon: a global `fuel` counter is spent by each
// function entry, each `do` of the code block and each change that grows
// running code; nothing the program may redefine (`+`, `*`, its own
// functions) is used by those guards or by loop counters; loops count to
// three at most, and the one data block that grows stops at fifty values.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datatypes/error.h"
#include "evaluator/trap.h"
#include "harness.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/session.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace {

using namespace kiv;
using Clock = std::chrono::steady_clock;

// Choices read from the input, one byte each; once the input is used up
// every choice is the first, which always ends the construct being built.
class Choices {
  public:
    Choices(const uint8_t* data, size_t size) : data(data), size(size) {}
    unsigned below(unsigned n) { return at < size && n > 1 ? data[at++] % n : 0; }
    template <class T, size_t N>
    const T& one_of(const std::array<T, N>& table) {
        return table[below(N)];
    }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

constexpr std::array<std::string_view, 12> literals = {
    "1", "0", "2", "-1", "7", "3", "2147483647", "-2147483648", "1000000", "\"s\"", "none", "true"};
constexpr std::array<std::string_view, 12> operators = {"+", "-", "*",  "/",   "//", "<",
                                                        ">", "=", "<>", "shl", "lq", "gq"};
// The only operators a program redefines (one of them again inside its own
// call), and never to code that uses them: the guards and loop counters
// use `-`, `<` and `>=` alone.
constexpr std::array<std::string_view, 8> operator_changes = {
    "+: make op! :subtract",
    "+: make op! func [p q] [p - q]",
    "+: make op! func [p q] [+: :plus p - q]",
    "+: make op! func [p 'q] [+: :plus p]",
    "*: make op! :shift-left",
    "*: make op! :add",
    "+: :plus",
    "*: :times"};
constexpr std::array<std::string_view, 13> paths = {
    "o/a", "o/b/2",  "o/sub/c", "blk/3", "o/b/9", "o/b/(g0 + 1)", ":o/a",
    ":a",  "blk/-1", "fm/none", "g1/2",  "fm/q",  ":o/sub/h/up"};
// Calls of functions found along a path, each taking one argument (`wa`
// is an action of seventeen refinements: this call sets blk/1 to 7), and
// of natives and actions through paths naming refinements, the argument
// one of a refinement's.
constexpr std::array<std::string_view, 7> path_calls = {
    "o/m ", "fb/1 ", "fm/k ", "o/sub/h ", "wa/r1/r17 blk 1 7 ", "copy/part blk ", "wa/r1 blk 1 "};
// Calls of functions named by a word, each taking one argument: bodies of
// one cell (an argument, a global that may come to hold a function, a
// value), arguments with and without a type block, and a body of one
// control form whose branches are computed where they stand.
constexpr std::array<std::string_view, 6> one_argument_calls = {"id ", "ka ", "kk ",
                                                                "ti ", "tu ", "ce "};
// A value or path evaluated alone: a function met there (a global that may
// come to hold one, an operator, one inside a path with refinements after
// it) finds no argument.
constexpr std::array<std::string_view, 14> lone_values = {"do :f0",
                                                          "do 'f1",
                                                          "do :a",
                                                          "do 'a",
                                                          "do :g0",
                                                          "do 'g0",
                                                          "reduce first [a]",
                                                          "do 'lo/z/up/dn",
                                                          "do 'lo/z/dn",
                                                          "get 'lo/z/dn/up",
                                                          "do quote :lo/z/up/dn",
                                                          "reduce first [lo/z/dn]",
                                                          "do 'o/m/up/dn",
                                                          "set 'lo/z/up/dn "};
// What `o` is set to: objects of other layouts (a field missing, in another
// place, an inner object in another place and of another layout) while
// paths into it run.
constexpr std::array<std::string_view, 4> objects = {
    "p", "make o [a: a + 1]", "make object! [b: [7] a: 2 m: func [x] [x]]",
    "make object! [sub: make object! [q: 0 c: 9] a: 3 b: [1] m: func [x] [x]]"};
constexpr std::array<std::string_view, 3> function_names = {"f0", "f1", "f2"};
// What the program's globals are set to while code that reads and sets
// them runs: a function, an operator, nothing, or a value again; and a
// type test or `not` swapped for another or for a function.
constexpr std::array<std::string_view, 9> global_changes = {
    "a: does [g0 + 1]",  "g0: make op! :add",    "unset 'g0",  "a: 100", "g0: 1", "g1: :f0",
    "integer?: :block?", "block?: func [v] [v]", "not: :none?"};
// Type tests, a typeset test and `not`, which a control form computes in
// place when its condition is one of them on a value or a variable.
constexpr std::array<std::string_view, 6> type_tests = {"integer? ", "block? ", "none? ",
                                                        "string? ",  "not ",    "series? "};

// The arguments a function takes besides `n`; a redefinition keeps them,
// so that the calls written for the function still fit it.
struct Signature {
    bool x = false;          // a second argument
    uint8_t x_kind = 0;      // evaluated, literal ('x) or get-word (:x)
    bool refinement = false; // /r y
    bool flag = false;       // /s, after /r y
    bool local = false;      // /local t
};
constexpr std::string_view guard = "if (fuel: fuel - 1) < 1 [return n] ";
// Cells of the guard in a function body: changes of a running body start
// after them, so that the guard stays.
constexpr int guard_cells = 5;

class Generator {
  public:
    explicit Generator(Choices& in) : in(in) {}

    std::string program() {
        out = "fuel: 40 a: 100 g0: 1 g1: \"t\" blk: [1 2 3 4 5] plus: :+ times: :*\n"
              "o: make object! [a: 1 b: [10 20 30] sub: make object! [c: 5] m: func [x] [x * 2]]\n"
              "p: make object! [z: 0 a: 7 sub: make object! [c: 8] b: [40 50 60] m: func [x] [x]]\n"
              "fb: reduce [func [x] [x]] fm: make map! reduce ['k func [x] [x * 2] 'q 5]\n"
              "o/sub: make o/sub [h: func ['w /up] [either up [w] [reduce [w]]]]\n"
              "lo: make object! [z: func [/up /dn] [if dn [return a] reduce [up a]]]\n"
              "wa: make action! [[p e v /r1 /r2 /r3 /r4 /r5 /r6 /r7 /r8 /r9 /r10 /r11 /r12 /r13 "
              "/r14 /r15 /r16 /r17 x [integer!]] 7]\n"
              "shl: make op! :shift-left lq: make op! func [p 'q] [reduce [p :q]]\n"
              "gq: make op! func [p :q /local t] [t: :q reduce [p :t]]\n"
              "id: func [x] [x] ka: func [x] [a] kk: func [x] [#k]\n"
              "ti: func [x [integer!]] [x] tu: func [x [integer! string!]] [g0]\n"
              "ce: func [x] [either x [x + a] [g0]]\n"
              "code: ";
        scope = {"a", "g0", "g1"};
        for (Signature& signature : signatures)
            signature = {in.below(2) == 1, uint8_t(in.below(3)), in.below(2) == 1, in.below(2) == 1,
                         in.below(2) == 1};
        block(2);
        out += '\n';
        for (unsigned f = 0; f < function_names.size(); f++) {
            out += function_names[f];
            out += ": ";
            function(f, 2);
            out += '\n';
        }
        // Each call from the top is tried on its own, its result or error
        // printed, so that one error does not end the program; the last
        // statement's result or error ends it.
        for (unsigned i = 0, n = 1 + in.below(4); i < n; i++) {
            out += "print mold try [";
            call(3);
            out += "]\n";
        }
        statements(3);
        return out;
    }

  private:
    Choices& in;
    std::string out;
    std::array<Signature, function_names.size()> signatures;
    std::vector<std::string> scope; // the words that code here may read and set
    int budget = 60;                // constructs left to make
    int loops = 0;                  // loops around the code being made

    bool spend() { return budget-- > 0; }

    void statements(int depth) {
        unsigned count = 1 + in.below(4);
        for (unsigned i = 0; i < count && budget > 0; i++) {
            statement(depth);
            out += ' ';
        }
    }

    void block(int depth) {
        out += '[';
        statements(depth);
        out += ']';
    }

    void function(unsigned f, int depth) {
        const Signature& signature = signatures[f];
        out += "func [n";
        if (signature.x) out += std::array{" x", " 'x", " :x"}[signature.x_kind];
        if (signature.refinement) out += " /r y";
        if (signature.flag) out += " /s";
        if (signature.local) out += " /local t";
        out += "] [";
        out += guard;
        std::vector<std::string> outer = scope;
        scope.push_back("n");
        if (signature.x) scope.push_back("x");
        if (signature.refinement) scope.push_back("y");
        if (signature.flag) scope.push_back("s");
        if (signature.local) scope.push_back("t");
        int outer_loops = loops;
        loops = 0;
        statements(depth);
        loops = outer_loops;
        scope = outer;
        out += ']';
    }

    // A call fits the function's signature, but for a few that pass a
    // refinement it does not have or twice, or one argument too few. The
    // refinements it names come in either order.
    void call(int depth) {
        unsigned f = in.below(unsigned(function_names.size()));
        const Signature& signature = signatures[f];
        out += function_names[f];
        bool refinement = in.below(3) == 0 && (signature.refinement || in.below(8) == 0);
        bool flag = in.below(3) == 0 && (signature.flag || in.below(8) == 0);
        bool flag_first = in.below(3) == 0;
        if (flag && flag_first) out += "/s";
        if (refinement) out += "/r";
        if (flag && !flag_first) out += "/s";
        if ((refinement || flag) && in.below(16) == 0) out += refinement ? "/r" : "/s";
        unsigned arguments = 1 + signature.x + refinement - (in.below(16) == 0);
        for (unsigned i = 0; i < arguments; i++) {
            taking(" ", depth - 1);
        }
    }

    const std::string& word() { return scope[in.below(unsigned(scope.size()))]; }

    // Code that takes one value: the words, then an expression.
    void taking(std::string_view words, int depth) {
        out += words;
        expression(depth);
    }

    void expression(int depth) {
        if (depth <= 0 || !spend()) {
            out += in.below(3) ? std::string(in.one_of(literals)) : word();
            return;
        }
        switch (in.below(20)) {
        case 0: out += in.one_of(literals); break;
        case 1: out += word(); break;
        case 2:
            expression(depth - 1);
            out += ' ';
            out += in.one_of(operators);
            taking(" ", depth - 1);
            break;
        case 3:
            taking("(", depth - 1);
            out += ')';
            break;
        case 4:
        case 15:
        case 16: call(depth); break;
        case 5:
            taking("either ", depth - 1);
            out += ' ';
            block(depth - 1);
            out += ' ';
            block(depth - 1);
            break;
        case 6:
            taking(in.below(2) ? "if " : "unless ", depth - 1);
            out += ' ';
            block(depth - 1);
            break;
        case 7:
            out += "case [";
            for (unsigned i = 0, n = 1 + in.below(3); i < n; i++) {
                expression(depth - 1);
                out += ' ';
                block(depth - 1);
                out += ' ';
            }
            out += ']';
            break;
        case 8:
            out += std::array{"try ", "attempt ", "catch "}[in.below(3)];
            block(depth - 1);
            break;
        case 9:
            if (in.below(4)) {
                out += in.one_of(paths);
            } else if (in.below(2)) {
                taking(in.one_of(path_calls), depth - 1);
            } else {
                taking(in.one_of(one_argument_calls), depth - 1);
            }
            break;
        case 10: loop(depth); break;
        case 11: taking(in.below(2) ? "pick blk " : "length? skip blk ", depth - 1); break;
        case 12:
            // A native that calls back into code.
            out += "sort/compare copy [3 1 2] func [p q] [";
            scope.insert(scope.end(), {"p", "q"});
            statements(depth - 1);
            scope.resize(scope.size() - 2);
            out += " p < q]";
            break;
        case 13:
            out += "parse [1 2 x] [some [set v integer! (";
            scope.push_back("v");
            statements(depth - 1);
            scope.pop_back();
            out += ") | word!]]";
            break;
        case 14: out += "if (fuel: fuel - 1) > 0 [do code]"; break;
        case 18: apply_call(depth); break;
        case 19:
            // A test of an expression, or of a get-word's value as it is.
            out += in.one_of(type_tests);
            if (in.below(3) == 0) {
                out += ':';
                out += word();
            } else {
                expression(depth - 1);
            }
            break;
        case 17:
            if (in.below(3) == 1) {
                std::string_view lone = in.one_of(lone_values);
                out += lone;
                // A set takes the value to set.
                if (lone.back() == ' ') expression(depth - 1);
                break;
            }
            if (in.below(2)) {
                // A function value called where it stands.
                unsigned f = in.below(unsigned(function_names.size()));
                out += "do reduce [:";
                out += function_names[f];
                for (unsigned i = 0, n = 1 + signatures[f].x; i < n; i++) taking(" ", depth - 1);
                out += ']';
                break;
            }
            [[fallthrough]];
        default:
            // Natives that evaluate their block expression by expression.
            taking(std::array{"reduce [", "any [", "all ["}[in.below(3)], depth - 1);
            taking(" ", depth - 1);
            out += ']';
        }
    }

    // A call through apply, its arguments in a block of their own: with
    // refinement! values, a switch after some; with /all, every argument in
    // order and a flag before the refinement's; with /safer, each of one
    // cell (the generated expressions may take more). A few have an
    // argument too few or a value too many, or are of a native.
    void apply_call(int depth) {
        unsigned mode = in.below(3);
        out += std::array{"apply ", "apply/all ", "apply/safer "}[mode];
        if (in.below(8) == 0) {
            taking(":add [", depth - 1);
            taking(" ", depth - 1);
            out += ']';
            return;
        }
        unsigned f = in.below(unsigned(function_names.size()));
        const Signature& signature = signatures[f];
        out += in.below(2) ? ":" : "'";
        out += function_names[f];
        out += " [";
        unsigned arguments = 1 + signature.x - (in.below(16) == 0);
        for (unsigned i = 0; i < arguments; i++) taking(i ? " " : "", depth - 1);
        constexpr std::array<std::string_view, 4> flags = {"true", "false", "none", "g0"};
        if (mode == 1) {
            if (signature.refinement || in.below(4) == 0) {
                out += ' ';
                out += in.one_of(flags);
                taking(" ", depth - 1);
            }
        } else if (in.below(3) == 0 && (signature.refinement || in.below(8) == 0)) {
            out += " /r";
            if (in.below(2)) {
                out += ' ';
                out += in.one_of(flags);
            }
            taking(" ", depth - 1);
        }
        if (in.below(4) == 0) taking(" ", depth - 1);
        out += ']';
    }

    // Loop counts are small literals; a `while` counts down a word of its
    // own nesting level that nothing else in the loop sets, except a call,
    // which spends fuel. Its condition may run statements before the count
    // (which may fail there), and may count in the body's first statement
    // (`(w: w - 1)`, a paren, so that a global the body reads next, set to
    // an operator meanwhile, takes the count's value as its left operand
    // rather than adding to the count), the condition then a chain.
    void loop(int depth) {
        std::string counter = "w" + std::to_string(loops);
        loops++;
        switch (in.below(4)) {
        case 0:
            out += "loop ";
            out += std::to_string(in.below(4));
            out += ' ';
            block(depth - 1);
            break;
        case 1: {
            std::string index = "i" + counter;
            out += "repeat " + index + ' ' + std::to_string(in.below(4)) + ' ';
            scope.push_back(index);
            block(depth - 1);
            scope.pop_back();
            break;
        }
        case 2: {
            std::string item = "v" + counter;
            out += "foreach " + item + " [1 \"a\" none 2147483647] ";
            scope.push_back(item);
            block(depth - 1);
            scope.pop_back();
            break;
        }
        default:
            out += counter + ": " + std::to_string(in.below(4)) + " while [";
            if (in.below(2)) statements(depth - 1);
            if (in.below(2)) {
                out += "(" + counter + ": " + counter + " - 1) >= 0] ";
                block(depth - 1);
            } else {
                out += counter + " > 0] [(" + counter + ": " + counter + " - 1) ";
                statements(depth - 1);
                out += ']';
            }
        }
        loops--;
    }

    void target_body() {
        out += "body-of :";
        out += in.one_of(function_names);
    }

    void statement(int depth) {
        if (depth <= 0 || !spend()) {
            expression(0);
            return;
        }
        switch (in.below(20)) {
        case 0:
        case 1: expression(depth); break;
        case 2: taking(word() + ": ", depth - 1); break;
        case 3: taking("print ", depth - 1); break;
        case 4: taking("return ", depth - 1); break;
        case 5: out += in.below(2) ? "exit" : "break"; break;
        case 6: taking("throw ", depth - 1); break;
        case 7:
            // Grows the code block, perhaps while it runs.
            out += "if (fuel: fuel - 1) > 0 [append code ";
            block(depth - 1);
            out += ']';
            break;
        case 8:
            // Changes a function body, perhaps while it runs, after its guard.
            out += "change at ";
            target_body();
            out += ' ' + std::to_string(guard_cells + 1 + in.below(4)) + ' ';
            block(depth - 1);
            break;
        case 9:
            out += "poke ";
            if (in.below(2)) {
                target_body();
                out += ' ' + std::to_string(guard_cells + 1 + in.below(4)) + ' ';
            } else {
                out += in.below(2) ? "code " : "blk ";
                out += std::to_string(1 + in.below(5)) + ' ';
            }
            expression(depth - 1);
            break;
        case 10:
            // Appending blk to itself doubles it: past a few dozen values it
            // stops growing. The length is read after the value is made,
            // which may have appended too.
            if (in.below(2)) {
                taking("item: ", depth - 1);
                out += " if 50 > length? blk [append blk :item]";
            } else {
                taking("remove at blk ", depth - 1);
            }
            break;
        case 11: {
            // A function redefined, perhaps inside its own call.
            unsigned f = in.below(unsigned(function_names.size()));
            out += function_names[f];
            out += ": ";
            function(f, depth - 1);
            break;
        }
        case 12: out += in.one_of(operator_changes); break;
        case 13:
            out += "bind ";
            if (in.below(2))
                target_body();
            else
                out += "code";
            out += " o";
            break;
        case 14:
            // The last sets nothing: it calls the function met inside it.
            taking(std::array{"o/a: ", "blk/2: ", "o/sub/c: ", "o/sub/h/up: "}[in.below(4)],
                   depth - 1);
            break;
        case 16:
            out += "o: ";
            out += in.one_of(objects);
            break;
        case 15:
            // Cuts short a block that may be running, perhaps inside the
            // statement that cuts it.
            out += "clear at ";
            if (in.below(2)) {
                target_body();
                out += ' ' + std::to_string(guard_cells + 1 + in.below(6));
            } else {
                out += "code " + std::to_string(1 + in.below(6));
            }
            break;
        case 17:
            // A global changed, or a word in scope (a function's own among
            // them) set to an operator, which code then applies after a value.
            if (in.below(3))
                out += in.one_of(global_changes);
            else
                out += word() + (in.below(2) ? ": :plus" : ": :times");
            break;
        case 18: self_chain(); break;
        default: expression(depth); break;
        }
    }

    // A value or a word, as a chain's operand.
    void operand() { out += in.below(2) ? std::string(in.one_of(literals)) : word(); }

    // A word set from its own value and a value, a word or a paren of a
    // chain of them (`a: a + 1`, `g0: g0 * (a - 7 // g0)`): the shapes a
    // set-word computes in place.
    void self_chain() {
        std::string target = word();
        out += target + ": " + target + ' ' + std::string(in.one_of(operators)) + ' ';
        if (in.below(2)) {
            operand();
            return;
        }
        out += '(';
        operand();
        for (unsigned i = 0, n = in.below(3); i < n; i++) {
            out += ' ';
            out += in.one_of(operators);
            out += ' ';
            operand();
        }
        out += ')';
    }
};

// What the program prints goes to a memory file, read back after each run.
int output_file = -1;

std::string take_output() {
    std::string text;
    off_t size = lseek(output_file, 0, SEEK_END);
    text.resize(size_t(size));
    if (size > 0 && pread(output_file, text.data(), size_t(size), 0) != size) text = "<unreadable>";
    if (ftruncate(output_file, 0) != 0) std::abort();
    lseek(output_file, 0, SEEK_SET);
    return text;
}

// The mold of a value, or the console's form of an error (with its near
// and where), cut to a few thousand characters.
std::string text_of(const Cell& value, bool error) {
    Rooted<Cell> buffer;
    Rooted<Cell> failure;
    return fuzz::mold_cut(value, error, 4000, *buffer, *failure) ? fuzz::utf8_of(*buffer)
                                                                 : "<not molded: an error>";
}

// A program that still runs after this long (under the sanitizers, on a
// loaded machine) is stopped and its runs are not compared: the stop comes
// at a moment that differs between runs.
constexpr auto time_limit = std::chrono::seconds(20);
std::mutex watch_lock;  // orders a stop against the end of the program's window
int64_t started_at = 0; // of the running program; 0 outside its window
std::atomic<bool> stopped{false};

void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> hold(watch_lock);
        if (started_at && Clock::now().time_since_epoch().count() - started_at >
                              std::chrono::nanoseconds(time_limit).count()) {
            stopped = true;
            stack::interrupt();
        }
    }
}

// Opens and closes the window in which the watch may stop a program. Once
// it is closed no stop is pending: one that came as the program ended
// would otherwise fire in the C++ that reads the result, outside any trap,
// and end the process.
void open_watch() {
    std::lock_guard<std::mutex> hold(watch_lock);
    stack::clear_interrupt();
    started_at = Clock::now().time_since_epoch().count();
}

void close_watch() {
    std::lock_guard<std::mutex> hold(watch_lock);
    started_at = 0;
    stack::clear_interrupt();
}

// Past this ceiling a program meets the language's no-memory error rather
// than libFuzzer's memory limit.
constexpr size_t memory_ceiling = size_t(768) << 20;

bool default_core = false;

void start_session() {
    static bool started = [] {
        fuzz::start_once();
        output_file = memfd_create("kiv-core-diff-output", 0);
        if (output_file < 0) std::abort();
        runtime::std_handles.output = output_file;
        memory::os_bytes_limit = memory_ceiling;
        default_core = interpreter::flat_core;
        std::thread(watch).detach();
        collector::collect();
        session::take();
        return true;
    }();
    (void)started;
}

// Whether a run raised the stack-overflow error, caught or not: the depth
// at which the machine stack runs out depends on how much of it each
// evaluator takes per level, so where the error lands differs between
// them, and such runs are not compared. The error is seen as it is
// raised, since a program may drop it (`attempt`) and print nothing of it.
bool overflowed = false;

void note_error(const Cell& error) {
    static const uint32_t stack_overflow = symbol::intern("stack-overflow");
    if (symbol::resolve(error::get_id(error)) == symbol::resolve(stack_overflow)) overflowed = true;
}

// One run of the program in a fresh session: what it printed, its result
// or error, and the globals it may have changed.
std::string run(const std::string& program, bool flat) {
    interpreter::flat_core = flat;
    std::string transcript;
    { // what is rooted here is let go before the restore
        Rooted<Cell> result;
        Rooted<Cell> state;
        runtime::trace_error_hook = note_error;
        open_watch();
        try {
            bool ok = fuzz::evaluate(program, *result);
            std::string printed = take_output();
            // Get-words: a global may hold a function, which is not called.
            bool read = fuzz::evaluate("reduce [:fuel :a :g0 :g1 :blk :o]", *state);
            // The window closes before the texts are molded: a stop landing
            // in that C++ would be raised outside any trap.
            close_watch();
            transcript = printed + (ok ? "\n== " : "\n") + text_of(*result, !ok);
            transcript += "\nstate: " + text_of(*state, !read) + take_output();
        } catch (const runtime::Quit& quit) {
            // A `return` met at the top level (code run by `do` outside
            // any function) ends the program, as it ends a script.
            transcript = take_output() + "\nquit " + std::to_string(quit.status);
        }
        close_watch();
        runtime::trace_error_hook = nullptr;
    }
    session::restore();
    interpreter::flat_core = default_core;
    return transcript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_session();
    Choices choices(data, size);
    std::string program = Generator(choices).program();
    // KIV_CORE_DIFF_SHOW=1 shows each program and its transcript, to see
    // what the inputs make or what one input does.
    static const bool show = std::getenv("KIV_CORE_DIFF_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "--- program\n%s\n", program.c_str());
    stopped = overflowed = false;
    std::string walker = run(program, false);
    if (show) std::fprintf(stderr, "--- run\n%s\n", walker.c_str());
    std::string core = run(program, true);
    if (walker != core && !stopped && !overflowed) {
        std::fprintf(stderr,
                     "The evaluators differ.\n--- program\n%s\n--- walker\n%s\n--- flat core\n%s\n",
                     program.c_str(), walker.c_str(), core.c_str());
        std::abort();
    }
    return 0;
}
