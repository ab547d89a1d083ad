// The parts of the block walker (interpreter.cpp) that the flat core
// (core.cpp) shares: word reads, argument lists and call shapes, type
// checks, the fast operations of operators, the control forms run in line,
// and the call shapes of natives. Internal to the evaluator.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/dispatch.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/natives.h"
#include "datatypes/none.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/plans.h"
#include "evaluator/trap.h"
#include "runtime/cell.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kiv::interpreter::detail {

[[noreturn]] void raise(uint32_t id, const Cell* a = nullptr, const Cell* b = nullptr,
                        const Cell* c = nullptr);
// Raises a script error at one of the walker's own raise points: where
// error exits are on it goes on as the pending exit code::error, and the
// caller returns at once, leaving the stack and frames as the landing on
// the try left them; elsewhere it is thrown.
void fail(uint32_t id, const Cell* a = nullptr, const Cell* b = nullptr, const Cell* c = nullptr);

// Argument kinds in bits 20-21 of the typeset entries of an argument list.
namespace arg_kind {
constexpr uint32_t shift = 20;
constexpr uint32_t normal = 0;
constexpr uint32_t get = 1;
constexpr uint32_t literal = 2;
constexpr uint32_t ret = 3;
} // namespace arg_kind

inline uint32_t kind_of(const Cell& entry) {
    return (entry.header >> arg_kind::shift) & 3;
}

inline Cell* block_cells(const Cell& block) {
    return memory::buffer_of(block.w2)->head_cell();
}

// The innermost running function body: the function's context and where
// its values start on the stack, set and restored with the context's own
// values word (`eval_body`). A word bound to that context, the usual
// variable of a body, is read from there without a walk to the context.
struct Running {
    NodeId context = 0;
    Cell* values = nullptr;
};

extern Running running;

// Where the value of a bound word lives; null when its context has no
// values (a function that is not running).
[[gnu::always_inline]] inline const Cell* word_value(const Cell& word) {
    if (word.w1 && int32_t(word.w3) >= 0) [[likely]] {
        if (word.w1 == running.context) return running.values + word.w3;
        const Cell& ctx = context::cell_of(word.w1);
        if (!ctx.w2) return nullptr;
        if (ctx.header & context::flag::on_stack) return stack::values_at(ctx.w2) + word.w3;
        return context::values_slot(ctx.w2, word.w3);
    }
    return word::value_cell(word);
}

[[gnu::always_inline]] inline const Cell& lookup(const Cell& word) {
    const Cell* value = word_value(word);
    if (!value) raise(err::script::not_in_context, &word);
    return *value;
}

// Ends the current frame: its value (in its slot 0) pushed, or written to
// the caller's slot 0.
inline void end_frame(bool keep) {
    if (keep)
        stack::unwind();
    else
        stack::unwind_last();
}

// Stores an expression's value: pushed, or written to slot 0 with the
// frame emptied above it.
inline void store(const Cell& value, bool keep) {
    if (keep)
        stack::push(value);
    else
        stack::keep_last(value);
}

// A table by type id (a header's low byte) with true for every type except
// the ones listed.
template <size_t N>
constexpr std::array<bool, 256> all_types_but(const uint32_t (&types)[N]) {
    std::array<bool, 256> table{};
    table.fill(true);
    for (uint32_t type : types) table[type] = false;
    return table;
}

// The types whose values evaluate to themselves: all but words, paths,
// parens, functions and issues.
constexpr uint32_t active_types[] = {TYPE_PAREN,    TYPE_WORD,     TYPE_SET_WORD, TYPE_LIT_WORD,
                                     TYPE_GET_WORD, TYPE_ISSUE,    TYPE_NATIVE,   TYPE_ACTION,
                                     TYPE_FUNCTION, TYPE_ROUTINE,  TYPE_OP,       TYPE_PATH,
                                     TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH};
constexpr auto inert_types = all_types_but(active_types);

[[gnu::always_inline]] inline bool inert(const Cell& value) {
    return inert_types[cell::type_of(value)];
}

// The values a word simply yields: all but those it raises an error for or
// calls.
constexpr uint32_t word_active_values[] = {TYPE_UNSET,  TYPE_OP,       TYPE_NATIVE,
                                           TYPE_ACTION, TYPE_FUNCTION, TYPE_ROUTINE};
constexpr auto word_yields = all_types_but(word_active_values);

// The value of the word at pos when evaluating it just yields that value
// (the word is bound in a context with values); else null.
[[gnu::always_inline]] inline const Cell* plain_word_value(const Cell& word) {
    if (cell::type_of(word) != TYPE_WORD || !word.w1 || int32_t(word.w3) < 0) return nullptr;
    const Cell* value;
    // A word of the running body, the most common, first: its frame holds it.
    if (word.w1 == running.context) [[likely]] {
        value = running.values + word.w3;
    } else {
        value = word_value(word);
        if (!value) return nullptr;
    }
    return word_yields[cell::type_of(*value)] ? value : nullptr;
}

// The value of a cell evaluated where it stands: itself when it evaluates
// to itself, a variable's value (as plain_word_value); else null. A word
// is tried first: most such cells are variables.
[[gnu::always_inline]] inline const Cell* value_in_place(const Cell& cell) {
    if (cell::type_of(cell) == TYPE_WORD) return plain_word_value(cell);
    return inert(cell) ? &cell : nullptr;
}

// The control forms the interpreter runs in line when a word's value is
// their native (found by its number, whatever the word's name) and tracing
// is off; a traced run takes the generic call, which reports every step.
enum class Control : uint8_t { none, if_, unless, either };

constexpr std::array<Control, natives::table_size + 1> control_forms = [] {
    std::array<Control, natives::table_size + 1> forms{};
    forms[natives::number::if_] = Control::if_;
    forms[natives::number::unless] = Control::unless;
    forms[natives::number::either] = Control::either;
    return forms;
}();

inline Control control_form(const Cell& native) {
    return native.w1 < control_forms.size() ? control_forms[native.w1] : Control::none;
}

// The call shape of a function, kept in word 3 of its cached argument
// list cell: a simple function has only evaluated arguments (no get-word
// or lit-word entries, no refinements, no locals; a return: entry after
// them takes no slot), so a call just fetches that many expressions. A
// native or action whose evaluated arguments are followed by refinements
// is called the same way when no path names a refinement: every
// refinement is then unused. So is a function whose evaluated arguments
// are followed by refinements or locals: what it sees for them until a
// path names a refinement never changes, false for a refinement or
// /local, none for a refinement's argument or a local word, and is kept
// in the shape as a row of up to 16 cells (a bit per cell, set for false).
// The shape is derived from the list and lives exactly as long as it.
namespace shape {
constexpr uint32_t simple = 0x80000000u;
constexpr uint32_t unused_refinements = 0x40000000u;
constexpr uint32_t unused_tail = 0x20000000u;
// Functions of a simple shape, and function!s of an unused tail (the bit
// natives use for unused_refinements): no argument has a type block, so
// each takes every type but unset!, and a call checks it against that one
// set, not its entry in the list.
constexpr uint32_t untyped = 0x40000000u;
constexpr uint32_t count_mask = 0xFFu;
// Natives and actions: how many refinements they have.
constexpr uint32_t refinements_shift = 16;
constexpr uint32_t refinements_mask = 0xFFu;
// Functions: the cells pushed for the entries after the arguments.
constexpr uint32_t tail_length_shift = 8;
constexpr uint32_t tail_length_mask = 0x1Fu;
constexpr uint32_t tail_pattern_shift = 13;
constexpr uint32_t max_tail = 16;
} // namespace shape

constexpr uint32_t max_refinements = 64;

Cell build_argument_list(const Cell function);

// The argument list kept for the function; null before its first call.
inline const Cell* kept_argument_list(const Cell& function) {
    const Cell* cache = extras::at(function, extras::arguments);
    return cell::type_of(*cache) == TYPE_BLOCK ? cache : nullptr;
}

// The cached argument list; built on the first call.
inline Cell argument_list(const Cell& function) {
    if (const Cell* kept = kept_argument_list(function)) [[likely]]
        return *kept;
    return build_argument_list(function);
}

// The list built in a frame named `name` that stands for the call's own
// frame, not marked yet: an error in a type block of the spec (a type word
// that no longer names a type) names the function called, in `where` and
// on the stack line, as when the list is built inside that frame.
Cell build_argument_list_in_call(const Cell function, const Cell name);

// The cached argument list of a function about to be called by `name`,
// read before the call's frame is marked.
inline Cell argument_list(const Cell& function, const Cell& name) {
    if (const Cell* kept = kept_argument_list(function)) [[likely]]
        return *kept;
    return build_argument_list_in_call(function, name);
}

[[noreturn]] void raise_expect_arg(const Cell& value, const Cell& function, const Cell& name,
                                   uint32_t argument);
// The same raised as fail raises.
void fail_expect_arg(const Cell& value, const Cell& function, const Cell& name, uint32_t argument);

inline void check_type(const Cell& entry, const Cell& value, const Cell& function, const Cell& name,
                       uint32_t argument) {
    uint32_t type = cell::type_of(value);
    if (!typeset::has(entry, type)) [[unlikely]]
        raise_expect_arg(value, function, name, argument);
}

// The type set of an argument with no type block: every type but unset!.
inline constexpr Cell untyped_argument = [] {
    Cell types{TYPE_TYPESET, ~0u, ~0u, ~0u};
    typeset::BitPlace unset = typeset::bit_places[TYPE_UNSET];
    (&types.w1)[unset.offset / 4 - 1] &= ~unset.mask;
    return types;
}();

// The argument type check of the walker and the flat core, whose levels
// return on a pending code: true when the value fits; else the expect-arg
// error is raised as fail raises it, and false tells that it is pending
// (where it was not thrown).
[[gnu::always_inline]] inline bool check_arg(const Cell& entry, const Cell& value,
                                             const Cell& function, const Cell& name,
                                             uint32_t argument) {
    if (typeset::has(entry, cell::type_of(value))) [[likely]]
        return true;
    fail_expect_arg(value, function, name, argument);
    return false;
}

// Fetches an argument of a literal or get-word entry at pos onto the
// stack, untraced, its type checked as the walker's calls fetch it;
// returns the position after it.
const Cell* fetch_unevaluated(const Cell& entry, const Cell* pos, const Cell* tail,
                              const Cell& code, const Cell& function, const Cell& name,
                              uint32_t argument);

// The truth of a refinement named in a path: a word! is used, a
// get-word! by the truth of its value.
bool refinement_truth(const Cell& element);

// Where a refinement named in a path lies in an argument list: its entry
// (-1 when absent), its frame slot (the entries before it, not counting
// the return: entry) and the number of the first argument after it.
struct RefinementPlace {
    int32_t at;
    uint32_t slot;
    uint32_t argument;
};

// Finds the place of a refinement that no plan knows yet, and plans it.
RefinementPlace plan_place(const Cell* list, uint32_t count, NodeId list_node, const Cell& element);

[[gnu::always_inline]] inline RefinementPlace place_of(const Cell* list, uint32_t count,
                                                       NodeId list_node, const Cell& element) {
    if (const plans::RefinementPlan* plan = plans::find_refinement(&element, list_node)) [[likely]]
        return {plan->at, plan->slot, plan->argument};
    return plan_place(list, count, list_node, element);
}

// Whether a path names the refinement at entry `at` of an argument list
// among its elements from `from` up to (not including) `to`: each of them
// already names a refinement of the list.
bool named_before(const Cell* list, uint32_t count, NodeId list_node, const Cell* elements,
                  uint32_t from, uint32_t to, int32_t at);

// Notes that a path names the refinement at entry `at` and answers whether
// it named it before. The first 64 entries are kept in the `used` mask;
// one further on is looked for among the path's earlier elements (from
// `from` up to `to`), which only a function of many refinements has.
[[gnu::always_inline]] inline bool named_again(uint64_t& used, int32_t at, const Cell* list,
                                               uint32_t count, NodeId list_node,
                                               const Cell* elements, uint32_t from, uint32_t to) {
    if (at < 64) [[likely]] {
        uint64_t bit = uint64_t(1) << at;
        bool again = used & bit;
        used |= bit;
        return again;
    }
    return named_before(list, count, list_node, elements, from, to, at);
}

// Raises no-arg, as fail raises it, for the argument (counted from 0) of a
// call whose code ended before it.
void fail_no_arg(const Cell& function, const Cell& name, uint32_t argument);

// Pushes what a function sees for the entries of its argument list from
// `from` to `count` (its refinements and locals) until a path names a
// refinement.
void push_unused(const Cell* list, uint32_t from, uint32_t count);

// Pushes what a function sees for its refinements and locals when no path
// names a refinement, from the row kept in its shape.
[[gnu::always_inline]] inline void push_tail(uint32_t shape_word) {
    uint32_t cells = (shape_word >> shape::tail_length_shift) & shape::tail_length_mask;
    uint32_t pattern = shape_word >> shape::tail_pattern_shift;
    // One test of the room for the whole row, as push makes it for one.
    Cell* at = stack::state.top;
    stack::state.top = at + cells;
    if (stack::state.top >= stack::state.end) [[unlikely]]
        stack::overflow();
    for (uint32_t j = 0; j < cells; ++j, pattern >>= 1)
        at[j] = pattern & 1 ? logic::false_value : none::value;
}

// Operators computed in place when both operands are integers (or, for
// the arithmetic ones, floats; for the comparisons, characters): the
// arithmetic actions, the comparison natives and the library's modulo.
// Anything unusual (another type, an overflow, an inexact division) goes
// through the operator's function, so errors stay the same.
enum class FastOp {
    none,
    add,
    subtract,
    multiply,
    divide,
    remainder,
    equal,
    not_equal,
    lesser,
    greater,
    lesser_equal,
    greater_equal,
    modulo
};

// The library's `modulo`, which `//` stands for, once the library has
// loaded (none before): an operator made from this very function gets the
// modulo fast operation, any other function! keeps its call.
extern Cell library_modulo;
// Takes note of the words modulo reads (library_words.cpp); false when
// some cannot be watched, and then `//` keeps its call.
bool watch_library_modulo(const Cell& modulo);
// Whether every word modulo reads still holds what it held when the
// library loaded, and the bodies it runs are as they were then: a
// replaced `mod`, `absolute`, `%`..., or a changed body of `mod` or
// `modulo`, turns the fast operation off. Asked only when an operator is
// resolved, which every replacement of a function or an operator makes
// happen again, and so does every change of those bodies.
bool library_modulo_intact();

[[gnu::always_inline]] inline FastOp fast_op_of(const Cell& function) {
    if (cell::type_of(function) == TYPE_ACTION) {
        switch (Slot(function.w1)) {
        case Slot::add: return FastOp::add;
        case Slot::subtract: return FastOp::subtract;
        case Slot::multiply: return FastOp::multiply;
        case Slot::divide: return FastOp::divide;
        case Slot::remainder: return FastOp::remainder;
        default: return FastOp::none;
        }
    }
    if (cell::type_of(function) == TYPE_NATIVE) {
        // The comparison natives are numbered 25 to 31.
        static constexpr FastOp comparisons[] = {
            FastOp::equal,   FastOp::not_equal,    FastOp::none,         FastOp::lesser,
            FastOp::greater, FastOp::lesser_equal, FastOp::greater_equal};
        if (function.w1 >= 25 && function.w1 <= 31) return comparisons[function.w1 - 25];
    }
    if (cell::type_of(function) == TYPE_FUNCTION && function.w3 == library_modulo.w3 &&
        cell::type_of(library_modulo) == TYPE_FUNCTION && library_modulo_intact())
        return FastOp::modulo;
    return FastOp::none;
}

// Computes the comparison `op` of x and y into `result`; false, with
// nothing written, for an operation that is no comparison.
[[gnu::always_inline]] inline bool compare_fast(FastOp op, int32_t x, int32_t y, Cell& result) {
    bool truth;
    switch (op) {
    case FastOp::equal: truth = x == y; break;
    case FastOp::not_equal: truth = x != y; break;
    case FastOp::lesser: truth = x < y; break;
    case FastOp::greater: truth = x > y; break;
    case FastOp::lesser_equal: truth = x <= y; break;
    case FastOp::greater_equal: truth = x >= y; break;
    default: return false;
    }
    result = Cell{TYPE_LOGIC, truth, 0, 0};
    return true;
}

// The type of what compute_integers makes of the operation `op`: a logic!
// for a comparison, else an integer!.
constexpr uint32_t integers_result_type(FastOp op) {
    return op >= FastOp::equal && op <= FastOp::greater_equal ? TYPE_LOGIC : TYPE_INTEGER;
}

// Computes x op y, two integers, into `result` (which may hold either of
// them); false, with nothing written, when the operator's function has to
// do it.
[[gnu::always_inline]] inline bool compute_integers(FastOp op, int32_t x, int32_t y, Cell& result) {
    int32_t r;
    switch (op) {
    case FastOp::add:
        if (__builtin_add_overflow(x, y, &r)) return false;
        result = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        return true;
    case FastOp::subtract:
        if (__builtin_sub_overflow(x, y, &r)) return false;
        result = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        return true;
    case FastOp::multiply:
        if (__builtin_mul_overflow(x, y, &r)) return false;
        result = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        return true;
    case FastOp::divide:
    case FastOp::remainder:
        // Zero divisors, the one overflowing quotient and inexact
        // divisions are the action's to handle.
        if (y == 0 || (x == INT32_MIN && y == -1)) return false;
        if (op == FastOp::divide && x % y != 0) return false;
        r = op == FastOp::divide ? x / y : x % y;
        result = Cell{TYPE_INTEGER, 0, uint32_t(r), 0};
        return true;
    case FastOp::modulo: {
        // The remainder by the divisor's absolute value, made
        // nonnegative; in 64 bits, where the most negative integer has
        // an absolute value. A zero divisor is the function's to report.
        if (y == 0) return false;
        int64_t size = y < 0 ? -int64_t(y) : int64_t(y);
        int64_t rest = int64_t(x) % size;
        result = Cell{TYPE_INTEGER, 0, uint32_t(int32_t(rest < 0 ? rest + size : rest)), 0};
        return true;
    }
    // The comparisons in the same switch: one dispatch on the
    // operation, not a second one in compare_fast.
    case FastOp::equal: result = Cell{TYPE_LOGIC, x == y, 0, 0}; return true;
    case FastOp::not_equal: result = Cell{TYPE_LOGIC, x != y, 0, 0}; return true;
    case FastOp::lesser: result = Cell{TYPE_LOGIC, x < y, 0, 0}; return true;
    case FastOp::greater: result = Cell{TYPE_LOGIC, x > y, 0, 0}; return true;
    case FastOp::lesser_equal: result = Cell{TYPE_LOGIC, x <= y, 0, 0}; return true;
    case FastOp::greater_equal: result = Cell{TYPE_LOGIC, x >= y, 0, 0}; return true;
    case FastOp::none: return false;
    }
    return false;
}

// Computes a op b into `result` (which may be one of the operands: both
// are read first); false, with nothing written, when the operator's
// function has to do it.
[[gnu::always_inline]] inline bool compute_fast(FastOp op, const Cell& a, const Cell& b,
                                                Cell& result) {
    uint32_t ta = cell::type_of(a), tb = cell::type_of(b);
    if (ta == TYPE_INTEGER && tb == TYPE_INTEGER)
        return compute_integers(op, int32_t(a.w2), int32_t(b.w2), result);
    // Characters compare by code point, as the char type's comparison does.
    if (ta == TYPE_CHAR && tb == TYPE_CHAR)
        return compare_fast(op, int32_t(a.w2), int32_t(b.w2), result);
    // Two floats, or a float and an integer, which the actions make a float
    // first (exactly: every integer is a float).
    bool fa = ta == TYPE_FLOAT, fb = tb == TYPE_FLOAT;
    if ((fa || ta == TYPE_INTEGER) && (fb || tb == TYPE_INTEGER)) {
        double x = fa ? cell::get_float(a) : double(int32_t(a.w2));
        double y = fb ? cell::get_float(b) : double(int32_t(b.w2));
        double r;
        switch (op) {
        case FastOp::add: r = x + y; break;
        case FastOp::subtract: r = x - y; break;
        case FastOp::multiply: r = x * y; break;
        case FastOp::divide:
            if (y == 0) return false;
            r = x / y;
            break;
        // Floats order exactly, and no ordering holds with a NaN, as the
        // float type compares them (its equality is a near one: not here).
        case FastOp::lesser: result = Cell{TYPE_LOGIC, x < y, 0, 0}; return true;
        case FastOp::greater: result = Cell{TYPE_LOGIC, x > y, 0, 0}; return true;
        case FastOp::lesser_equal: result = Cell{TYPE_LOGIC, x <= y, 0, 0}; return true;
        case FastOp::greater_equal: result = Cell{TYPE_LOGIC, x >= y, 0, 0}; return true;
        default: return false;
        }
        if (!std::isfinite(r)) return false; // overflow is the float type's to report
        result = Cell{TYPE_FLOAT, 0, 0, 0};
        cell::put_float(result, r);
        return true;
    }
    return false;
}

// Ends a call whose result is in slot 0 of its frame: the frame goes and
// the result takes the place of the held function value or left operand
// (or of nothing, when null), pushed (keep) or in the caller's slot 0.
[[gnu::always_inline]] inline void finish_call(Cell* held, bool keep) {
    if (!held) {
        end_frame(keep);
        return;
    }
    stack::unwind_into(held);
    if (!keep) *stack::state.base = *held;
}

inline uint32_t control_arguments(Control form) {
    return form == Control::either ? 3 : 2;
}

// The argument type sets of the control forms by native number, taken
// from the native's argument list the first time the form runs (the spec
// of a native never changes); emptied at start-up. `literal_blocks`: the
// block arguments are evaluated ones that admit block!, so a literal block
// there needs neither evaluation nor a type check.
struct ControlTypes {
    bool known = false;
    bool literal_blocks = false;
    Cell types[3]{};
};

// The call shapes of natives and actions, by native number (actions after
// the natives, by slot), for their untraced calls named by a word: the
// arguments' type sets (with their kinds) copied out of the argument list, so a
// call reads neither the list nor its entries. A shape belongs to the spec
// it was read from (a native made from another spec with the same number
// has a shape of its own); the collector keeps that spec alive while the
// shape names it, so its node cannot come back as another spec.
constexpr uint32_t max_builtin_arguments = 4;

// The natives that walk their block argument expression by expression and
// that the flat core runs in its own walk (by native number): `try` walks
// its block as a `do` would, the others hand each value on.
enum class EachNative : uint8_t { none, any, all, reduce, try_ };

struct BuiltinShape {
    NodeId spec = 0; // 0: no shape yet, or none that fits
    uint16_t count = 0;
    // A bit per argument taken unevaluated (a get-word or lit-word entry).
    uint16_t unevaluated = 0;
    EachNative each = EachNative::none;
    Cell types[max_builtin_arguments]{};
};

// Natives by number, then actions by slot, then routines by the index of
// their registered body (those past the last slot have none).
constexpr uint32_t first_routine_slot = natives::table_size + 1 + slot_count + 1;
constexpr uint32_t builtin_slots = first_routine_slot + 256;

extern std::array<BuiltinShape, builtin_slots> builtin_shapes;

extern std::array<Cell, builtin_slots> builtin_specs;

// What each builtin that a control form's condition computes in place
// tests: the type a type test (see note_type_test) tests for, plus one,
// `typeset_test` for a test against the typeset a word holds (the word in
// builtin_typeset_words), or `negation` for `not`; 0 for any other builtin.
constexpr uint8_t typeset_test = 0xFE;
constexpr uint8_t negation = 0xFF;
extern std::array<uint8_t, builtin_slots> builtin_tests;
extern std::array<const Cell*, builtin_slots> builtin_typeset_words;

// What every native and action sees for its refinements when no path names
// one: all unused.
constexpr std::array<int32_t, max_refinements> unused_refinements = [] {
    std::array<int32_t, max_refinements> words{};
    words.fill(-1);
    return words;
}();

inline uint32_t builtin_slot(const Cell& function) {
    uint32_t number = function.w1;
    switch (cell::type_of(function)) {
    case TYPE_ACTION: number += natives::table_size + 1; break;
    case TYPE_ROUTINE: {
        const Cell& body = *extras::at(function, extras::code);
        number = cell::type_of(body) == TYPE_INTEGER ? first_routine_slot + body.w2 : 0;
        break;
    }
    default: break;
    }
    return number < builtin_slots ? number : 0;
}

// walk_end where the statement's end is no longer within the block's
// tail: the tail where code cut the block short, or, for a walk over a
// buffer that an expansion replaced, no further than that old buffer's
// tail nor than the block's length now. The running statement goes on
// over the old buffer, which stays while it is pinned (the walk moves to
// the new one at its next statement); the cells code removed just before
// the expansion are no longer kept by the collector.
[[gnu::noinline]] const Cell* moved_walk_end(Buffer* buffer, const Cell* end);

// How far a statement's walk over `code` may read: the end the block had
// when the statement began (cells added meanwhile wait for the next
// statement), or less where code run since cut the block short, so that
// no removed cell is evaluated.
[[gnu::always_inline]] inline const Cell* walk_end(const Cell& code, const Cell* end) {
    Buffer* buffer = memory::buffer_of(code.w2);
    if (end <= buffer->tail_cell() && end >= reinterpret_cast<const Cell*>(buffer->data()))
        [[likely]]
        return end;
    return moved_walk_end(buffer, end);
}

// Whether the argument at pos is a literal block taken where it stands in
// the code: no operator can follow it, and the form takes it as it is.
[[gnu::always_inline]] inline bool literal_block(const ControlTypes& types, const Cell* pos,
                                                 const Cell* tail) {
    return types.literal_blocks && pos < tail && cell::type_of(*pos) == TYPE_BLOCK &&
           (pos + 1 == tail || cell::type_of(pos[1]) != TYPE_WORD);
}

// Whether all the block arguments at pos (one or two) are literal blocks
// taken where they stand: the usual case, tested at once.
[[gnu::always_inline]] inline bool literal_branches(const ControlTypes& types, const Cell* pos,
                                                    const Cell* tail, uint32_t blocks) {
    if (!types.literal_blocks || tail - pos < blocks) return false;
    if (cell::type_of(pos[0]) != TYPE_BLOCK) return false;
    if (blocks == 2 && cell::type_of(pos[1]) != TYPE_BLOCK) return false;
    return pos + blocks == tail || cell::type_of(pos[blocks]) != TYPE_WORD;
}

// The value of a branch that is one value evaluating to itself or one
// variable (such as `[n]`), else null. Nothing in such a branch can fail,
// allocate or change the block, so it needs no evaluation of its own.
[[gnu::always_inline]] inline const Cell* lone_value(const Cell& branch) {
    Buffer* buffer = memory::buffer_of(branch.w2);
    const Cell* pos = buffer->head_cell() + branch.w1;
    if (pos + 1 != buffer->tail_cell()) return nullptr;
    return value_in_place(*pos);
}

// Runs the C++ code of a native, action or routine with the refinements
// row it is given (a routine has none). A pending exit raised in code that
// called back into Kiv crossed it as an exception and becomes a pending
// code again, as does an error under a try (runtime::resumes); another C++
// failure becomes a language error.
[[gnu::always_inline]] inline void run_native(const Cell& function, const int32_t* refinements) {
    try {
        switch (cell::type_of(function)) {
        case TYPE_NATIVE: natives::entries[function.w1](false, refinements); break;
        case TYPE_ACTION: dispatch::stack_entries[function.w1](refinements); break;
        default: routine::call(function, stack::state.base);
        }
    } catch (const runtime::Throw& t) {
        if (!runtime::resumes(t.code)) throw;
        runtime::record.pending = t.code;
    } catch (const std::exception&) {
        trap::raise_cxx_failure();
    }
}

// The same with every refinement unused.
[[gnu::always_inline]] inline void run_unrefined(const Cell& function) {
    run_native(function, unused_refinements.data());
}

// The n-th argument word (counted from 0) of a function's spec, for error
// messages.
Cell argument_word(const Cell& function, uint32_t n);

extern std::array<ControlTypes, natives::table_size + 1> control_type_sets;
// Reads a control form's type sets from its native's argument list.
[[gnu::noinline]] const ControlTypes& learn_control_types(Control form, const Cell& native);

inline const ControlTypes& control_types(Control form, const Cell& native) {
    const ControlTypes& entry = control_type_sets[native.w1];
    return entry.known ? entry : learn_control_types(form, native);
}
// Its argument list read as the call by `name` reads it (see argument_list).
const BuiltinShape* make_builtin_shape(const Cell function, uint32_t slot, const Cell& name);
// Calls an operator's function with both operands in place at `left`.
void call_in_place(const Cell& function, Cell* left, const Cell& name, bool keep);
// The same for an operator whose fast operation (`fast`) could not be
// computed in line: what it computes out of line on other values than
// numbers (two words compared) is left at `left`, as compute_fast leaves
// it, with no call.
void call_operator(const Cell& function, Cell* left, const Cell& name, bool keep, FastOp fast);
// Runs a function body under the tracing switch it asks for.
void eval_switched_body(const Cell& function, const Cell& body, const Cell& name);

// Raises the error of an issue naming the system before a block.
void refuse_system_issue(const Cell* pos, const Cell* tail);

// The value of a lit-word evaluated: its word, with the same binding.
[[gnu::always_inline]] inline Cell lit_word_value(const Cell& lit_word) {
    return Cell{TYPE_WORD, lit_word.w1, lit_word.w2, lit_word.w3};
}

// The value of an expression that is a get-word (its word's value, which
// may be unset), a lit-word (the word), a lit-path (the path) or an issue
// (itself; one naming the system before a block is refused). Raises as the
// walker's expression does. In line: the walker's expression knows the type.
[[gnu::always_inline]] inline Cell quoted_value(const Cell* pos, const Cell* tail) {
    Cell value = *pos;
    switch (cell::type_of(value)) {
    case TYPE_LIT_WORD: value = lit_word_value(value); break;
    case TYPE_GET_WORD: value = lookup(value); break;
    case TYPE_LIT_PATH:
        value.header = (value.header & ~cell::type_mask) | TYPE_PATH;
        value.w3 = 0;
        break;
    case TYPE_ISSUE: refuse_system_issue(pos, tail); break;
    default: break;
    }
    return value;
}

// The call of a function met in a path that the path's reader leaves to
// its caller: the function, the word that names the call and the element
// it was read at (the elements after it name its refinements).
struct PathCall {
    // Whether the caller makes the call of this function (untraced).
    bool (*takes)(const Cell& function, const Cell& name);
    Cell function;
    Cell name;
    uint32_t element;
    bool found;
};

// Pushes the value of a path or get-path as eval_path does, except that
// the call of a function met in it that `handoff` takes is not made: it is
// noted there (`found`), the position after the path given.
const Cell* read_path_value(const Cell& path, const Cell* pos, const Cell* tail, const Cell& code,
                            bool get, PathCall& handoff);

// Sets a set-path to the value on top of its frame as eval_path does,
// except that the call of a function met in it that `handoff` takes is not
// made: it is noted there (`found`).
void set_path_or_hand_off(const Cell& path, const Cell* pos, const Cell* tail, const Cell& code,
                          PathCall& handoff);

namespace in_place {
// Evaluates the set-word at pos in place when it can (see interpreter.cpp).
const Cell* set_word(const Cell* pos, const Cell* tail, bool keep);
} // namespace in_place

} // namespace kiv::interpreter::detail
