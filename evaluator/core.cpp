#include "evaluator/core.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/compound.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/unset.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/core_plan.h"
#include "evaluator/interpreter.h"
#include "evaluator/plans.h"
#include "evaluator/trace.h"
#include "evaluator/walker.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "runtime/hash.h"
#include "runtime/plan_store.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kiv::interpreter::core {

using namespace detail;

// What waits on the record stack. The kinds that walk a block come first.
enum class Rec : uint8_t {
    // A walk over a block whose expressions leave their values in slot 0
    // (a block evaluated for a call, a loop body).
    walk,
    // A function!'s call record once its body runs: the walk of the body,
    // its values in slot 0 of the body's frame.
    body,
    // A control form's record once it chose a branch: the walk of the
    // branch, its values in slot 0.
    branch,
    // A `try` walking its block in the activation that met it (see
    // try_walk): its values in slot 0 of the block's frame, above the try
    // frame; an error that lands on that frame ends it with the error.
    trying,
    // A walk that hands the value of each expression of its block, in
    // slot 0, to the native that walks it (`reduce`, `any`, `case` ...):
    // an activation's base, or, for `any`, `all` and `reduce` called by
    // the core, a walk of the running activation that hands values on
    // itself.
    // The kinds from here on begin their statements their own way.
    each,
    // A walk over a paren: each expression's value goes to one slot.
    paren,
    // A function! fetching its arguments (its body not yet walked).
    call,
    // A function!, native, action or routine fetching its arguments by
    // the entries of its argument list (of every kind): its own ones, then,
    // called through a path, those of each refinement the path names in
    // the path's order. A function! goes on as a call when its body starts.
    refined,
    // A function! called through a path whose plan names its refinements,
    // fetching their arguments (see planned_step); it goes on as a call when
    // its body starts, or as a refined record when its plan no longer holds.
    planned,
    // A native or action fetching its arguments.
    builtin,
    // A native or action called through a path whose plan names its
    // refinements, fetching an argument that is an expression (see
    // push_planned_native).
    planned_native,
    // `if`, `unless` or `either` fetching its condition (and its blocks).
    control,
    // A set-word waiting for the value it assigns.
    set_word,
    // A set-path waiting for the value it assigns.
    set_path,
    // The kinds from here on take a value with no operator after it.
    // An operator waiting for its right operand.
    op,
    // The call of a function met inside a path whose value is handed on as
    // it is: a literal argument's get-path, to the record below; a
    // set-path's, as the set-path's value.
    handed,
    // What waits for the call `run_call` makes, just above it (the function
    // in `code`, its name in `name`, the path naming its refinements in
    // `types`, from its element `index` on): its value ends the activation. `detail`: an evaluated
    // argument is the expression of one cell; `end`: the walk's end for any
    // other argument.
    applied,
};

// What a call through a path keeps of the refinement it fetches the
// arguments of.
struct Refining {
    // The refinements named so far, by their entry in the argument list
    // (modulo 64, as the walker counts them).
    uint64_t used;
    // The entry of the next argument in the list.
    uint32_t entry;
    // The frame slot of the refinement, then of its last argument fetched.
    uint16_t slot;
    // Whether the refinement is used (its arguments kept, else none).
    bool truth;
    // Whether the path's refinements are being read (else the evaluated
    // arguments before them are fetched).
    bool named;
};

struct alignas(128) Record {
    Rec kind;
    // control: the form; op: the fast operation; refined, and a call through
    // a path and its body: the path's type (a path, or a get-path calling a
    // function met inside it), which also marks the call of a planned path
    // fetching its own arguments (begin_planned_call; 0 for any other call);
    // each: a value waits to be handed on; handed: it ends a set-path's
    // frame.
    uint8_t detail;
    union {
        // call: its body runs traced, and the function's context points at
        // its frame (restored when the record goes, however it goes; a body
        // record always restores it).
        bool body_running;
        // refined, of a native or action: its row is kept aside, an offset
        // too far for the row's bytes (see wide_rows).
        bool wide_row;
        // body: the walk is of the branch that the control form making up
        // the whole body chose, whose frame stands above the function's
        // (see control_body): the walk's end ends the form first.
        bool in_form;
    };
    // call, body: the call is the one expression of a paren that has no
    // walk of its own (see paren), and counts as that paren under way.
    uint8_t in_paren;
    // The walks: the next cell, counted from the buffer's head; call,
    // builtin, control: the arguments fetched so far; refined: the number
    // of the argument it fetches; op of a function!: 1; handed of a
    // set-path: the cell the walk goes back to, after the set-path's value.
    uint32_t index;
    union {
        // call, builtin, control: the arguments to fetch; refined: the
        // path's length, once its refinements are read (a planned record,
        // and a planned native's: the entries of the list that the path
        // names, a bit per entry).
        uint32_t count;
        // The walks: the index of the running statement's first cell.
        uint32_t start;
    };
    // call, body: the function context's values word before the body ran
    // (a call of a planned path fetching its own arguments: plan_drops when
    // it began); refined: the path's element after the function (its first
    // refinement).
    uint32_t saved_values;
    // call, refined, builtin, control: the slot of the held function; op: the slot
    // of the left operand; paren: the slot its value goes to; each of any,
    // all or reduce: the native's slot (the argument stack never moves).
    Cell* held;
    // call, refined, body, op of a function!: its frame (nor does the frame
    // stack).
    stack::Frame* frame;
    // The innermost walk when the record was pushed (for a walk, the one
    // around it; null for the walk an activation starts with).
    Record* outer;
    // call, refined, op of a function!: the function's call shape (0 for
    // a list the core reads entry by entry); call, body through a path:
    // the path's node, which no shape is (no node id reaches the shape's
    // flag bits, which every call not through a path has: a call whose
    // list was read entry by entry, its tail pushed, holds `simple`); each
    // of any, all or reduce: its EachNative; planned native: the argument
    // of its plan it fetches.
    uint32_t shape;
    // The walks: the block's length when the running statement began;
    // refined: the next element of the path to read (a planned record, and
    // a planned native's: plan_drops when its plan last held; a call of a
    // planned path fetching its own arguments: the entries its path names).
    uint32_t end;
    // call, body: the function's context (a call of a planned path
    // fetching its own arguments: the path's node); refined: the path's
    // node (0 for a call not through a path).
    NodeId function_context;
    // refined, and a call through a path and its body: the path's index.
    uint32_t path_index;
    union {
        struct {
            // The walks: the block's buffer, pinned while the walk runs (the
            // walk goes on over it when the block's buffer is replaced; the
            // collector's marker of the records keeps what it holds).
            Buffer* buffer;
            // The walks: the block's plan (`no_plan` when it has none).
            BlockPlan* plan;
        };
        // refined, of a native or action: its refinements row, by the
        // refinement's number, the frame offset of its arguments (`unnamed`
        // when the path does not name it or names it false), unless it is
        // kept aside (`wide_row`).
        uint8_t row[16];
    };
    union {
        // builtin, op of a native: its BuiltinShape; control: its
        // ControlTypes; op of another function: null; each: its EachValue.
        const void* types;
        // refined, and a call through a path and its body: the path's
        // buffer, pinned until the call ends as the walker pins it (a
        // refined call not through a path pins the buffer of the walk it
        // was made from, so that its records are undone alike).
        Buffer* path_buffer;
    };
    union {
        // call, body: the running body to restore.
        Running outer_running;
        // refined: the refinement whose arguments it fetches.
        Refining refining;
    };
    // The walks: the block; the others: the function (the function of a
    // body or branch is held on the argument stack).
    Cell code;
    // The walk an activation starts with: the position when it began (a
    // loop's, for the errors of its own code); a paren or branch: not set;
    // the others: the naming word (a body's, of its call).
    Cell name;
};

namespace {

auto& rt = runtime::record;

static_assert(sizeof(Record) == 128, "records stay 128 bytes");

// The refinements of a native or action whose use a refined record keeps,
// and the row's mark of one unused. No native's or action's code reads
// more: the natives table registers at most ten refinements and the
// action slots at most eleven. A native or action made from a spec may
// declare more (an entry of no fixed arity takes any spec): the arguments
// of those past the row are fetched and checked as any others, and the
// code, written for its own refinements, never reads where they lie.
constexpr uint32_t row_size = sizeof(Record::row);
constexpr uint8_t unnamed = 0xFF;

// The rows of the refined records of natives and actions whose arguments
// lie further into the frame than a row's byte reaches (only a native or
// action made from a spec, for an entry of no fixed arity, has the
// `unnamed` argument list entries or more that it takes). A row is kept
// from the record's first such offset until the record goes, however it
// goes; it is made while its record is on top, so the rows follow the
// records' order: the last one is that of the innermost such record.
struct WideRow {
    int32_t offsets[row_size];
};
std::vector<WideRow> wide_rows;

// Whether a call or body record is of a call through a path: its shape
// holds the path's node.
inline bool from_path(const Record& r) {
    return !(r.shape & (shape::simple | shape::unused_tail));
}

// Whether the record walks a block (and so holds a buffer and a plan).
inline bool walks(const Record& r) {
    return r.kind <= Rec::paren;
}

// The record stack: one array that never moves, so records may be held by
// address while natives push records above them. Its first record is a
// sentinel that stands for none (a plain walk, so that no value waits
// for it as an operand); `top` is the last record pushed.
constexpr size_t capacity = record_capacity;
Record* records = nullptr;
Record* top = nullptr;
Record* records_end = nullptr;

[[gnu::always_inline]] inline Record* push_record(Rec kind, Record* outer) {
    Record* r = top + 1;
    if (r == records_end) [[unlikely]]
        stack::overflow();
    top = r;
    r->kind = kind;
    r->in_paren = 0;
    r->outer = outer;
    return r;
}

// Whether a block's buffer holds no cell at or after `index` (measured
// in cells, with no division by the buffer's unit).
[[gnu::always_inline]] inline bool empty_from(Buffer* buffer, uint32_t index) {
    return index >= uint32_t(buffer->tail_cell() - buffer->head_cell());
}

// Starts a walk over a non-empty block from its index, on the record `w`
// (pushed for it, or a call's or control form's record that goes on as
// the walk of its body or branch).
[[gnu::always_inline]] inline void start_walk(Record* w, const Cell& block, Buffer* buffer,
                                              BlockPlan* plan) {
    w->code = block;
    w->index = block.w1;
    w->buffer = buffer;
    buffer->pins++;
    w->plan = plan;
}
[[gnu::always_inline]] inline void start_walk(Record* w, const Cell& block, Buffer* buffer) {
    start_walk(w, block, buffer, take_plan(block.w2, buffer));
}

// Pushes the walk an activation starts with.
Record* push_base_walk(const Cell& block) {
    Record* w = push_record(Rec::walk, nullptr);
    std::memcpy(&w->name, &position, sizeof(Cell));
    start_walk(w, block, memory::buffer_of(block.w2));
    return w;
}

// Ends the walk of `w`, its record left in place.
[[gnu::always_inline]] inline void stop_walk(Record* w) {
    w->buffer->pins--;
}

// Whether the position is the innermost walk's running statement, kept
// there rather than in `position`: true while the core runs its own
// code, false while code it called out to runs (and outside the core).
// An error made meanwhile takes its near from `sync_near`.
bool position_in_walk = false;

// Writes the position of the walk's running statement to `at`. The
// statements of an each-walk are the native's, whose position its walk
// keeps.
[[gnu::always_inline]] inline void statement_position(const Record* w, Cell& at) {
    if (w->kind == Rec::each) [[unlikely]] {
        std::memcpy(&at, &w->name, sizeof(Cell));
        return;
    }
    std::memcpy(&at, &w->code, sizeof(Cell));
    at.w1 = w->start;
}
[[gnu::always_inline]] inline void write_position(const Record* w) {
    statement_position(w, position);
}

// Before the core calls out to code that may read or set the position
// (natives, operators, the walker): the position is the running
// statement's. The core takes it back when it refreshes its walk.
[[gnu::always_inline]] inline void call_out(const Record* w) {
    write_position(w);
    position_in_walk = false;
}

// Ends the walk on top of the records, and pops it.
[[gnu::always_inline]] inline void pop_walk(Record* w) {
    stop_walk(w);
    if (w->kind == Rec::paren) --stack::state.frameless_parens;
    --top;
}

// Leaves the body of the call `r`: the function's context points at the
// values it had before, and the running body is the caller's again.
[[gnu::always_inline]] inline void leave_body(Record* r) {
    context::cell_of(r->function_context).w2 = r->saved_values;
    running = r->outer_running;
}

// Ends the walk of a try's record, and error exits are as they were before
// the try.
[[gnu::always_inline]] inline void leave_try(Record* r) {
    stop_walk(r);
    rt.error_exits = r->detail;
}

// Pops the records down to `floor`, undoing what each holds, as the C++
// levels of the walker do when an exit or an error passes them.
void unwind_records(const Record* floor) {
    while (top > floor) {
        Record* r = top;
        switch (r->kind) {
        case Rec::walk:
        case Rec::each:
        case Rec::paren: pop_walk(r); continue;
        case Rec::body:
            stop_walk(r);
            leave_body(r);
            if (from_path(*r)) r->path_buffer->pins--;
            stack::state.frameless_parens -= r->in_paren;
            break;
        case Rec::branch: stop_walk(r); break;
        case Rec::trying: leave_try(r); break;
        case Rec::call:
            if (r->body_running) leave_body(r);
            if (from_path(*r)) r->path_buffer->pins--;
            stack::state.frameless_parens -= r->in_paren;
            break;
        case Rec::refined:
            if (r->wide_row) wide_rows.pop_back();
            r->path_buffer->pins--;
            break;
        case Rec::planned:
            r->path_buffer->pins--;
            stack::state.frameless_parens -= r->in_paren;
            break;
        case Rec::planned_native: r->path_buffer->pins--; break;
        default: break;
        }
        --top;
    }
}

// Whether a walk, the core's or the walker's, still pins a buffer that an
// expansion replaced (its node taken away).
bool walks_abandoned_buffer() {
    for (Record* r = records + 1; r <= top; ++r)
        if (walks(*r) && !r->buffer->node) return true;
    return std::any_of(memory::pinned.begin(), memory::pinned.end(),
                       [](const Buffer* b) { return !b->node; });
}

// After an expansion replaced a buffer that walks pinned: moves the walk
// to the buffer that now holds its block, when its was replaced, so that
// its next statement reads the block as it now is, at the same index,
// whatever room the block had. Returns the head of the walk's buffer.
[[gnu::noinline]] const Cell* follow_block(Record* w) {
    Buffer* now = memory::buffer_of(w->code.w2);
    if (now != w->buffer) {
        w->buffer->pins--;
        now->pins++;
        w->buffer = now;
        w->plan = take_plan(w->code.w2, now);
    }
    settle_replaced();
    return now->head_cell();
}

// Takes the block's plan as it now is, or none when its buffer was
// replaced (the running statement goes on over the old one, as the
// walker's does).
[[gnu::noinline]] void replan(Record* w) {
    NodeId node = w->code.w2;
    Buffer* now = memory::buffer_of(node);
    BlockPlan* found = now == w->buffer ? kept_plan(node) : nullptr;
    if (found == w->plan) return;
    w->plan = now == w->buffer ? take_plan(node, now) : &no_plan;
}

// The cells of the walk's buffer (from `head`) that its running statement
// may read: no further than the block's length when the statement began,
// or less where code cut the block short since (as the walker's
// walk_end), also when an expansion replaced the buffer the statement
// goes on over: cells appended meanwhile wait for the next statement.
[[gnu::always_inline]] inline uint32_t statement_length(const Record* w, const Cell* head) {
    uint32_t length = std::min(w->end, uint32_t(w->buffer->tail_cell() - head));
    if (memory::pinned_replaced) [[unlikely]]
        length = std::min(length, memory::buffer_of(w->code.w2)->length());
    return length;
}

// Code may have run, which may have changed the block: a plan the store
// dropped meanwhile (or, in plan verify mode, any plan, so that the store
// checks it) is taken anew, and the walk's cells are read again, as far
// as statement_length says.
[[gnu::always_inline]] inline void refresh(Record* w, const Cell*& head, uint32_t& length) {
    position_in_walk = true;
    // A plan not dropped is the block's as it is (a replaced buffer is a
    // change that drops it); a walk with no plan goes on without one.
    if (w->plan->recheck) [[unlikely]]
        replan(w);
    head = w->buffer->head_cell();
    length = statement_length(w, head);
}

// `any`, `all` and `reduce` called by the core walk their block in the
// running activation, as an each-walk (not its base) that hands each value
// on itself: the native's frame holds its block argument and, above it, its
// value so far (reduce's new block; any's and all's value, none until a
// value is taken), then a frame named <body> where the expressions leave
// their values, as the natives' own walk has. The record's `held` is the
// native's slot, its `shape` the EachNative.

void reduce_leading_values(Record* w);

// Begins the walk of the native held at `held` (its one argument a block)
// from the walk `w`; null, with the native's value in its slot 0, when the
// block is empty from its index.
[[gnu::noinline]] Record* begin_native_walk(Record* w, Cell* held, EachNative kind) {
    Cell block = held[1];
    Cell* kept = stack::push(none::value);
    if (kind == EachNative::reduce) {
        block::clip_head(block);
        block::make_at(*kept, block::rs_length(block));
    }
    Buffer* buffer = memory::buffer_of(block.w2);
    if (empty_from(buffer, block.w1)) {
        stack::keep_last(*kept);
        return nullptr;
    }
    // The frame first: a push that overflows throws with no record pushed,
    // and the record's walk starts as soon as it is pushed, so that records
    // unwound meanwhile are whole.
    stack::mark_native(words::word<"<body>">());
    Record* each = push_record(Rec::each, w);
    start_walk(each, block, buffer);
    statement_position(w, each->name);
    each->detail = false;
    each->shape = uint32_t(kind);
    each->held = held;
    if (kind == EachNative::reduce) reduce_leading_values(each);
    return each;
}

// Hands the value in slot 0 to the native of the walk `w` (see above):
// whether the walk goes on.
[[gnu::always_inline]] inline bool take_native_value(const Record& w) {
    const Cell& value = *stack::state.base;
    Cell& kept = w.held[2];
    switch (EachNative(w.shape)) {
    case EachNative::any:
        if (logic::counts_false(value)) return true;
        kept = value;
        return false;
    case EachNative::all:
        if (logic::counts_false(value)) {
            kept = none::value;
            return false;
        }
        kept = value;
        return true;
    default: {
        Cell v = value;
        cell::clear_bit_30(v); // the new-line flags of the source are not copied
        block::append_value(kept, v);
        return true;
    }
    }
}

// Tracing was switched on by a value handed to the walk `w`'s native: the
// walker evaluates the rest of the block, from the walk's index, and hands
// its values on the same way.
[[gnu::noinline]] void walk_on_traced(Record* w) {
    call_out(w);
    EachValue each{[](void* walk, uint32_t next) {
                       return take_native_value(*static_cast<Record*>(walk)) ? next : no_more;
                   },
                   w, no_more};
    Cell rest = w->code;
    rest.w1 = w->index;
    eval_each(rest, each);
}

// Starts a call named by `name`: the machine stack checked (where a halt
// asked for is raised), the function held on the stack where its value
// goes, and its frame marked. Gives the held slot.
[[gnu::always_inline]] inline Cell* begin_frame(Rec kind, const Cell& function, const Cell& name) {
    stack::check_machine();
    Cell* held = stack::push(function);
    if (kind == Rec::call)
        stack::mark_interp_func(name, function.w1);
    else
        stack::mark_interp_native(name);
    return held;
}

// Pushes the record of a call whose frame is begun, `fetched` arguments
// fetched.
[[gnu::always_inline]] inline Record* push_call(Rec kind, const Cell& function, const Cell& name,
                                                Cell* held, uint32_t fetched, Record* w) {
    Record* r = push_record(kind, w);
    r->body_running = false;
    r->detail = 0;
    r->code = function;
    r->name = name;
    r->held = held;
    r->index = fetched;
    return r;
}

// Pushes the record of a native's call, its frame begun, `fetched` of the
// arguments of its shape fetched.
[[gnu::always_inline]] inline Record* push_builtin(const Cell& function, const Cell& name,
                                                   Cell* held, uint32_t fetched, Record* w,
                                                   const BuiltinShape* shape) {
    Record* r = push_call(Rec::builtin, function, name, held, fetched, w);
    r->types = shape;
    r->count = shape->count;
    return r;
}

// Starts a call and pushes its record (see above).
[[gnu::always_inline]] inline Record* begin_call(Rec kind, const Cell& function, const Cell& name,
                                                 Record* w) {
    Cell* held = begin_frame(kind, function, name);
    return push_call(kind, function, name, held, 0, w);
}

// The call shape of an operator's function that the core calls itself when
// it has no fast operation (or no operand in the block): a native or
// action of two evaluated arguments; else null.
[[gnu::noinline]] const BuiltinShape* operator_shape(const Cell& function, const Cell& name) {
    uint32_t type = cell::type_of(function);
    if (type != TYPE_NATIVE && type != TYPE_ACTION) return nullptr;
    uint32_t number = builtin_slot(function);
    const BuiltinShape* shape = &builtin_shapes[number];
    if (shape->spec != function.w2) shape = make_builtin_shape(function, number, name);
    return shape && shape->count == 2 && !shape->unevaluated ? shape : nullptr;
}

// The trampoline of native and action calls.
[[gnu::noinline]] void call_native(const Cell& function) {
    run_unrefined(function);
}

// Resolves the word at the walk's cell in operator position, with no
// good entry: whether it names an operator, its function unwrapped and its
// fast operation; decodes the entry when the word can be planned.
[[gnu::noinline]] bool resolve_operator(Entry* entry, const Cell& word, Cell& function,
                                        FastOp& fast) {
    const Cell* value = word.w1 ? word_value(word) : nullptr;
    bool op = value && cell::type_of(*value) == TYPE_OP;
    function = Cell{};
    fast = FastOp::none;
    if (op) {
        function = *value;
        function.header = (value->header >> 16) & 0xFF;
        fast = fast_op_of(function);
    }
    if (entry && plans::plannable(word))
        entry->take(op ? Role::operator_ : Role::no_operator, function, uint8_t(fast));
    return op;
}

// Whether an entry decoded in this epoch says that its word is no operator:
// the word was found to be none, to call a function, a native or a
// control form, or to be a variable (the same cell is met in both roles
// when it begins the statement after a value, `append b i clear b`; a
// variable's slot takes no operator without moving the epoch).
[[gnu::always_inline]] inline bool says_no_operator(const Entry& entry) {
    return entry.epoch == binding::epoch &&
           (entry.role == Role::no_operator ||
            (entry.role >= Role::call_function && entry.role <= Role::variable));
}

// Whether the word is one of the running body's own (never decoded: see
// variable_at) whose value in the frame is no operator, looked at now, as
// the walker looks at it where an operator may stand.
[[gnu::always_inline]] inline bool local_no_operator(const Cell& word) {
    return word.w1 == running.context && word.w1 && int32_t(word.w3) >= 0 &&
           cell::type_of(running.values[word.w3]) != TYPE_OP;
}

// Whether the word, where an operator may stand, is known to be none: its
// entry says so, or it is a word of the running body holding none.
[[gnu::always_inline]] inline bool no_operator_word(const Entry* entry, const Cell& word) {
    return (entry && says_no_operator(*entry)) || local_no_operator(word);
}

// Ends the process when the slot a variable's or set-word's entry names is
// not the one its word is bound to (plan verify mode): the entry outlived
// a change of binding that should have moved the epoch.
[[gnu::noinline]] void check_planned_slot(const Cell* planned, const Cell& word) {
    const Cell* bound = word_value(word);
    if (planned == bound) return;
    std::fprintf(stderr, "kiv: a plan entry names slot %p of a word bound to slot %p\n",
                 static_cast<const void*>(planned), static_cast<const void*>(bound));
    runtime::quit_with_error(runtime::fatal::assertion_failed, runtime::caller_address());
}

// The slot of a variable or set-word entry: slot `w3` of the values node
// `w1` of its value, checked against the word's binding in plan verify
// mode.
[[gnu::always_inline]] inline Cell* planned_slot(const Entry& entry, const Cell& word) {
    Cell* slot = context::values_slot(entry.value.w1, entry.value.w3);
    if (plan_store::verifying) [[unlikely]]
        check_planned_slot(slot, word);
    return slot;
}

// The value of a variable's or set-word's entry that names the word's slot
// (read back by planned_slot), for a word of a context whose values are
// not on the stack.
inline Cell slot_of(const Cell& word) {
    return Cell{TYPE_NONE, context::cell_of(word.w1).w2, 0, word.w3};
}

// Decodes the entry of a word read as a variable, when its context's
// values are not on the stack (see Role::variable).
[[gnu::noinline]] void take_variable(Entry* entry, const Cell& word) {
    if (plans::plannable(word)) entry->take(Role::variable, slot_of(word));
}

const Cell* planned_field_operand(const Entry* entry, const Cell& path);

// The item of the block that an integer picks as the block's path reading
// picks it; null past either end.
[[gnu::always_inline]] inline const Cell* picked_item(const Cell& block, const Cell& index) {
    Buffer* buffer = memory::buffer_of(block.w2);
    auto n = int32_t(index.w2);
    int64_t at = int64_t(int32_t(block.w1)) + (n > 0 ? n - 1 : n);
    if (n == 0 || at < 0 || at >= buffer->tail_cell() - buffer->head_cell()) return nullptr;
    return buffer->head_cell() + at;
}

// The value of a path taken where it stands, which can neither fail nor
// run code: a word holding a block and an integer (`t/1`), the item the
// block's path reading picks (see picked_item; none past either end) when
// it is one a variable yields (a function picked so would be called);
// null for any other path or value, which the path's evaluation reads.
[[gnu::noinline]] const Cell* block_path_operand(const Cell& path) {
    if (cell::type_of(path) != TYPE_PATH) return nullptr;
    Buffer* buffer = memory::buffer_of(path.w2);
    const Cell* elements = buffer->head_cell() + path.w1;
    if (buffer->tail_cell() - elements != 2 || cell::type_of(elements[1]) != TYPE_INTEGER)
        return nullptr;
    const Cell* series = plain_word_value(elements[0]);
    if (!series || cell::type_of(*series) != TYPE_BLOCK) return nullptr;
    const Cell* item = picked_item(*series, elements[1]);
    if (!item) return &none::value;
    return word_yields[cell::type_of(*item)] ? item : nullptr;
}

// The value of a word that plain_word_value gives, for a word with no
// variable entry good now: its entry (if any) decoded. An object path
// whose entry knows its field gives the field's value (see
// planned_field_operand), a path picking from a block its value (see
// block_path_operand); any other cell, none.
[[gnu::noinline]] const Cell* unplanned_variable(Entry* entry, const Cell& word) {
    if (cell::type_of(word) != TYPE_WORD) {
        if (cell::type_of(word) != TYPE_PATH) return nullptr;
        const Cell* field = planned_field_operand(entry, word);
        return field ? field : block_path_operand(word);
    }
    const Cell* value = plain_word_value(word);
    if (value && entry) take_variable(entry, word);
    return value;
}

// The value of the word at cell `k` when evaluating it just yields that
// value (as plain_word_value), read through the cell's variable entry;
// the entry is decoded here the first time.
[[gnu::always_inline]] inline const Cell* variable_at(BlockPlan* plan, const Cell* head,
                                                      uint32_t k) {
    const Cell& word = head[k];
    // A word of the running body is read through `running`: never decoded.
    if (word.w1 == running.context) return plain_word_value(word);
    Entry* entry = entry_at(plan, k);
    if (entry && entry->good(Role::variable)) [[likely]] {
        const Cell* value = planned_slot(*entry, word);
        return word_yields[cell::type_of(*value)] ? value : nullptr;
    }
    return unplanned_variable(entry, word);
}

// Whether the plan knows the word at `index` to call a function, a native
// or a control form: an expression starting there is no chain computed in
// line.
[[gnu::always_inline]] inline bool starts_call(BlockPlan* plan, uint32_t index) {
    const Entry* entry = entry_at(plan, index);
    return entry && entry->epoch == binding::epoch && entry->role >= Role::call_function &&
           entry->role <= Role::builtin;
}

// The `shape` of a builtin entry holds the native's slot (see
// builtin_slot) above its lowest bit, so that a call through the entry
// finds the native's shape with no look at its type. The lowest bit, at a
// block's first cell, notes the block found not to be one call that
// lone_native_call makes (its arguments are not all taken where they
// stand): the block is walked at once while the entry lasts. A note made
// wrong since costs time only.
constexpr uint32_t not_lone_call = 1;

[[gnu::always_inline]] inline uint32_t entry_slot(const Entry& entry) {
    return entry.shape >> 1;
}

[[gnu::always_inline]] inline bool operator_at(Record* w, const Cell& word, Cell& function,
                                               FastOp& fast) {
    Entry* entry = entry_at(w->plan, w->index);
    if (entry) {
        if (entry->good(Role::operator_)) {
            function = entry->value;
            fast = FastOp(entry->fast);
            return true;
        }
    }
    if (no_operator_word(entry, word)) return false;
    return resolve_operator(entry, word, function, fast);
}

// Whether the walk's cell is a word known not to be an operator (see
// no_operator_word), so that the value before it is a whole expression.
[[gnu::always_inline]] inline bool known_no_operator(const Record* w) {
    const Entry* entry = entry_at(w->plan, w->index);
    if (entry && says_no_operator(*entry)) [[likely]]
        return true;
    return local_no_operator(w->buffer->head_cell()[w->index]);
}

// Computes `left op operand` where the cell at `at` is an operator with a
// fast operation and the one after it a value or a variable, into
// `result`; false when the cells are anything else or the operation is
// not a fast one.
[[gnu::always_inline]] inline bool fused_result(BlockPlan* plan, const Cell* head, uint32_t length,
                                                uint32_t at, const Cell& left, Cell& result) {
    Entry* next = entry_at(plan, at);
    if (!next || !next->good(Role::operator_) || !next->fast || at + 1 >= length) return false;
    const Cell* operand = value_in_place(head[at + 1]);
    return operand && compute_fast(FastOp(next->fast), left, *operand, result);
}

// Whether the expression whose value was just pushed ends at the walk's
// cell: the block ends there, or the cell is no word, or a word known not
// to be an operator.
[[gnu::always_inline]] inline bool ends_here(const Record* w, const Cell* head, uint32_t length) {
    return w->index >= length || cell::type_of(head[w->index]) != TYPE_WORD || known_no_operator(w);
}

// How the expression goes on after an operand pushed by push_operand.
enum class AfterOperand {
    // It ends there (see ends_here).
    ends,
    // The word at the walk's cell is an operator: its function and fast
    // operation given.
    operator_,
    // The word at the walk's cell is an operator with a fast operation
    // whose right operand, the next cell, is an expression (no value or
    // variable, looked up once already; a lit-word is taken where it
    // stands by the operator): its function and fast operation given.
    operand_expression,
    // The word at the walk's cell may be an operator.
    open,
};

// Pushes the value `left` of the variable the walk just passed, or, where
// an operator with a fast operation and a value or a variable follow it,
// `left op operand` computed at once (the walk moved past the two); tells
// how the expression goes on. The word after the variable is looked up
// once for all of it.
[[gnu::always_inline]] inline AfterOperand push_operand(Record* w, const Cell* head,
                                                        uint32_t length, const Cell& left,
                                                        Cell& function, FastOp& fast) {
    uint32_t at = w->index;
    if (at >= length || cell::type_of(head[at]) != TYPE_WORD) {
        stack::push(left);
        return AfterOperand::ends;
    }
    const Entry* next = entry_at(w->plan, at);
    if (next && next->good(Role::operator_)) {
        Cell result;
        bool tried = next->fast && at + 1 < length;
        const Cell* operand = tried ? value_in_place(head[at + 1]) : nullptr;
        if (!operand || !compute_fast(FastOp(next->fast), left, *operand, result)) {
            stack::push(left);
            function = next->value;
            fast = FastOp(next->fast);
            return tried && !operand && cell::type_of(head[at + 1]) != TYPE_LIT_WORD
                       ? AfterOperand::operand_expression
                       : AfterOperand::operator_;
        }
        stack::push(result);
        w->index = at + 2;
        return ends_here(w, head, length) ? AfterOperand::ends : AfterOperand::open;
    }
    stack::push(left);
    return no_operator_word(next, head[at]) ? AfterOperand::ends : AfterOperand::open;
}

// The types of the values that are operands as they stand: those that
// evaluate to themselves, but unset!.
constexpr auto self_operand_types = [] {
    auto types = inert_types;
    types[TYPE_UNSET] = false;
    return types;
}();

// The value of an operand taken where it stands: a value that evaluates
// to itself or a variable; null for anything else (unset! included). A
// word is tried first: most operands are variables.
[[gnu::always_inline]] inline const Cell* operand_in_place(const Cell& cell) {
    if (cell::type_of(cell) == TYPE_WORD) return plain_word_value(cell);
    return self_operand_types[cell::type_of(cell)] ? &cell : nullptr;
}

// The value of the operand at cell `k` taken where it stands, as
// operand_in_place gives it, a variable read through its plan entry; or
// the field an object path reads where its entry knows the field (see
// planned_field_operand).
[[gnu::always_inline]] inline const Cell* planned_operand(BlockPlan* plan, const Cell* head,
                                                          uint32_t k) {
    if (inert(head[k])) return cell::type_of(head[k]) != TYPE_UNSET ? head + k : nullptr;
    // variable_at gives no unset value.
    return variable_at(plan, head, k);
}

// Chains of fast operations computed where they stand: values, variables
// and parens of such chains, joined by operators that have a fast
// operation (`n + 1`, `i * j % 7`, `s + (i * j % 7)`). Nothing in a chain
// can fail, call or change a block, so a chain that cannot be computed so
// (an operand of another kind, unset or holding a function, an operation
// that is not fast on its operands) leaves nothing behind and is
// evaluated as any other code.

// How deep parens nest in a chain computed in place.
constexpr uint32_t chain_depth = 4;

bool paren_chain(const Cell& paren, Cell& out, uint32_t depth);

// The value of an operand of a chain into `out`, a variable read through
// its context; false where it is none.
[[gnu::always_inline]] inline bool lone_operand(const Cell& cell, Cell& out, uint32_t depth) {
    if (cell::type_of(cell) == TYPE_PAREN) return paren_chain(cell, out, depth);
    const Cell* operand = operand_in_place(cell);
    if (!operand) return false;
    out = *operand;
    return true;
}

// The value of the operand at cell `k` of a chain into `out`, a variable
// read through its plan entry; false where it is none.
[[gnu::always_inline]] inline bool chain_operand(BlockPlan* plan, const Cell* head, uint32_t k,
                                                 Cell& out, uint32_t depth) {
    if (cell::type_of(head[k]) == TYPE_PAREN) return paren_chain(head[k], out, depth);
    const Cell* operand = planned_operand(plan, head, k);
    if (!operand) return false;
    out = *operand;
    return true;
}

// Goes on with the chain whose value so far is `result` at `k`, the cell
// after an operand: gives the index after the chain (the end, a cell that
// is no word, or a word that is no operator), or 0 where it cannot be
// computed in place. A word met for the first time after an operand has
// its entry decoded here.
[[gnu::always_inline]] inline uint32_t chain_from(BlockPlan* plan, const Cell* head, uint32_t k,
                                                  uint32_t end, Cell& result, uint32_t depth) {
    while (k < end && cell::type_of(head[k]) == TYPE_WORD) {
        Entry* entry = entry_at(plan, k);
        FastOp fast;
        if (entry && entry->good(Role::operator_)) [[likely]] {
            fast = FastOp(entry->fast);
        } else if (no_operator_word(entry, head[k])) {
            break;
        } else {
            Cell function;
            if (!resolve_operator(entry, head[k], function, fast)) break;
        }
        Cell right;
        if (fast == FastOp::none || k + 1 >= end ||
            !chain_operand(plan, head, k + 1, right, depth) ||
            !compute_fast(fast, result, right, result))
            return 0;
        k += 2;
    }
    return k;
}

// Computes the chain that starts at `at` into `result` (see chain_from).
[[gnu::always_inline]] inline uint32_t chain_in_place(BlockPlan* plan, const Cell* head,
                                                      uint32_t at, uint32_t end, Cell& result,
                                                      uint32_t depth) {
    if (at >= end || !chain_operand(plan, head, at, result, depth)) return 0;
    return chain_from(plan, head, at + 1, end, result, depth);
}

// Takes the leading values of reduce's walk `w`, just begun, where they
// stand: each expression that is a value, a variable or a chain of fast
// operations on such (see chain_in_place) goes into the native's new block
// as the walk would hand it, with no statement of its own; nothing there
// can fail or run code. The walk goes on from the first other expression
// (a paren is left to it at once: most are calls), or ends there.
void reduce_leading_values(Record* w) {
    // A block that begins with a call is left to the walk at once.
    if (starts_call(w->plan, w->index)) return;
    const Cell* head = w->buffer->head_cell();
    auto length = uint32_t(w->buffer->tail_cell() - head);
    while (w->index < length && cell::type_of(head[w->index]) != TYPE_PAREN) {
        Cell value;
        uint32_t next = chain_in_place(w->plan, head, w->index, length, value, 1);
        if (!next) return;
        cell::clear_bit_30(value); // the new-line flags of the source are not copied
        block::append_value(w->held[2], value);
        w->index = next;
    }
}

// Whether the chain from `at` to `end`, just computed in place, is one
// that flat_chain computes: no paren in it, its variables words of the
// running body or read through their entries, and its operators decoded
// with fast operations. `context` gets the running body's context when a
// word is of it, else 0.
[[gnu::noinline]] bool flat_chain_q(BlockPlan* plan, const Cell* cells, uint32_t at, uint32_t end,
                                    NodeId& context) {
    if (end > plan->length) return false;
    context = 0;
    for (uint32_t k = at; k < end; k += 2) {
        const Cell& cell = cells[k];
        if (cell::type_of(cell) == TYPE_WORD) {
            if (running.context && cell.w1 == running.context)
                context = running.context;
            else if (!plan->entries[k].good(Role::variable))
                return false;
        } else if (!inert(cell)) {
            return false;
        }
        if (k + 1 < end &&
            !(plan->entries[k + 1].good(Role::operator_) && plan->entries[k + 1].fast))
            return false;
    }
    return true;
}

// The operand at cell `k` of a flat chain: the value there, the running
// body's slot of a word of it (`Locals`: the chain has such words), or the
// variable's slot its entry names.
template <bool Locals>
[[gnu::always_inline]] inline const Cell& flat_operand(BlockPlan* plan, const Cell* cells,
                                                       uint32_t k) {
    const Cell& cell = cells[k];
    if (cell::type_of(cell) != TYPE_WORD) return cell;
    if (Locals && cell.w1 == running.context) return running.values[cell.w3];
    return *planned_slot(plan->entries[k], cell);
}

template <bool Locals>
[[gnu::always_inline]] inline bool flat_chain_of(BlockPlan* plan, const Cell* cells, uint32_t at,
                                                 uint32_t end, Cell& out) {
    out = flat_operand<Locals>(plan, cells, at);
    for (uint32_t k = at + 1; k < end; k += 2)
        if (!compute_fast(FastOp(plan->entries[k].fast), out,
                          flat_operand<Locals>(plan, cells, k + 1), out))
            return false;
    return true;
}

// The value of a flat chain (see BlockPlan::chain_epoch) into `out`; false
// where an operation is not fast on its operands (an operand unset, or a
// function, is none), or where the chain reads the words of a body that is
// not the one running: the chain is then evaluated as any other code.
[[gnu::always_inline]] inline bool flat_chain(BlockPlan* plan, const Cell* cells, uint32_t at,
                                              uint32_t end, Cell& out) {
    if (!plan->chain_context) [[likely]]
        return flat_chain_of<false>(plan, cells, at, end, out);
    return plan->chain_context == running.context && flat_chain_of<true>(plan, cells, at, end, out);
}

// Whether the chain from `at` could not be computed in place twice in a row
// in this epoch (see BlockPlan::failures).
[[gnu::always_inline]] inline bool chain_fails(const BlockPlan* plan, uint32_t at) {
    return plan->failures >= 2 && plan->failed_start == at && plan->failed_epoch == binding::epoch;
}

// Counts an attempt that could not compute the chain from `at` in place.
[[gnu::noinline]] void note_chain_failure(BlockPlan* plan, uint32_t at) {
    if (plan->failed_start != at || plan->failed_epoch != binding::epoch) {
        plan->failed_start = at;
        plan->failed_epoch = binding::epoch;
        plan->failures = 0;
    }
    ++plan->failures;
}

// Whether the plan notes the chain from `at` to `end` as flat, now.
[[gnu::always_inline]] inline bool flat_at(const BlockPlan* plan, uint32_t at, uint32_t end) {
    return plan->chain_epoch == binding::epoch && plan->chain_start == at && plan->chain_end == end;
}

// The value of the chain of a paren's or branch's cells from `at` to the
// block's end `end` into `out`, computed on the block's plan: a flat chain
// noted in the plan the first time it is computed, and then computed as
// such.
[[gnu::always_inline]] inline bool planned_chain(BlockPlan* plan, const Cell* cells, uint32_t at,
                                                 uint32_t end, Cell& out, uint32_t depth) {
    if (flat_at(plan, at, end)) return flat_chain(plan, cells, at, end, out);
    if (plan == &no_plan || chain_fails(plan, at)) return false;
    if (chain_in_place(plan, cells, at, end, out, depth) != end) {
        note_chain_failure(plan, at);
        return false;
    }
    if (plan->failed_start == at) plan->failures = 0;
    if (NodeId context; flat_chain_q(plan, cells, at, end, context)) {
        plan->chain_epoch = binding::epoch;
        plan->chain_start = at;
        plan->chain_end = end;
        plan->chain_context = context;
    }
    return true;
}

// The value of a paren of several cells that are a chain, computed on its
// own plan (made the second time the paren is met, its entries decoded by
// its walks and its chains; see planned_chain).
[[gnu::noinline]] bool unflat_paren_chain(const Cell& paren, Buffer* buffer, uint32_t end,
                                          Cell& out, uint32_t depth) {
    return planned_chain(take_plan(paren.w2, buffer), buffer->head_cell(), paren.w1, end, out,
                         depth + 1);
}

// The value of a paren whose cells are a chain: a paren of one cell, which
// takes no plan, its operand; a flat chain its plan notes, computed first,
// in a function of its own that keeps few registers; else as
// unflat_paren_chain gives it.
[[gnu::noinline]] bool paren_chain(const Cell& paren, Cell& out, uint32_t depth) {
    if (depth >= chain_depth) return false;
    Buffer* buffer = memory::buffer_of(paren.w2);
    const Cell* cells = buffer->head_cell();
    uint32_t end = uint32_t(buffer->tail_cell() - cells);
    if (paren.w1 >= end) return false;
    if (paren.w1 + 1 == end) return lone_operand(cells[paren.w1], out, depth + 1);
    if (!plan_store::verifying)
        if (BlockPlan* plan = stored_plan(paren.w2); plan && flat_at(plan, paren.w1, end))
            return flat_chain(plan, cells, paren.w1, end, out);
    return unflat_paren_chain(paren, buffer, end, out, depth);
}

// Whether the cell can be an operand taken where it stands (a value that
// evaluates to itself, or a word that may hold one).
[[gnu::always_inline]] inline bool operand_cell(const Cell& cell) {
    return inert(cell) || cell::type_of(cell) == TYPE_WORD;
}

// The value into `out` of the chain that a block's cells are from `at` to
// its end `end`, computed where it stands (its first operand a value or a
// word, which the caller checked): on the block's plan `plan`, whose entry
// knows its first operator, and as a flat chain once the plan notes it so;
// false where the block is to be walked.
[[gnu::always_inline]] inline bool chain_on_plan(BlockPlan* plan, const Cell* cells, uint32_t at,
                                                 uint32_t end, Cell& out) {
    if (flat_at(plan, at, end)) return flat_chain(plan, cells, at, end, out);
    const Entry* op = entry_at(plan, at + 1);
    return op && op->good(Role::operator_) && op->fast &&
           planned_chain(plan, cells, at, end, out, 1);
}

// The same for the block `node`, on its plan kept now.
[[gnu::always_inline]] inline bool block_chain(NodeId node, const Cell* cells, uint32_t at,
                                               uint32_t end, Cell& out) {
    BlockPlan* plan = kept_plan_of(node);
    return plan && chain_on_plan(plan, cells, at, end, out);
}

bool assign_branch(const Cell& branch, const Cell* cells, uint32_t end, Cell& out);

// Whether the cells of a block from `at` to its end `end`, at least three,
// may be one control form with literal branches (see control_in_place).
[[gnu::always_inline]] inline bool may_be_control(const Cell* cells, uint32_t at, uint32_t end) {
    return cell::type_of(cells[at]) == TYPE_WORD && cell::type_of(cells[end - 1]) == TYPE_BLOCK;
}

bool branch_control_in_place(const Cell& branch, const Cell* cells, uint32_t end, Cell& out,
                             uint32_t depth);

// The value of a branch taken where it stands into `out`: one value or one
// variable, a chain (`[x * k]`, see block_chain) whose first operand is no
// paren, such a value assigned (see assign_branch), or one control form
// whose condition and chosen branch are so taken (see control_in_place);
// false where the branch is to be walked. `buffer` gets the branch's
// buffer; `depth`: how deep the branch lies in such control forms.
[[gnu::always_inline]] inline bool branch_in_place(const Cell& branch, Buffer*& buffer, Cell& out,
                                                   uint32_t depth = 0) {
    buffer = memory::buffer_of(branch.w2);
    const Cell* cells = buffer->head_cell();
    uint32_t end = uint32_t(buffer->tail_cell() - cells);
    if (branch.w1 + 1 == end) {
        const Cell* lone = operand_in_place(cells[branch.w1]);
        if (lone) out = *lone;
        return lone;
    }
    // A chain's first operand taken where it stands: a value or a word.
    if (cell::type_of(cells[branch.w1]) == TYPE_SET_WORD)
        return assign_branch(branch, cells, end, out);
    if (branch.w1 + 3 > end || !operand_cell(cells[branch.w1])) return false;
    if (may_be_control(cells, branch.w1, end))
        return branch_control_in_place(branch, cells, end, out, depth);
    return block_chain(branch.w2, cells, branch.w1, end, out);
}

// Stores in line the value of the set-word or set-path at the walk's cell
// when what follows it is a chain computed in place and `store` takes the
// value (a word of a plain context, a field the plan knows). The value
// pushed and the walk moved past the expression; false (nothing done, the
// walk unmoved) for anything else.
template <class Store>
[[gnu::always_inline]] inline bool store_in_line(Record* w, const Cell* head, uint32_t length,
                                                 Store store) {
    Cell value;
    uint32_t next = chain_in_place(w->plan, head, w->index + 1, length, value, 0);
    if (!next || !store(value)) return false;
    stack::push(value);
    w->index = next;
    return true;
}

// Whether the cell can be an operand of a set-word's entry: an operand
// taken where it stands, a paren of a chain, or an object path whose
// entry may know its field.
inline bool assign_operand_cell(const Cell& cell) {
    uint32_t type = cell::type_of(cell);
    return operand_cell(cell) || type == TYPE_PAREN || type == TYPE_PATH;
}

// The value of the operand at cell `k` of a set-word's entry, as its
// chain computes it (a paren's into `computed`), a variable read through
// its entry; null where it is none taken in place.
[[gnu::always_inline]] inline const Cell* assign_operand(BlockPlan* plan, const Cell* head,
                                                         uint32_t k, Cell& computed) {
    if (cell::type_of(head[k]) == TYPE_PAREN)
        return paren_chain(head[k], computed, 0) ? &computed : nullptr;
    return planned_operand(plan, head, k);
}

// Whether the cell at `next` ends the expression before it: the block's
// end, a cell that is no word, or a word whose entry says it is no
// operator.
[[gnu::always_inline]] inline bool ends_expression(BlockPlan* plan, const Cell* head, uint32_t next,
                                                   uint32_t length) {
    if (next >= length || cell::type_of(head[next]) != TYPE_WORD) return true;
    return no_operator_word(entry_at(plan, next), head[next]);
}

// How a set-word's entry (role assign, its `shape`) says its value is set:
// in the slot the entry names; in the slot of a word of the running body
// (through `running`, while that body runs); for a chain of another
// shape, or a word of another context whose values are on the stack, by
// the chain's way; after a failure to compute it in place, by the chain's
// way once more (a success decodes the entry anew); or, after a second
// failure in a row (an operand that calls a function, `n: n + (first b)`,
// or of a type with no fast operation), the generic way at once while the
// epoch lasts. Either of the first two may add, for two operands:
// `assign_self`, the left operand is the set-word's own variable (the same
// context and slot: `n: n + 1`), read from the slot it is stored to; and
// `assign_literal`, the right operand is a value that evaluates to itself,
// taken as it stands (the plan keeps the cells it was decoded on).
enum AssignShape : uint32_t {
    assign_plain,
    assign_local,
    assign_chain,
    assign_failed,
    assign_generic
};
constexpr uint32_t assign_kind_mask = 0xFF;
constexpr uint32_t assign_self = 1u << 8;
constexpr uint32_t assign_literal = 1u << 9;

// Decodes the entry of the set-word at `at`, whose expression up to `next`
// was just computed in place as a chain and stored (see Role::assign).
[[gnu::noinline]] void plan_assign(BlockPlan* plan, const Cell* head, uint32_t at, uint32_t next,
                                   uint32_t length, Entry& entry) {
    const Cell& word = head[at];
    uint32_t cells = next - at - 1;
    const Entry* op = cells == 3 ? entry_at(plan, at + 2) : nullptr;
    bool simple = (cells == 1 || (op && op->good(Role::operator_) && op->fast)) &&
                  assign_operand_cell(head[at + 1]) &&
                  (cells == 1 || assign_operand_cell(head[at + 3])) &&
                  ends_expression(plan, head, next, length);
    // store_plain stored the value: the word is bound to a context with
    // values that is not an object's.
    uint32_t shape = assign_chain;
    Cell slot{};
    if (simple) {
        if (word.w1 == running.context) {
            shape = assign_local;
        } else if (!(context::cell_of(word.w1).header & context::flag::on_stack)) {
            shape = assign_plain;
            slot = slot_of(word);
        }
    }
    uint8_t fast = shape != assign_chain && op ? op->fast : 0;
    if (fast) {
        const Cell& left = head[at + 1];
        if (cell::type_of(left) == TYPE_WORD && left.w1 == word.w1 && left.w3 == word.w3)
            shape |= assign_self;
        if (inert(head[at + 3])) shape |= assign_literal;
    }
    entry.take(Role::assign, slot, fast, shape);
}

// Stores in line the value of the set-word at the walk's cell, as
// store_in_line does, into a word of a context that store_plain writes;
// then decodes `undecoded`, its entry when it has none good now.
[[gnu::always_inline]] inline bool assign_in_line(Record* w, const Cell* head, uint32_t length,
                                                  Entry* undecoded) {
    uint32_t at = w->index;
    if (!store_in_line(w, head, length,
                       [&](const Cell& value) { return context::store_plain(head[at], value); }))
        return false;
    if (undecoded) plan_assign(w->plan, head, at, w->index, length, *undecoded);
    return true;
}

// Sets the set-word at cell `at` of a block (its plan `plan`, `length`
// cells) as its entry says (see Role::assign, not a chain's): its operand,
// or its two operands and their fast operation, read where they stand, the
// value stored in its slot as store_plain stores it and set in `value`.
// Gives the cell after the expression; 0 (nothing done) where an operand
// is none taken in place (unset, holding a function, a paren not computed
// in place), the operation is not fast on them, or a word after them may
// now be an operator: the chain's way, then the generic one, give the
// value or the error.
[[gnu::always_inline]] inline uint32_t assign_as_planned(BlockPlan* plan, const Cell* head,
                                                         uint32_t at, uint32_t length,
                                                         const Entry& entry, Cell& value) {
    uint32_t next = at + (entry.fast ? 4 : 2);
    if (next > length) return 0;
    const Cell& word = head[at];
    uint32_t shape = entry.shape;
    // Nothing an operand's chain does can move the slot.
    Cell* slot;
    if ((shape & assign_kind_mask) == assign_local) {
        if (word.w1 != running.context) return 0;
        slot = running.values + word.w3;
    } else {
        slot = planned_slot(entry, word);
    }
    Cell left_paren, right_paren;
    const Cell* left = shape & assign_self ? slot : assign_operand(plan, head, at + 1, left_paren);
    if (!left) return 0;
    if (entry.fast) {
        const Cell* right = shape & assign_literal
                                ? head + at + 3
                                : assign_operand(plan, head, at + 3, right_paren);
        if (!right || !compute_fast(FastOp(entry.fast), *left, *right, value)) return 0;
    } else {
        value = *left;
    }
    if (!ends_expression(plan, head, next, length)) return 0;
    // A value computed from the slot's own (a number or a char) replaces
    // it: neither is a function;
    // a slot of the running body's is on the stack.
    if (shape & (assign_self | assign_local))
        *slot = value;
    else
        context::store_slot(slot, value);
    return next;
}

// Sets the set-word at the walk's cell as its entry says (see
// assign_as_planned): the value pushed and the walk moved past the
// expression; false, with nothing done, where it is not so set.
[[gnu::always_inline]] inline bool assign_planned(Record* w, const Cell* head, uint32_t length,
                                                  const Entry& entry) {
    Cell value;
    uint32_t next = assign_as_planned(w->plan, head, w->index, length, entry, value);
    if (!next) return false;
    stack::push(value);
    w->index = next;
    return true;
}

// A branch of one set-word whose value is one value or variable, or a chain
// computed where it stands (see block_chain), into a word that store_plain
// writes (`[n: n + 1]`, `[found: true]`): the value stored, and given
// into `out`; false, with nothing stored, where the branch is to be
// walked. `end`: the branch's end. Once the branch has a plan, its
// set-word's entry is decoded as a walk decodes it, and the value of an
// operation set as that entry says (see assign_as_planned).
[[gnu::noinline]] bool assign_branch(const Cell& branch, const Cell* cells, uint32_t end,
                                     Cell& out) {
    uint32_t at = branch.w1 + 1;
    if (at + 1 == end) {
        const Cell* lone = operand_in_place(cells[at]);
        return lone && context::store_plain(cells[branch.w1], out = *lone);
    }
    BlockPlan* plan = kept_plan_of(branch.w2);
    Entry* entry = plan ? entry_at(plan, branch.w1) : nullptr;
    if (entry && entry->fast && entry->good(Role::assign) &&
        (entry->shape & assign_kind_mask) < assign_chain)
        return at + 3 == end && assign_as_planned(plan, cells, branch.w1, end, *entry, out);
    if (at >= end || (end - at) % 2 == 0 || !operand_cell(cells[at]) ||
        !block_chain(branch.w2, cells, at, end, out) ||
        !context::store_plain(cells[branch.w1], out))
        return false;
    if (entry && !entry->good(Role::assign)) plan_assign(plan, cells, branch.w1, end, end, *entry);
    return true;
}

// How a control form's plan entry (its `shape`) says the condition and
// branches after the form's word stand: not decoded yet; in no shape taken
// in line; a value or a variable; a value or a variable, an operator
// with a fast operation (in the bits from `control_op_shift`) and a value
// or a variable; or a type test or `not` (see builtin_tests) of a value
// or a variable. Each taken shape ends with the form's literal branches.
// A taken shape also notes each branch found to need a walk once the
// branch has a plan (a bit from `control_walked`, by the branch's place):
// that branch is walked at once the next time, without the attempt to take
// it where it stands. Walking gives what taking it in place would, so a
// note that the branch's cells have since made wrong costs time only. A
// taken shape whose branches a word of a function's own follows (whose
// entry is never decoded) notes it (`control_word_after`): the form is
// taken in line only while that word's value is no operator. A taken
// shape that could not be taken in line notes it (`control_failed`); the
// second time, the shape becomes generic while the epoch lasts.
enum ControlShape : uint32_t {
    control_unknown,
    control_generic,
    control_operand,
    control_operation,
    control_type_test,
};
constexpr uint32_t control_shape_mask = 0xFF;
constexpr uint32_t control_op_shift = 8;
constexpr uint32_t control_op_mask = 0xFF;
constexpr uint32_t control_walked = 1u << 16;
constexpr uint32_t control_word_after = 1u << 18;
constexpr uint32_t control_failed = 1u << 19;
// An operation whose left operand is a word of the running body and its
// right one an integer (`n < 2`), its value of a type the form's condition
// takes: while the word is one of the running body's holding an integer,
// the condition is computed from the frame at once, with no type check.
constexpr uint32_t control_word_integer = 1u << 20;

// How a control form's literal branches end the form (see
// literal_branches): followed by nothing, a cell that is no word, or a word
// its plan entry says is no operator (`yes`); by a word whose entry is
// never decoded, a function's own (`checked`: its value is looked at each
// time); by a word not decoded yet (`unknown`); or not (`no`: the cells are
// no literal branches, or an operator follows them).
enum class BranchesEnd { no, unknown, yes, checked };

BranchesEnd branches_end(const Record* w, const ControlTypes& types, const Cell* head, uint32_t at,
                         uint32_t length, uint32_t blocks) {
    if (!types.literal_blocks || at + blocks > length || cell::type_of(head[at]) != TYPE_BLOCK ||
        (blocks == 2 && cell::type_of(head[at + 1]) != TYPE_BLOCK))
        return BranchesEnd::no;
    uint32_t after = at + blocks;
    if (after == length || cell::type_of(head[after]) != TYPE_WORD) return BranchesEnd::yes;
    const Entry* entry = entry_at(w->plan, after);
    if (entry && says_no_operator(*entry)) return BranchesEnd::yes;
    if (!plans::plannable(head[after])) return BranchesEnd::checked;
    if (entry && entry->epoch == binding::epoch && entry->role != Role::unknown)
        return BranchesEnd::no;
    return BranchesEnd::unknown;
}

// The value of a test's operand taken where it stands: a value or a
// variable (see operand_in_place), or a get-word's value as it is, of any
// type; null for anything else.
[[gnu::always_inline]] inline const Cell* test_operand(const Cell& cell) {
    if (cell::type_of(cell) != TYPE_GET_WORD) return operand_in_place(cell);
    return cell.w1 ? word_value(cell) : nullptr;
}

// The value into `condition` of the type test, typeset test or `not` at
// cell `at` of a block, of the value, variable or get-word after it (see
// control_type_test): the word's entry still a builtin that tests so (see
// builtin_tests), the operand one its argument takes. False, with nothing
// done, for anything else: the form's record then makes the call.
[[gnu::always_inline]] inline bool type_test_in_place(BlockPlan* plan, const Cell* head,
                                                      uint32_t at, Cell& condition) {
    const Entry* test = entry_at(plan, at);
    if (!test || !test->good(Role::builtin)) return false;
    uint32_t slot = entry_slot(*test);
    uint32_t tested = builtin_tests[slot];
    const BuiltinShape& shape = builtin_shapes[slot];
    const Cell* value = test_operand(head[at + 1]);
    if (!tested || !value || shape.spec != test->value.w2 ||
        !typeset::has(shape.types[0], cell::type_of(*value)))
        return false;
    bool truth;
    if (tested == negation) {
        truth = logic::counts_false(*value);
    } else if (tested == typeset_test) {
        // The routine raises its error when the word holds no typeset.
        const Cell* set = word::value_cell(*builtin_typeset_words[slot]);
        if (!set || cell::type_of(*set) != TYPE_TYPESET) return false;
        truth = typeset::has(*set, cell::type_of(*value));
    } else {
        truth = cell::type_of(*value) == tested - 1;
    }
    condition = Cell{TYPE_LOGIC, truth, 0, 0};
    return true;
}

// Whether the word at the cell after a form's branches now holds an
// operator (see control_word_after).
[[gnu::noinline]] bool operator_after(const Cell& cell) {
    if (cell::type_of(cell) != TYPE_WORD || !cell.w1) return false;
    const Cell* value = word_value(cell);
    return value && cell::type_of(*value) == TYPE_OP;
}

// Whether the cells `word` and `integer` are a word of the running body
// and an integer, the operands of an operation that a control form's shape
// or a paren call's entry notes to compute from the frame (see
// running_integer_operation).
[[gnu::always_inline]] inline bool running_word_on_integer(const Cell& word, const Cell& integer) {
    return cell::type_of(word) == TYPE_WORD && word.w1 == running.context &&
           cell::type_of(integer) == TYPE_INTEGER;
}

// Decodes the shape of the control form at the walk's cell (see
// ControlShape). The operator's entry must be decoded first, by a run of
// the form through its record: until then the shape stays unknown.
[[gnu::noinline]] uint32_t decode_control(const Record* w, const Cell* head, uint32_t length,
                                          Control form, const ControlTypes& types) {
    uint32_t at = w->index + 1;
    uint32_t blocks = control_arguments(form) - 1;
    if (at + 1 < length && cell::type_of(head[at]) == TYPE_WORD &&
        (operand_cell(head[at + 1]) || cell::type_of(head[at + 1]) == TYPE_GET_WORD) &&
        plans::plannable(head[at])) {
        // A word that now holds a type test or `not`: its entry, decoded by
        // a run of the form through its record, is what each later run
        // reads.
        const Cell* test = head[at].w1 ? word_value(head[at]) : nullptr;
        if (test && (cell::type_of(*test) == TYPE_ROUTINE || cell::type_of(*test) == TYPE_NATIVE) &&
            builtin_tests[builtin_slot(*test)]) {
            BranchesEnd end = branches_end(w, types, head, at + 2, length, blocks);
            if (end == BranchesEnd::no) return control_generic;
            if (end == BranchesEnd::unknown) return control_unknown;
            return control_type_test | (end == BranchesEnd::checked ? control_word_after : 0);
        }
    }
    if (at >= length || !operand_cell(head[at])) return control_generic;
    uint32_t shape = control_operand;
    BranchesEnd end = branches_end(w, types, head, at + 1, length, blocks);
    if (end == BranchesEnd::no) {
        if (at + 2 >= length || cell::type_of(head[at + 1]) != TYPE_WORD ||
            !operand_cell(head[at + 2]))
            return control_generic;
        end = branches_end(w, types, head, at + 3, length, blocks);
        if (end == BranchesEnd::no) return control_generic;
        const Entry* op = entry_at(w->plan, at + 1);
        if (!op || op->epoch != binding::epoch || op->role == Role::unknown) return control_unknown;
        if (op->role != Role::operator_ || !op->fast) return control_generic;
        shape = control_operation | uint32_t(op->fast) << control_op_shift;
        if (running_word_on_integer(head[at], head[at + 2]) &&
            typeset::has(types.types[0], integers_result_type(FastOp(op->fast))))
            shape |= control_word_integer;
    }
    if (end == BranchesEnd::unknown) return control_unknown;
    return shape | (end == BranchesEnd::checked ? control_word_after : 0);
}

// Computes `word op integer` into `out` where the word is one of the
// running body's holding an integer, read from its frame, and the
// operation a fast one on the two; false for anything else, the operands
// then taken as any others. The notes that send operations here (a
// condition's shape, a paren call's entry) are made where the word was the
// running body's; another body may run the same cells since.
[[gnu::always_inline]] inline bool running_integer_operation(const Cell& word, FastOp op,
                                                             const Cell& integer, Cell& out) {
    if (word.w1 != running.context || !word.w1 || int32_t(word.w3) < 0) return false;
    const Cell& value = running.values[word.w3];
    return cell::type_of(value) == TYPE_INTEGER &&
           compute_integers(op, int32_t(value.w2), int32_t(integer.w2), out);
}

// The condition of the control form `form` of the native `function` whose
// entry has a taken shape (see ControlShape), its cells from `at`, computed
// where it stands into `condition`, `at` moved past it; false where it
// cannot be computed so (an operand unset or holding a function, an
// operation that is not fast on these values, a test no longer held) or
// its value is of a type the form's condition does not take.
[[gnu::always_inline]] inline bool condition_in_line(BlockPlan* plan, const Cell* head,
                                                     uint32_t& at, uint32_t shape_word,
                                                     Control form, const Cell& function,
                                                     Cell& condition) {
    FastOp op = FastOp(shape_word >> control_op_shift & control_op_mask);
    if ((shape_word & control_word_integer) &&
        running_integer_operation(head[at], op, head[at + 2], condition)) {
        at += 3;
        return true;
    }
    if ((shape_word & control_shape_mask) == control_type_test) {
        if (!type_test_in_place(plan, head, at, condition)) return false;
        at += 2;
    } else if (const Cell* operand = operand_in_place(head[at]); !operand) {
        return false;
    } else if ((shape_word & control_shape_mask) == control_operation) {
        const Cell* right = operand_in_place(head[at + 2]);
        if (!right || !compute_fast(op, *operand, *right, condition)) return false;
        at += 3;
    } else {
        condition = *operand;
        at += 1;
    }
    return typeset::has(control_types(form, function).types[0], cell::type_of(condition));
}

enum class Fused { no, whole, partial };

// An argument at the walk's cell that is a value, a variable, a lit-word
// (its word), or a variable with a fast operation (see push_operand): its
// value pushed and the walk moved past it, whole when the argument ends
// there (see ends_here), else partial (the operators after it still to
// run); no (nothing pushed, the walk unmoved) when it is anything else.
[[gnu::always_inline]] inline Fused fused_argument(Record* w, const Cell* head, uint32_t length) {
    uint32_t at = w->index;
    if (at >= length) return Fused::no;
    const Cell& cell = head[at];
    w->index = at + 1;
    if (inert(cell)) {
        stack::push(cell);
    } else if (const Cell* v = plain_word_value(cell)) {
        Cell function;
        FastOp fast;
        return push_operand(w, head, length, *v, function, fast) == AfterOperand::ends
                   ? Fused::whole
                   : Fused::partial;
    } else if (cell::type_of(cell) == TYPE_LIT_WORD) {
        stack::push(lit_word_value(cell));
    } else {
        w->index = at;
        return Fused::no;
    }
    return ends_here(w, head, length) ? Fused::whole : Fused::partial;
}

// Checks the type of a call's argument on top of the stack; false when
// the error it raised is pending.
[[gnu::always_inline]] inline bool check_argument(const Record* r) {
    if (r->shape & shape::untyped)
        return check_arg(untyped_argument, stack::state.top[-1], r->code, r->name, r->index);
    Cell list = argument_list(r->code);
    return check_arg(block_cells(list)[list.w1 + r->index], stack::state.top[-1], r->code, r->name,
                     r->index);
}

// The shape of a function! called by a word, when the core fetches its
// arguments (only evaluated ones, by count); else 0.
inline uint32_t listed_shape(const Cell& list) {
    return list.w3 & (shape::simple | shape::unused_tail) ? list.w3 : 0;
}
inline uint32_t core_shape(const Cell& function) {
    return listed_shape(argument_list(function));
}
// The same for a call by `name` whose frame is not marked yet.
inline uint32_t core_shape(const Cell& function, const Cell& name) {
    return listed_shape(argument_list(function, name));
}

// Calls whose word is a paren's first cell and whose arguments fill the
// rest of it, taken where they stand (`(f n - 1)`, `(select m k)`), are
// made from the walk around the paren: the paren has no walk of its own.
// Such a call counts as the paren under way until it ends (the depth an
// error records), and an error raised before a body runs (an argument's
// type) or in a native's code is near the paren's statement, as it is
// when the paren's walk makes the call.

// The `fast` of a call_function entry of a paren's first cell: the call's
// one argument was a word of the running body holding an integer, an
// operator with a fast operation and an integer (`(f n - 1)`), so that it
// is computed from them at once while the entry lasts (the epoch holds
// the operator's entry, and the plan its cells).
constexpr uint8_t argument_local_operation = 1;

// Whether the cells of a paren from `at` to its end `end` are the argument
// of the function! its call entry `call` holds, taken where it stands: none
// for a function of no arguments, else one value or variable (not unset),
// a path picking from a block (see block_path_operand), or one fast
// operation on a value or variable (see fused_result), whose value is set in
// `argument`; an operation of a word of the running body on an integer is
// noted in the entry (see argument_local_operation). Nothing is pushed and
// nothing can fail or run meanwhile. It is lone_call_arguments for one
// argument at most, written out: the loop of that reader, inlined here,
// cost a fib call about 36 instructions.
[[gnu::always_inline]] inline bool paren_call_argument(BlockPlan* plan, const Cell* cells,
                                                       uint32_t at, uint32_t end, Entry& call,
                                                       Cell& argument) {
    uint32_t shape = call.shape;
    uint32_t count = shape & shape::count_mask;
    if (!(shape & (shape::simple | shape::unused_tail)) || count > 1) return false;
    if (count == 0) return at == end;
    if (at >= end) return false;
    const Cell* value = operand_in_place(cells[at]);
    if (!value) {
        if (at + 1 != end || !(value = block_path_operand(cells[at]))) return false;
        argument = *value;
        return true;
    }
    if (at + 1 == end) {
        argument = *value;
        return true;
    }
    if (at + 3 != end || !fused_result(plan, cells, end, at + 1, *value, argument)) return false;
    if (running_word_on_integer(cells[at], cells[at + 2]) && cell::type_of(*value) == TYPE_INTEGER)
        call.fast = argument_local_operation;
    return true;
}

// The argument of a paren's call whose entry notes it as
// `argument_local_operation`, from `at`, computed into `argument` (see
// running_integer_operation).
[[gnu::always_inline]] inline bool local_operation(const BlockPlan* plan, const Cell* cells,
                                                   uint32_t at, Cell& argument) {
    return running_integer_operation(cells[at], FastOp(plan->entries[at + 1].fast), cells[at + 2],
                                     argument);
}

// Checks the type of the argument of the call `r` made for the paren
// `paren`, on top of the stack.
[[gnu::noinline]] bool check_paren_argument(const Record* r, const Cell& paren) {
    std::memcpy(&position, &paren, sizeof(Cell));
    position_in_walk = false;
    bool checked = check_argument(r);
    position_in_walk = true;
    return checked;
}

// Whether the cells of a block from `at` to its end `end` are the
// arguments of the call shape `shape` taken where they stand, set in
// `arguments`: each a value or a variable (not unset), or one fast
// operation on such, of a type its entry admits, the cell after each the
// next argument or the block's end (so no operator follows one). Nothing
// is pushed and nothing can fail or run meanwhile: an argument of another
// type is left to the block's walk, which raises its error.
[[gnu::always_inline]] inline bool lone_call_arguments(BlockPlan* plan, const Cell* cells,
                                                       uint32_t at, uint32_t end,
                                                       const BuiltinShape& shape, Cell* arguments) {
    for (uint32_t k = 0; k < shape.count; ++k) {
        const Cell* value = at < end ? operand_in_place(cells[at]) : nullptr;
        if (!value) return false;
        arguments[k] = *value;
        ++at;
        // A word whose entry is no operator, or not decoded yet, is the next
        // argument: a word that holds an operator is no operand.
        if (const Entry* op = at < end ? entry_at(plan, at) : nullptr;
            op && op->good(Role::operator_)) {
            if (!fused_result(plan, cells, end, at, arguments[k], arguments[k])) return false;
            at += 2;
        }
        if (!typeset::has(shape.types[k], cell::type_of(arguments[k]))) return false;
    }
    return at == end;
}

enum class LoneCall { not_made, made, pending };

// The builtin entry of the cell at `index` when the block from there may
// be one call that lone_native_call makes; else null.
[[gnu::always_inline]] inline Entry* lone_call_entry(BlockPlan* plan, uint32_t index) {
    Entry* entry = entry_at(plan, index);
    return entry && entry->good(Role::builtin) && !(entry->shape & not_lone_call) ? entry : nullptr;
}

// Calls the native, action or routine of the builtin entry `entry` of the
// first cell of the block `code` (a paren, or a branch of a control form,
// ending at `end`, its plan `plan`), when its call shape's arguments fill
// the rest of the block, each a value or a variable (not unset) or one
// fast operation on such, of a type the call takes, with no operator after
// it: its value pushed (made), or an error pending; not made (nothing
// pushed, nothing run, the entry noted) for any other block, whose walk
// raises the error of an argument of another type. Errors of the native's
// code are near the block's statement, as when a walk of the block makes
// the call, and a paren counts as under way meanwhile. In line in the loop
// of a block whose steps are such calls (run_steps), which then makes no
// call of its own and keeps what it reads across steps in registers; out
// of line (lone_native_call) in the dispatch loop, which would grow, and
// for a body's call, where in line saves nothing.
[[gnu::always_inline]] inline LoneCall make_lone_call(Entry& entry, BlockPlan* plan,
                                                      const Cell& code, uint32_t end) {
    const Cell& function = entry.value;
    const BuiltinShape& shape = builtin_shapes[entry_slot(entry)];
    const Cell* cells = memory::buffer_of(code.w2)->head_cell();
    // The arguments are read into the slots above the one the frame's
    // function cell takes, where the call finds them once the frame is
    // begun; a stack too full for them walks the block, which raises the
    // overflow where it always has.
    Cell* arguments = stack::state.top + 1;
    if (stack::state.end - arguments <= shape.count) [[unlikely]]
        return LoneCall::not_made;
    if (shape.spec != function.w2 || shape.unevaluated || shape.each != EachNative::none ||
        !lone_call_arguments(plan, cells, code.w1 + 1, end, shape, arguments)) {
        entry.shape |= not_lone_call;
        return LoneCall::not_made;
    }
    Cell* held = begin_frame(Rec::builtin, function, cells[code.w1]);
    stack::state.top = arguments + shape.count;
    std::memcpy(&position, &code, sizeof(Cell));
    position_in_walk = false;
    // A paren counts as under way while the native's code runs.
    stack::FramelessParen under_way(cell::type_of(code) == TYPE_PAREN);
    run_unrefined(function);
    if (rt.pending) return LoneCall::pending;
    finish_call(held, true);
    return LoneCall::made;
}

// The call of make_lone_call, out of line.
[[gnu::noinline]] LoneCall lone_native_call(Entry& entry, BlockPlan* plan, const Cell& code,
                                            uint32_t end) {
    return make_lone_call(entry, plan, code, end);
}

// The entries of a function's argument list where they now lie.
struct ListEntries {
    const Cell* entries;
    uint32_t count;
    NodeId node;
};

// Whether an entry of an argument list takes an argument: a typeset that
// is no `return:` entry.
[[gnu::always_inline]] inline bool argument_entry(const Cell& entry) {
    return cell::type_of(entry) == TYPE_TYPESET && kind_of(entry) != arg_kind::ret;
}

[[gnu::always_inline]] inline ListEntries entries_of(const Cell& list) {
    Buffer* buffer = memory::buffer_of(list.w2);
    const Cell* entries = buffer->head_cell() + list.w1;
    return {entries, uint32_t(buffer->tail_cell() - entries), list.w2};
}

[[gnu::always_inline]] inline ListEntries list_entries(const Cell& function) {
    return entries_of(argument_list(function));
}

// A body whose one cell is a value or a variable (an accessor's `[a]`),
// which can neither fail nor run code: its value is set in slot 0 with no
// walk. False for a walk to make.
[[gnu::always_inline]] inline bool lone_body_value(const Cell& cell) {
    const Cell* lone = value_in_place(cell);
    if (lone) stack::keep_last(Cell(*lone));
    return lone;
}

// Whether a body of three cells may be one fast operation whose first
// operand is a word of the function's, `context` (`[x + 1]`): a word of
// the running body is never decoded, so such a body is no native call
// either (see native_body).
[[gnu::always_inline]] inline bool may_be_chain_body(const Cell& first, NodeId context) {
    return first.w1 == context && cell::type_of(first) == TYPE_WORD;
}

// A body of three cells that may be a chain (see may_be_chain_body) and is
// one fast operation (see block_chain), which can neither fail nor run
// code: its value is set in slot 0 with no walk. False for a walk to make.
[[gnu::noinline]] bool chain_body_value(const Cell& body, Buffer* buffer) {
    Cell value;
    if (!block_chain(body.w2, buffer->head_cell(), body.w1, body.w1 + 3, value)) return false;
    stack::keep_last(value);
    return true;
}

// How deep control forms nest in a branch taken where it stands.
constexpr uint32_t control_depth = 8;

// The branch that a control form other than none chooses by its
// condition's truth, its branches from `branches` (null: none is chosen),
// and in `walked` the bit of the form's shape that notes that branch as
// one to walk (see ControlShape).
[[gnu::always_inline]] inline const Cell* chosen_branch(Control form, bool truth,
                                                        const Cell* branches, uint32_t& walked) {
    walked = control_walked;
    if (form == Control::either) {
        if (!truth) walked = control_walked << 1;
        return branches + (truth ? 0 : 1);
    }
    return truth == (form == Control::if_) ? branches : nullptr;
}

// The value into `out` of a block (a branch) whose cells from its
// index to its end `end` are one control form whose entry says it is taken
// in line (see ControlShape), with no branch noted as one to walk
// (`[either scale [x * k] [x + 1]]`, `[either r < 0 [r + b] [r]]`): its
// condition computed and its branch taken where they stand (see
// branch_in_place), which can neither fail nor run code. False for a walk
// to make (which notes what it finds), or where forms nest deeper than
// `control_depth` (a block may hold itself as a branch).
[[gnu::always_inline]] inline bool control_in_place(const Cell& block, const Cell* cells,
                                                    uint32_t end, Cell& out, uint32_t depth) {
    BlockPlan* plan = kept_plan_of(block.w2);
    const Entry* entry = plan ? entry_at(plan, block.w1) : nullptr;
    if (!entry || !entry->good(Role::control)) return false;
    uint32_t shape_word = entry->shape;
    if ((shape_word & control_shape_mask) < control_operand ||
        shape_word & (control_walked | control_walked << 1 | control_word_after) ||
        depth >= control_depth)
        return false;
    uint32_t at = block.w1 + 1;
    Cell condition;
    const Cell& function = entry->value;
    Control form = control_form(function);
    if (form == Control::none ||
        !condition_in_line(plan, cells, at, shape_word, form, function, condition) ||
        at + control_arguments(form) - 1 != end)
        return false;
    uint32_t walked;
    const Cell* chosen = chosen_branch(form, !logic::counts_false(condition), cells + at, walked);
    if (!chosen) {
        out = none::value;
        return true;
    }
    Buffer* branch_buffer;
    return branch_in_place(*chosen, branch_buffer, out, depth + 1);
}

// A branch that is one control form taken where it stands (see
// control_in_place), out of line.
[[gnu::noinline]] bool branch_control_in_place(const Cell& branch, const Cell* cells, uint32_t end,
                                               Cell& out, uint32_t depth) {
    return control_in_place(branch, cells, end, out, depth);
}

// Notes in the entry of a control form taken in line that its chosen
// branch (its buffer `buffer`), not taken where it stands, is to be walked
// (the bit `walked`). A branch with no plan yet may be a chain whose
// operator its walks have not decoded: it is noted once it has one. A
// branch of one control form is never noted: the form's own entry tells
// at once whether it is taken in place.
[[gnu::noinline]] void note_walked(Entry* entry, const Cell& branch, Buffer* buffer,
                                   uint32_t walked) {
    const Cell* cells = buffer->head_cell();
    uint32_t end = uint32_t(buffer->tail_cell() - cells);
    if (kept_plan_of(branch.w2) && (branch.w1 + 3 > end || !may_be_control(cells, branch.w1, end)))
        entry->shape |= walked;
}

// The most cells a control form taken in line has: its word, a condition
// of one operation and two branches.
constexpr uint32_t control_body_cells = 6;

// How the call of a body that is one control form goes on (see
// control_body).
enum class FormBody {
    // The body is walked.
    walk,
    // The form's value was computed where it stands.
    value,
    // The branch chosen is walked in the form's frame.
    branch,
};

// A body from its index to `end` that is one control form whose entry
// says it is taken in line (see ControlShape): its condition computed
// where it stands, as in a walk (see control_in_line), with no walk of the
// body. The value of a branch of none, a lone value or taken where it
// stands (see branch_in_place) is set in slot 0; a branch to walk (noted
// as one, or not taken where it stands) goes to `chosen`, the form's entry
// to `form`. Walk for a body of any other shape, or a condition not
// computed so, whose walk then takes the form its usual way.
[[gnu::always_inline]] inline FormBody control_body(const Cell& body, const Cell* cells,
                                                    uint32_t end, const Cell*& chosen,
                                                    const Entry*& form) {
    BlockPlan* plan = kept_plan_of(body.w2);
    Entry* entry = plan ? entry_at(plan, body.w1) : nullptr;
    if (!entry || !entry->good(Role::control)) return FormBody::walk;
    uint32_t shape_word = entry->shape;
    if ((shape_word & control_shape_mask) < control_operand || shape_word & control_word_after)
        return FormBody::walk;
    // The form must end the body: a body of more statements is walked. The
    // end is found before the condition is computed, from the cells each
    // taken shape's condition spans as condition_in_line reads them (a
    // value or variable 1, an operation 3, a test 2).
    Control form_kind = Control(entry->fast);
    static constexpr uint8_t condition_cells[] = {0, 0, 1, 3, 2};
    uint32_t at = body.w1 + 1;
    if (form_kind == Control::none ||
        at + condition_cells[shape_word & control_shape_mask] + control_arguments(form_kind) - 1 !=
            end)
        return FormBody::walk;
    Cell condition;
    if (!condition_in_line(plan, cells, at, shape_word, form_kind, entry->value, condition))
        return FormBody::walk;
    uint32_t walked;
    chosen = chosen_branch(form_kind, !logic::counts_false(condition), cells + at, walked);
    if (!chosen) {
        stack::keep_last(none::value);
        return FormBody::value;
    }
    if (!(shape_word & walked)) {
        Buffer* branch_buffer;
        if (Cell value; branch_in_place(*chosen, branch_buffer, value)) {
            stack::keep_last(value);
            return FormBody::value;
        }
        note_walked(entry, *chosen, branch_buffer, walked);
    }
    form = entry;
    return FormBody::branch;
}

// The body of three cells of the call `r` that is one call of a native
// with its arguments taken where they stand (`[pick s 1]`, see
// lone_native_call), made with no walk: its value in slot 0 (made) or an
// error pending, the call's record restoring the function's context
// however it ends; not made for a walk to make.
[[gnu::noinline]] LoneCall native_body(Record* r, const Cell& body) {
    // The plan a walk of the body made (none is made here).
    BlockPlan* plan = kept_plan_of(body.w2);
    Entry* entry = plan ? lone_call_entry(plan, body.w1) : nullptr;
    if (!entry) return LoneCall::not_made;
    r->body_running = true;
    LoneCall call = lone_native_call(*entry, plan, body, body.w1 + 3);
    if (call == LoneCall::not_made) r->body_running = false;
    return call;
}

// Whether the record is a call through a path (fetching its arguments or
// running its body), which pins the path's buffer.
inline bool through_path(const Record& r) {
    return r.kind == Rec::refined || r.kind == Rec::planned || r.kind == Rec::planned_native ||
           ((r.kind == Rec::call || r.kind == Rec::body) && from_path(r));
}

// Ends a call through a path, its value on top: a trace switched on by the
// call reports the path's end, as the walker's call through a path does
// (the call of run_call, whose path is made for it, reports none).
[[gnu::noinline]] void end_path_call(const Record* r) {
    if (tracing && !rt.pending && r[-1].kind != Rec::applied) {
        Cell path{r->detail, r->path_index, r->shape, 0};
        fire_event(event::exit, &path, memory::buffer_of(r->shape)->tail_cell(), nullptr,
                   stack::get_top());
    }
    r->path_buffer->pins--;
}

// Whether a refined record's call is not through a path: a call by a word
// or of a function value met in a block.
inline bool pathless(const Record* r) {
    return !r->function_context;
}

// Keeps the frame offset of the arguments of the refinement numbered
// `number` (from 0) in the row of a refined record of a native or action,
// on top: in its bytes, or aside once an offset does not fit a byte.
inline void keep_in_row(Record* r, uint32_t number, uint32_t offset) {
    if (offset < unnamed && !r->wide_row) [[likely]] {
        r->row[number] = uint8_t(offset);
        return;
    }
    if (!r->wide_row) {
        WideRow& row = wide_rows.emplace_back();
        for (uint32_t i = 0; i < row_size; ++i)
            row.offsets[i] = r->row[i] == unnamed ? -1 : int32_t(r->row[i]);
        r->wide_row = true;
    }
    wide_rows.back().offsets[number] = int32_t(offset);
}

// The trampoline of the native, action and routine calls of refined
// records: the record's row widened to the one their code reads, then the
// call ended (and its path, if any) and its record popped, its value on
// top. False when an exit is pending.
[[gnu::noinline]] bool call_refined_native(const Record* r, const Record* w) {
    call_out(w);
    // No code reads a refinement past the row (see row_size): the row is
    // widened as it stands, an unnamed one's mark becoming -1.
    int32_t refinements[row_size];
    if (r->wide_row) [[unlikely]] {
        std::copy(std::begin(wide_rows.back().offsets), std::end(wide_rows.back().offsets),
                  refinements);
    } else {
        for (uint32_t i = 0; i < row_size; ++i) {
            int32_t offset = r->row[i];
            refinements[i] = offset | -int32_t(offset == unnamed);
        }
    }
    run_native(r->code, refinements);
    if (rt.pending) return false;
    if (r->wide_row) [[unlikely]]
        wide_rows.pop_back();
    finish_call(r->held, true);
    if (pathless(r))
        r->path_buffer->pins--;
    else
        end_path_call(r);
    --top;
    return true;
}

// What a refined record does next.
enum class Refined : uint32_t {
    // Fetches its next argument as an expression.
    fetch,
    // Fetches its next argument through the walker's fetch of a literal or
    // get-word argument.
    fetch_unevaluated,
    // Runs its body, every argument fetched.
    body,
    // Calls the native, action or routine, every argument fetched.
    run,
    // Leaves for the exit pending (an argument of the wrong type).
    pending,
    // Goes on with the operators after its next argument's first operand,
    // pushed (a planned call's; see planned_argument_in_place).
    operand,
};

// Whether a refined record's function keeps what a path names in a row
// (a native or action), else in its frame's slots (a function! or a
// routine).
inline bool uses_row(uint32_t type) {
    return type == TYPE_NATIVE || type == TYPE_ACTION;
}
inline bool uses_row(const Record* r) {
    return uses_row(cell::type_of(r->code));
}

// Whether the core makes the call of the function with a refined record:
// a function!, native, action or routine. Through a path (the call's name
// given), builds a native's or action's argument list on the first call,
// before its record is pushed (building may collect: the function is a
// copy, held alive where it was read).
bool refined_call_fits(const Cell& function, const Cell* path_call_name) {
    switch (cell::type_of(function)) {
    case TYPE_FUNCTION:
    case TYPE_ROUTINE: return true;
    case TYPE_NATIVE:
    case TYPE_ACTION:
        if (path_call_name) argument_list(function, *path_call_name);
        return true;
    default: return false;
    }
}

// The argument list of a function whose call by `name` through a path the
// core makes with a refined record (see refined_call_fits), built on the
// first call (which may collect); false when the core does not make the
// call.
bool path_call_list(const Cell& function, const Cell& name, Cell& list) {
    if (!refined_call_fits(function, nullptr)) return false;
    list = argument_list(function, name);
    return true;
}

// Makes `r`, the record of a call whose frame is marked, a refined one that
// reads its function's list entry by entry from the first entry.
void list_record(Record* r, const Cell* path, uint32_t first, Record* w) {
    r->kind = Rec::refined;
    if (cell::type_of(r->code) != TYPE_FUNCTION) std::memset(r->row, unnamed, row_size);
    r->frame = stack::state.ctop - 1;
    r->saved_values = first;
    r->function_context = path ? path->w2 : 0;
    r->path_index = path ? path->w1 : 0;
    r->detail = path ? uint8_t(cell::type_of(*path)) : 0;
    r->path_buffer = path ? memory::buffer_of(path->w2) : w->buffer;
    r->path_buffer->pins++;
    r->refining.entry = 0;
    r->refining.named = false;
}

// Starts the call of a function whose record reads its argument list
// entry by entry: `name` names it, and the elements of the path (null for
// a call not through a path) from `first` on name its refinements.
// `list`: the function's argument list (built).
[[gnu::always_inline]] inline Record* open_listed_call(const Cell& function, const Cell& name,
                                                       const Cell* path, uint32_t first, Record* w,
                                                       const Cell& list) {
    bool body = cell::type_of(function) == TYPE_FUNCTION;
    Record* r = begin_call(body ? Rec::call : Rec::builtin, function, name, w);
    list_record(r, path, first, w);
    r->shape = body ? listed_shape(list) : 0;
    return r;
}

[[gnu::noinline]] Record* begin_listed_call(const Cell& function, const Cell& name,
                                            const Cell* path, uint32_t first, Record* w) {
    // A native's or action's list is read only where its record needs it.
    Cell list = cell::type_of(function) == TYPE_FUNCTION ? argument_list(function, name) : Cell{};
    return open_listed_call(function, name, path, first, w, list);
}

Refined next_refinement(Record* r);
Refined refinements_from(Record* r, const Cell* entries, uint32_t count);
Refined planned_step(Record* r);

// Moves a refined record to its next argument, from its entry on: one of
// the function's own, or of the refinement it reads; when the entries of
// either end, to the refinements, or to the next refinement.
[[gnu::always_inline]] inline Refined next_refinement_argument(Record* r, const ListEntries& list) {
    for (uint32_t& entry = r->refining.entry;
         entry < list.count && cell::type_of(list.entries[entry]) == TYPE_TYPESET; ++entry)
        switch (kind_of(list.entries[entry])) {
        case arg_kind::ret: continue;
        case arg_kind::normal: return Refined::fetch;
        default: return Refined::fetch_unevaluated;
        }
    return r->refining.named ? next_refinement(r) : refinements_from(r, list.entries, list.count);
}

// The first step of a refined record just begun.
[[gnu::noinline]] Refined first_refined_step(Record* r) {
    return next_refinement_argument(r, list_entries(r->code));
}

// Reads the path's elements after the function for the call, the path as
// it now is (its own arguments fetched, and what a function! sees for its
// refinements and locals pushed).
Refined read_path(Record* r) {
    Buffer* now = memory::buffer_of(r->function_context);
    if (now != r->path_buffer) [[unlikely]] {
        r->path_buffer->pins--;
        now->pins++;
        r->path_buffer = now;
    }
    const Cell* elements = now->head_cell() + r->path_index;
    r->count = elements < now->tail_cell() ? uint32_t(now->tail_cell() - elements) : 0;
    r->end = r->saved_values;
    r->refining.used = 0;
    r->refining.named = true;
    return next_refinement(r);
}

// A call of a function! through a path whose plan knows the refinements
// it names fetches its arguments straight into its frame: its own as a
// plain call's record does (begin_planned_call), then, as a planned
// record (the entries the path names in `count`), what the function sees
// for the refinements and locals before each named refinement's slot, true
// there, and the refinement's arguments fetched where they go. After the
// arguments of the function and of each refinement, code having run, the
// path's plan is checked again: a path changed meanwhile, a moved epoch or
// the function redefined there makes the call read the path as it now is
// from the next element on, as an unplanned call would.

// Pushes what a function! sees for the cells of its tail from `from` to
// `to` until a path names a refinement (see push_tail).
void push_tail_cells(uint32_t shape_word, uint32_t from, uint32_t to) {
    uint32_t pattern = shape_word >> shape::tail_pattern_shift;
    for (uint32_t j = from; j < to; ++j)
        stack::push(pattern >> j & 1 ? logic::false_value : none::value);
}

// The frame cells a planned function! call has pushed past its own
// arguments.
inline uint32_t tail_pushed(const Record* r) {
    return uint32_t(stack::state.top - stack::state.base) - (r->shape & shape::count_mask);
}

inline uint32_t tail_length(uint32_t shape_word) {
    return (shape_word >> shape::tail_length_shift) & shape::tail_length_mask;
}

// Whether two cells are the same value bit for bit (a function's identity).
[[gnu::always_inline]] inline bool same_cell(const Cell& a, const Cell& b) {
    uint64_t x[2];
    uint64_t y[2];
    std::memcpy(x, &a, sizeof(Cell));
    std::memcpy(y, &b, sizeof(Cell));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// Whether what a planned record knows of its path still holds: no plan
// dropped since it was last checked (`end`, a count of plan_drops), so the
// path's plan, kept when the call began, still is, the path unchanged;
// else the path-call entry in the plan of the path's own cells is good,
// for the same function, naming the same entries.
bool plan_holds(Record* r) {
    if (r->end == plan_drops && !plan_store::verifying) [[likely]]
        return true;
    BlockPlan* plan = kept_plan_of(r->function_context);
    const Entry* entry = plan ? entry_at(plan, r->path_index) : nullptr;
    if (!entry || !entry->good(Role::path_call) || entry->shape != r->count ||
        !same_cell(entry->value, r->code))
        return false;
    r->end = plan_drops;
    return true;
}

// A planned record whose plan no longer holds goes on as an unplanned
// one, from the path's element after those whose refinements it has set
// (`handled`). Once it has set one, it reads the path as the unplanned
// record would: in the buffer it took and to the length the path had when
// its own arguments were fetched (when its plan held, each element naming
// one refinement).
[[gnu::noinline]] Refined unplan(Record* r, uint32_t handled) {
    r->kind = Rec::refined;
    push_tail_cells(r->shape, tail_pushed(r), tail_length(r->shape));
    if (!handled) return read_path(r);
    r->end = r->saved_values + uint32_t(std::popcount(handled));
    r->count = r->saved_values + uint32_t(std::popcount(r->count));
    r->refining.used = handled;
    r->refining.named = true;
    return next_refinement(r);
}

// Takes the argument of the call record `r` at the walk's cell where it
// stands, when it is a value, a variable or a fused operation (see
// fused_argument) with no word after it that may be an operator: pushed,
// the walk moved past it, checked against `types`. False otherwise, with
// `step` the record's next step: its error pending where the argument is
// of none of the types, else the argument to fetch, `left` telling how it
// goes on: not begun (`no`), or its value pushed with a word after it that
// may be an operator (`partial`).
[[gnu::always_inline]] inline bool argument_in_place(Record* r, Record* w, const Cell* head,
                                                     uint32_t length, const Cell& types,
                                                     Fused& left, Refined& step) {
    left = fused_argument(w, head, length);
    step = Refined::fetch;
    if (left != Fused::whole) return false;
    if (check_arg(types, stack::state.top[-1], r->code, r->name, r->index)) return true;
    step = Refined::pending;
    return false;
}

// Takes the next argument of the planned call `r` at its walk `w`'s cell
// where it stands (see argument_in_place); a value pushed with an operator
// that may follow goes on with the loop's operators (`operand`).
[[gnu::always_inline]] inline bool planned_argument_at(Record* r, Record* w, const Cell* head,
                                                       uint32_t length, const Cell& types,
                                                       Refined& step) {
    Fused left;
    if (argument_in_place(r, w, head, length, types, left, step)) return true;
    if (step == Refined::fetch && left == Fused::partial) step = Refined::operand;
    return false;
}

// The same for a planned record, at the cell its walk has come to. Every
// argument of a call whose arguments an applied call bounds is fetched by
// the loop.
[[gnu::always_inline]] inline bool planned_argument_in_place(Record* r, const Cell& types,
                                                             Refined& step) {
    step = Refined::fetch;
    if (r[-1].kind == Rec::applied) return false;
    Record* w = r->outer;
    const Cell* head = w->buffer->head_cell();
    return planned_argument_at(r, w, head, statement_length(w, head), types, step);
}

// The next step of a planned record at the entry of its list it has come
// to: an argument to fetch, else the next refinement the path names (its
// arguments to fetch, if any), else the body to run or the native to
// call.
[[gnu::noinline]] Refined planned_step(Record* r) {
    ListEntries list = list_entries(r->code);
    for (;;) {
        uint32_t at = r->refining.entry;
        if (at < list.count && argument_entry(list.entries[at])) [[likely]] {
            Refined step;
            if (!planned_argument_in_place(r, list.entries[at], step)) return step;
            ++r->refining.entry;
            ++r->index;
            continue;
        }
        uint32_t handled = r->count & (at >= 32 ? ~0u : (uint32_t(1) << at) - 1);
        // A path naming no refinement has nothing left to read.
        if (r->count && !plan_holds(r)) [[unlikely]]
            return unplan(r, handled);
        uint32_t left = r->count & ~handled;
        if (!left) {
            // The path ends: the call goes on as a plain one's would.
            push_tail_cells(r->shape, tail_pushed(r), tail_length(r->shape));
            r->shape = r->function_context;
            r->kind = Rec::call;
            return Refined::body;
        }
        at = uint32_t(std::countr_zero(left));
        push_tail_cells(r->shape, tail_pushed(r), at - (r->shape & shape::count_mask));
        stack::push(logic::true_value);
        // Up to the last refinement named, the entries are arguments and
        // refinements: the arguments before this one's are the entries
        // that are not refinements.
        uint32_t refinements = 0;
        for (uint32_t j = 0; j < at; ++j)
            refinements += cell::type_of(list.entries[j]) == TYPE_REFINEMENT;
        r->index = at - refinements;
        r->refining.entry = at + 1;
    }
}

// The call of begin_planned_call has its function's own arguments: it
// goes on as a planned record, at the entry after them.
[[gnu::noinline]] Refined begin_planned_refinements(Record* r) {
    r->count = r->end;
    r->end = r->saved_values;
    r->kind = Rec::planned;
    r->saved_values = 1;
    r->path_buffer = memory::buffer_of(r->function_context);
    r->path_buffer->pins++;
    r->refining.entry = r->shape & shape::count_mask;
    r->refining.named = false;
    return planned_step(r);
}

// Goes on with the call `r` of begin_planned_call, just begun, taking its
// arguments by `take` (which pushes and checks one against the types it
// is given, or tells the record's next step) with no round through the
// loop: the function's own, then those of each refinement its path names,
// the frame's cells for the others pushed between them as planned_step
// pushes them (see push_tail_cells). Nothing runs meanwhile, so the path
// stays as planned. Every argument so taken, the call goes on as a plain
// one through its path, its body to run (`body`). At the first argument
// not taken so, the record is left as the loop's own steps leave it there
// (a call fetching its own arguments, or a planned record), to fetch it
// (`fetch`), to run the operators after its first operand, pushed
// (`operand`), or with the error of an argument of none of its types
// pending (`pending`).
template <class Take>
[[gnu::always_inline]] inline Refined planned_frame(Record* r, Take take) {
    ListEntries list = list_entries(r->code);
    uint32_t shape_word = r->shape;
    uint32_t own = shape_word & shape::count_mask;
    Refined step;
    for (r->index = 0; r->index < own; ++r->index)
        if (!take(shape_word & shape::untyped ? untyped_argument : list.entries[r->index], step))
            return step;
    // The record goes on as begin_planned_refinements makes it a planned
    // one, at the entry after the function's own arguments (so that an
    // error thrown meanwhile, a stack overflow, unpins the path).
    uint32_t named = r->end;
    r->count = named;
    r->end = r->saved_values;
    r->kind = Rec::planned;
    r->saved_values = 1;
    r->refining.named = false;
    r->path_buffer = memory::buffer_of(r->function_context);
    r->path_buffer->pins++;
    // The frame's cells past the function's own arguments, by their place
    // among them.
    uint32_t cell = 0;
    uint32_t refinements = 0;
    for (uint32_t at = own; named;) {
        auto refinement = uint32_t(std::countr_zero(named));
        for (; at < refinement; ++at)
            refinements += cell::type_of(list.entries[at]) == TYPE_REFINEMENT;
        push_tail_cells(shape_word, cell, refinement - own);
        stack::push(logic::true_value);
        // Up to the refinement, the entries are arguments and refinements:
        // the arguments before its own are the entries that are not
        // refinements.
        r->index = refinement - refinements++;
        for (++at; at < list.count && argument_entry(list.entries[at]); ++at, ++r->index) {
            if (!take(list.entries[at], step)) {
                // The planned record goes on at this argument.
                r->refining.entry = at;
                return step;
            }
        }
        cell = at - own;
        named &= at >= 32 ? 0 : ~((uint32_t(1) << at) - 1);
    }
    push_tail_cells(shape_word, cell, tail_length(shape_word));
    // The record ends as planned_step ends a planned record's.
    r->shape = r->function_context;
    r->kind = Rec::call;
    return Refined::body;
}

// The same, the call's walk `w` at its first argument, each argument
// taken where it stands (see planned_argument_at).
[[gnu::noinline]] Refined planned_arguments(Record* r, Record* w, const Cell* head,
                                            uint32_t length) {
    return planned_frame(
        r, [&](const Cell& types, Refined& step) __attribute__((always_inline)) {
            return planned_argument_at(r, w, head, length, types, step);
        });
}

// Takes the argument a planned record fetched, on top, where it goes.
[[gnu::noinline]] Refined take_planned_argument(Record* r) {
    ListEntries list = list_entries(r->code);
    if (!check_arg(list.entries[r->refining.entry], stack::state.top[-1], r->code, r->name,
                   r->index))
        return Refined::pending;
    ++r->refining.entry;
    ++r->index;
    return planned_step(r);
}

// Reads the path's next element for the call: the refinement it names set
// and its arguments to fetch, or the body to run (the native to call) when
// the path ends.
[[gnu::noinline]] Refined next_refinement(Record* r) {
    if (r->end >= r->count) {
        // The call keeps the path for its end: no tail is pushed again.
        r->shape = r->function_context;
        if (cell::type_of(r->code) != TYPE_FUNCTION) return Refined::run;
        r->kind = Rec::call;
        return Refined::body;
    }
    const Cell* elements = r->path_buffer->head_cell() + r->path_index;
    const Cell& element = elements[r->end++];
    uint32_t type = cell::type_of(element);
    if (type != TYPE_WORD && type != TYPE_GET_WORD) raise(err::script::bad_refine, &element);
    ListEntries list = list_entries(r->code);
    RefinementPlace place = place_of(list.entries, list.count, list.node, element);
    if (place.at < 0) raise(err::script::no_refine, &r->name, &element);
    if (named_again(r->refining.used, place.at, list.entries, list.count, list.node, elements,
                    r->saved_values, r->end - 1)) {
        Cell path{r->detail, r->path_index, r->function_context, 0};
        raise(err::script::dup_refine, &path);
    }
    bool truth = type == TYPE_WORD || refinement_truth(element);
    if (!uses_row(r))
        stack::state.base[place.slot] = truth ? logic::true_value : logic::false_value;
    else if (truth && list.entries[place.at].w3 <= row_size) { // its arguments go next
        keep_in_row(r, list.entries[place.at].w3 - 1,
                    uint32_t(stack::state.top - stack::state.base));
    }
    r->refining.entry = uint32_t(place.at) + 1;
    r->refining.slot = uint16_t(place.slot);
    r->refining.truth = truth;
    r->index = place.argument;
    return next_refinement_argument(r, list);
}

// The function's own arguments are fetched: what a function! or routine
// sees for its refinements and locals goes above them; then, through a
// path, each refinement the path names is set and its arguments fetched,
// the path read as it now is. `entries`, `count`: the function's argument
// list where it lies now.
[[gnu::noinline]] Refined refinements_from(Record* r, const Cell* entries, uint32_t count) {
    if (!uses_row(r)) {
        if (r->shape & shape::unused_tail)
            push_tail(r->shape);
        else
            push_unused(entries, r->refining.entry, count);
    }
    if (pathless(r)) {
        if (cell::type_of(r->code) != TYPE_FUNCTION) return Refined::run;
        // The call goes on as a plain one, its tail pushed.
        r->path_buffer->pins--;
        r->shape = shape::simple;
        r->kind = Rec::call;
        return Refined::body;
    }
    return read_path(r);
}

// Keeps the argument on top: one of the function's own stays there; a
// refinement's goes to its slot, or none there when the refinement is not
// used (a native's stays on top, or goes when the refinement is not
// used); then moves to the next.
inline Refined keep_refinement_argument(Record* r, const ListEntries& list) {
    if (!r->refining.named) {
        // One of the function's own arguments, in its place already.
    } else if (!uses_row(r)) {
        --stack::state.top;
        stack::state.base[++r->refining.slot] = r->refining.truth ? *stack::state.top : none::value;
    } else if (!r->refining.truth) {
        --stack::state.top;
    }
    ++r->refining.entry;
    ++r->index;
    return next_refinement_argument(r, list);
}

// Takes the argument a refined record fetched, on top, once its type is
// checked.
[[gnu::noinline]] Refined take_refined_argument(Record* r) {
    ListEntries list = list_entries(r->code);
    if (!check_arg(list.entries[r->refining.entry], stack::state.top[-1], r->code, r->name,
                   r->index))
        return Refined::pending;
    return keep_refinement_argument(r, list);
}

// Fetches the refined record's next arguments, with no round through the
// loop, while each is a value, a variable or a fused operation that ends
// where it stands (see fused_argument): nothing there can run code. Each
// is taken as take_refined_argument takes it. Gives the record's next
// step; when that is still to fetch, `left` tells how the argument at the
// walk's cell goes on: not begun (`no`), or its value pushed with a word
// after it that may be an operator (`partial`).
[[gnu::noinline]] Refined fetch_in_place(Record* r, Record* w, const Cell* head, uint32_t length,
                                         Fused& left) {
    ListEntries list = list_entries(r->code);
    Refined step;
    do {
        if (!argument_in_place(r, w, head, length, list.entries[r->refining.entry], left, step))
            return step;
        step = keep_refinement_argument(r, list);
    } while (step == Refined::fetch);
    return step;
}

// Fetches the argument of a literal or get-word entry at the walk's cell
// that the walker's fetch pushes as it stands (all but a paren, get-word
// or get-path for a literal entry), checked, `next` the record's next
// step; false (nothing done) for any other, and at the block's end.
// `list`: the function's argument list where it lies now.
[[gnu::always_inline]] inline bool take_quoted(Record* r, Record* w, const Cell* head,
                                               uint32_t length, const ListEntries& list,
                                               uint32_t& next) {
    if (w->index >= length) return false;
    const Cell& cell = head[w->index];
    uint32_t type = cell::type_of(cell);
    const Cell& entry = list.entries[r->refining.entry];
    if (kind_of(entry) == arg_kind::literal &&
        (type == TYPE_PAREN || type == TYPE_GET_WORD || type == TYPE_GET_PATH))
        return false;
    stack::push(cell);
    ++w->index;
    if (!check_arg(entry, stack::state.top[-1], r->code, r->name, r->index))
        next = uint32_t(Refined::pending);
    else
        next = uint32_t(keep_refinement_argument(r, list));
    return true;
}

[[gnu::noinline]] bool quoted_argument(Record* r, Record* w, const Cell* head, uint32_t length,
                                       uint32_t& next) {
    return take_quoted(r, w, head, length, list_entries(r->code), next);
}

// Begins the call of a function by a word at the walk's cell, or of one
// met there, as begin_listed_call does (its record on top, the walk past
// the cell) and gives the record's next step, the argument list read
// once: the arguments taken as they stand that come first are taken
// here, as quoted_argument takes them.
[[gnu::noinline]] Refined begin_listed_steps(const Cell& function, const Cell& name, Record* w,
                                             const Cell* head, uint32_t length) {
    Cell list_cell = argument_list(function, name);
    Record* r = open_listed_call(function, name, nullptr, 0, w, list_cell);
    ++w->index;
    ListEntries list = entries_of(list_cell);
    auto step = uint32_t(next_refinement_argument(r, list));
    while (Refined(step) == Refined::fetch_unevaluated && r[-1].kind != Rec::applied &&
           take_quoted(r, w, head, length, list, step)) {
    }
    return Refined(step);
}

// Raises the error of a word at the start of an expression that has no
// value to give or call: unbound (null), unset, or an operator with no
// left operand. The error is raised as fail raises it (pending under a
// try).
[[gnu::noinline]] void refuse_word(const Cell& word_cell, const Cell* value) {
    const Cell word = word_cell;
    if (!value) raise(err::script::not_in_context, &word);
    fail(cell::type_of(*value) == TYPE_OP ? err::script::no_op_arg : err::script::no_value, &word);
}

// Raises the error of an operator value met in a block, as the walker does.
[[noreturn, gnu::noinline]] void refuse_operator_value() {
    runtime::fire_error(runtime::Category::internal, err::internal::not_done);
}

// Pushes the value of a get-word, lit-word, lit-path or issue at `pos`.
[[gnu::noinline]] void push_quoted(const Cell* pos, const Cell* tail) {
    stack::push(quoted_value(pos, tail));
}

// A path of words, the first holding an object whose values are not on
// the stack, and every element after it but the last a field of the
// object the element before gives that holds another such object, read
// through the entry the path's own plan has at the element (see
// inner_object): `o/x`, `o/x:`, `system/view/debug?`. The last element
// names a field of `object`; or, in a path whose field holds a function
// (`o/f/only`), the element before the refinements that follow it.
struct ObjectPath {
    const Cell* object;
    const Cell* field_word;
};

// Whether the word table `table` holds the word `symbol` at `index`.
[[gnu::noinline]] bool table_holds(NodeId table, uint32_t index, uint32_t symbol) {
    Buffer* words = memory::buffer_of(hashtable::record_of(table).blk);
    return index < words->length() && words->head_cell()[index].w2 == symbol;
}

// The index of the field that the word `word` names in the object whose
// context is `ctx`, where the entry decoded for it knows it: good while
// the epoch stays (a table's node is reused only after a collection) for
// every object with that word table (a table only grows at its end), and
// for every other object whose table holds the field's word at the same
// place (objects made from one spec, a table each): a context holds a word
// once, whatever its spelling, so a look-up finds it there. The word bound
// to the object itself names its own place, as the object's path reading
// takes it. -1 where the entry, a field's in this epoch, does not know it.
[[gnu::always_inline]] inline int32_t known_field(const Entry& entry, const Cell& word,
                                                  NodeId ctx) {
    NodeId table = context::cell_of(ctx).w1;
    if (word.w2 != entry.value.w2 ||
        (table != entry.value.w1 && !table_holds(table, entry.value.w3, word.w2)))
        return -1;
    return int32_t(word.w1 == ctx ? word.w3 : entry.value.w3);
}

// Whether the value is an object whose values are not on the stack.
[[gnu::always_inline]] inline bool plain_object(const Cell& value) {
    if (cell::type_of(value) != TYPE_OBJECT) return false;
    const Cell& ctx = context::cell_of(value.w1);
    return ctx.w2 && !(ctx.header & context::flag::on_stack);
}

[[gnu::always_inline]] inline Cell* field_slot(NodeId ctx, int32_t index) {
    return memory::buffer_of(context::cell_of(ctx).w2)->head_cell() + index;
}

// The object that the inner elements of an object path give, the first
// element's object `object` (see ObjectPath), each field found through
// its entry in the path's own plan; null where one is not known there or
// holds no such object.
[[gnu::noinline]] const Cell* inner_object(const Cell& path, const Cell* elements, const Cell* last,
                                           const Cell* object) {
    BlockPlan* plan = kept_plan_of(path.w2);
    if (!plan) return nullptr;
    for (const Cell* element = elements + 1; element < last; ++element) {
        const Entry* entry = entry_at(plan, uint32_t(element - elements) + path.w1);
        if (!entry || !entry->good(Role::field)) return nullptr;
        NodeId ctx = object->w1;
        int32_t index = known_field(*entry, *element, ctx);
        if (index < 0) return nullptr;
        object = field_slot(ctx, index);
        if (!plain_object(*object)) return nullptr;
    }
    return object;
}

// Whether the path is an object path (see ObjectPath) whose field is
// followed by `refinements` elements, `found` telling its last object and
// its field's element.
[[gnu::always_inline]] inline bool object_path(const Cell& path, uint32_t refinements,
                                               ObjectPath& found) {
    Buffer* buffer = memory::buffer_of(path.w2);
    const Cell* elements = buffer->head_cell() + path.w1;
    const Cell* last = buffer->tail_cell() - 1 - refinements;
    if (last <= elements || cell::type_of(elements[0]) != TYPE_WORD ||
        cell::type_of(*last) != TYPE_WORD)
        return false;
    const Cell* object = word_value(elements[0]);
    if (!object || !plain_object(*object)) return false;
    if (last != elements + 1) [[unlikely]] {
        object = inner_object(path, elements, last, object);
        if (!object) return false;
    }
    found = {object, last};
    return true;
}

// The index of the field that an object path names (see ObjectPath),
// where the plan entry of the path's cell knows it (see known_field); -1
// where the path is read along its elements (another shape, no entry
// decoded).
[[gnu::always_inline]] inline int32_t planned_field(const Entry* entry, const Cell& path,
                                                    ObjectPath& found) {
    if (!entry || !entry->good(Role::field) || !object_path(path, 0, found)) return -1;
    return known_field(*entry, *found.field_word, found.object->w1);
}

// The same for an object path whose field holds a function and is
// followed by the elements naming its refinements, where its entry (role
// method) knows the field and counts them.
[[gnu::noinline]] int32_t planned_method(const Entry& entry, const Cell& path, ObjectPath& found) {
    if (!entry.good(Role::method) || !object_path(path, entry.fast, found)) return -1;
    return known_field(entry, *found.field_word, found.object->w1);
}

// The slot of the field an object path names, where its plan entry
// `entry` knows the field; null where the path is read along its elements
// (see above).
[[gnu::always_inline]] inline const Cell* known_field_slot(const Entry* entry, const Cell& path) {
    ObjectPath found;
    int32_t index = planned_field(entry, path, found);
    return index < 0 ? nullptr : field_slot(found.object->w1, index);
}

// The value an object path reads, where its plan entry `entry` knows the
// field; null where the path is read along its elements (see above, and a
// field unset, an error, or holding a function, a call).
[[gnu::always_inline]] inline const Cell* known_field_value(const Entry* entry, const Cell& path) {
    const Cell* value = known_field_slot(entry, path);
    return value && word_yields[cell::type_of(*value)] ? value : nullptr;
}

// The slot of the field a path `o/x` at the walk's cell names (see
// known_field_slot).
[[gnu::always_inline]] inline const Cell* planned_field_slot(const Record* w, const Cell& path) {
    return known_field_slot(entry_at(w->plan, w->index), path);
}

// The same for an object path taken as an operand where it stands.
[[gnu::noinline]] const Cell* planned_field_operand(const Entry* entry, const Cell& path) {
    return known_field_value(entry, path);
}

// Decodes into `entry` where the field that the word names lies in the
// object's word table, when the object has the field; -1 (nothing
// decoded) where it has none.
int32_t decode_field(Entry* entry, const Cell& word, NodeId ctx, Role role = Role::field,
                     uint8_t refinements = 0) {
    int32_t at = context::find_word(ctx, word.w2, true);
    if (at >= 0)
        entry->take(role, Cell{TYPE_NONE, context::cell_of(ctx).w1, word.w2, uint32_t(at)},
                    refinements);
    return at;
}

// Whether the path's element at `element`, its field's value `value`,
// begins the refinements of a call: a path (not a set-path) whose field
// holds a function the core calls through a path, with at most 255 elements
// after it.
inline bool calls_with_refinements(const Cell& path, const Cell& value, const Cell* element,
                                   const Cell* last) {
    return cell::type_of(path) == TYPE_PATH && element < last && last - element <= UINT8_MAX &&
           refined_call_fits(value, nullptr);
}

// Decodes the entries of the object path (see ObjectPath) at `index` in
// the walk: those of its inner elements in the path's own plan, made the
// second time the path is met, and that of its last in the walk's (with
// role method, for a function's field followed by refinements).
void plan_field(const Record* w, uint32_t index, const Cell& path) {
    Entry* entry = entry_at(w->plan, index);
    ObjectPath found;
    if (!entry || planned_field(entry, path, found) >= 0) return;
    Buffer* buffer = memory::buffer_of(path.w2);
    const Cell* elements = buffer->head_cell() + path.w1;
    const Cell* last = buffer->tail_cell() - 1;
    if (last <= elements || cell::type_of(elements[0]) != TYPE_WORD) return;
    const Cell* object = word_value(elements[0]);
    BlockPlan* plan = last == elements + 1 ? nullptr : take_plan(path.w2, buffer);
    for (const Cell* element = elements + 1; element <= last; ++element) {
        if (!object || !plain_object(*object) || cell::type_of(*element) != TYPE_WORD) return;
        NodeId ctx = object->w1;
        if (element == last) {
            decode_field(entry, *element, ctx);
            return;
        }
        Entry* inner = entry_at(plan, path.w1 + uint32_t(element - elements));
        if (!inner || decode_field(inner, *element, ctx) < 0) return;
        object = field_slot(ctx, known_field(*inner, *element, ctx));
        if (calls_with_refinements(path, *object, element, last)) {
            decode_field(entry, *element, ctx, Role::method, uint8_t(last - element));
            return;
        }
    }
}

// Sets the field that the set-path `path` names to `value`, where the
// plan entry of the set-path's cell (`entry`) knows the field and the set
// needs no handler: the field marked set, as the object's path setting
// marks it (a first set of an object made in a loop, its marks cleared
// when it was made), in its own word table: a shared one, which the mark
// would copy (an allocation, which a set in line does not make), leaves
// the set to the path's elements, as does any path the entry does not
// know.
[[gnu::always_inline]] inline bool set_planned_field(const Entry* entry, const Cell& path,
                                                     const Cell& value) {
    ObjectPath found;
    int32_t index = planned_field(entry, path, found);
    if (index < 0 || found.object->w3) return false;
    NodeId ctx = found.object->w1;
    if (context::shares_words(ctx)) return false;
    context::word_at(ctx, uint32_t(index))->header |= context::flag::set_mark;
    // A plain object's values are not on the stack (see plain_object).
    context::store_slot(field_slot(ctx, index), value);
    return true;
}

// Sets in line the field that the set-path `o/x:` at the walk's cell names
// when its value is a chain computed in place and the set is one
// set_planned_field makes: nothing there can fail or run code.
[[gnu::always_inline]] inline bool set_path_in_line(Record* w, const Cell* head, uint32_t length,
                                                    const Entry* entry) {
    return store_in_line(w, head, length, [&](const Cell& value) {
        return set_planned_field(entry, head[w->index], value);
    });
}

// Pushes the item of the block that an integer picks, as the block's path
// reading picks it (none past either end); false (nothing pushed) for an
// item that is a function, which the path calls.
bool pick_item(const Cell& block, const Cell& index) {
    const Cell* picked = picked_item(block, index);
    if (!picked) {
        stack::push(none::value);
        return true;
    }
    const Cell& item = *picked;
    switch (cell::type_of(item)) {
    case TYPE_FUNCTION:
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_ROUTINE: return false;
    default: stack::push(item); return true;
    }
}

// Pushes the coordinate that the path `b/1/x` reads of the pair the
// block's item holds, as the pair's path reading gives it; false (nothing
// pushed) for any other item or element, which the path reading takes (an
// error among them).
bool pick_coordinate(const Cell& block, const Cell& index, const Cell& element) {
    const Cell* item = picked_item(block, index);
    if (!item || cell::type_of(*item) != TYPE_PAIR) return false;
    int32_t component = compound::component_index(element, 2);
    if (component < 1 || component > 2) return false;
    integer::push(component == 1 ? pair::x_of(*item) : pair::y_of(*item));
    return true;
}

// How a path at the start of an expression goes on.
enum class PathStart { call, planned, native, value, read };

// Begins the call of `function` (its argument list `list`, built) through
// `path`, whose elements from `first` on name its refinements (see
// begin_listed_call); `step`: the record's first step.
[[gnu::always_inline]] inline PathStart open_path_call(const Cell& function, const Cell& list,
                                                       const Cell& name, const Cell& path,
                                                       uint32_t first, Record* w, uint32_t& step) {
    Record* r = open_listed_call(function, name, &path, first, w, list);
    step = uint32_t(next_refinement_argument(r, entries_of(list)));
    return PathStart::call;
}

// The values whose paths of one element the core reads itself: their path
// reading only reads.
constexpr uint32_t read_in_place_types[] = {TYPE_BLOCK, TYPE_MAP, TYPE_STRING};

inline bool reads_in_place(uint32_t type) {
    return std::find(std::begin(read_in_place_types), std::end(read_in_place_types), type) !=
           std::end(read_in_place_types);
}

// Reads the path `head/element` of a block, map or string value (`m/key`)
// as the walker's path reading does, with no walk along the path: the
// value pushed, or the call of a function found there begun (a refined
// record on top); read for an element the path reading evaluates or
// refuses (a paren, a get-word, unset!), or a function the core does not
// call. `step`: a call's first step.
[[gnu::noinline]] PathStart read_pair(Record* w, const Cell& path, Cell head,
                                      const Cell& element_cell, uint32_t& step) {
    Cell element = element_cell;
    uint32_t type = cell::type_of(element);
    if (type == TYPE_PAREN || type == TYPE_GET_WORD || type == TYPE_UNSET) return PathStart::read;
    Cell path_value = path;
    Cell grand_parent{cell::unset_header, 0, 0, 0};
    Cell previous = memory::buffer_of(path.w2)->head_cell()[path.w1];
    // A type may leave its answer in a cell it pushed.
    Cell* top = stack::state.top;
    Cell value = *dispatch::eval_path(&head, &element, nullptr, &path_value, &grand_parent,
                                      &previous, 1, false, false, true, false);
    stack::state.top = top;
    switch (cell::type_of(value)) {
    case TYPE_FUNCTION:
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_ROUTINE: {
        Cell name = type == TYPE_WORD ? element : words::word<"<anon>">();
        Cell list;
        if (!path_call_list(value, name, list)) return PathStart::read;
        return open_path_call(value, list, name, path, 2, w, step);
    }
    default: stack::push(value); return PathStart::value;
    }
}

// Begins the call of a function! through a path whose plan names its
// refinements (`named`): a plain call's record fetches the function's own
// arguments, the path kept aside (its node, index and the entries named);
// `begin_planned_refinements` takes over when they are fetched. A path
// naming none, read whole before the arguments (an object's field, `o/f`),
// gets an unused tail (empty for a function of a simple shape) so that it
// does too, and the call goes on as one through the path.
[[gnu::always_inline]] inline void begin_planned_call(const Cell& function, const Cell& name,
                                                      const Cell& path, uint32_t named, Record* w) {
    Record* r = begin_call(Rec::call, function, name, w);
    r->frame = stack::state.ctop - 1;
    r->shape = core_shape(function) | (named ? 0 : shape::unused_tail);
    r->count = r->shape & shape::count_mask;
    r->detail = uint8_t(cell::type_of(path));
    r->function_context = path.w2;
    r->path_index = path.w1;
    r->end = named;
    r->saved_values = plan_drops;
}

// The entries of an argument list that the elements of a path after its
// head word name, a bit per entry, where each element is a word naming a
// refinement, in the list's order, among its first 32 entries; else 0.
// `last`: the entry of the last one.
uint32_t named_in_order(const Cell* elements, const Cell* tail, const ListEntries& list,
                        int32_t& last) {
    uint32_t named = 0;
    last = -1;
    for (const Cell* element = elements + 1; element < tail; ++element) {
        if (cell::type_of(*element) != TYPE_WORD) return 0;
        int32_t at = place_of(list.entries, list.count, list.node, *element).at;
        if (at <= last || at >= 32) return 0;
        named |= uint32_t(1) << at;
        last = at;
    }
    return named;
}

// The entries of a function!'s argument list that the elements of a path
// after its head word name, a bit per entry, where a planned record can
// fetch the call's arguments: the function's refinements and locals fit its
// shape's row, each element is a word naming a refinement, in the list's
// order, every entry up to the last one named is an argument or a
// refinement (so that an entry's index is its frame slot), and the
// arguments of the function and of the refinements named are all
// evaluated ones. 0 where the path is read element by element.
uint32_t path_call_refinements(const Cell* elements, const Cell* tail, const Cell& function) {
    if (!(argument_list(function).w3 & shape::unused_tail)) return 0;
    ListEntries list = list_entries(function);
    int32_t last;
    uint32_t named = named_in_order(elements, tail, list, last);
    if (!named) return 0;
    bool fetched = true; // the function's own arguments, then a named refinement's
    for (uint32_t j = 0; j < list.count && (int32_t(j) <= last || fetched); ++j) {
        const Cell& at = list.entries[j];
        if (cell::type_of(at) == TYPE_REFINEMENT) {
            fetched = named >> j & 1;
            continue;
        }
        // After the last refinement named, its arguments end at the next
        // entry that is not one.
        bool argument = argument_entry(at);
        if (int32_t(j) > last && !argument) break;
        if (!argument || (fetched && kind_of(at) != arg_kind::normal)) return 0;
    }
    return named;
}

// A call of a native or action through a path that names refinements
// fetches its own arguments, then those of each refinement in the path's
// order, and hands the native a row of where each refinement's arguments
// lie in its frame. Where every argument is an evaluated one, each element
// of the path a word naming a refinement in the list's order, and every
// refinement fits the row, what the call fetches and the row are read from
// the list once: the call's plan, kept in a small cache while the binding
// epoch lasts (a collection, which may free the spec, moves it).
constexpr uint32_t max_planned_arguments = 6;

struct PlannedNative {
    uint64_t epoch;
    Cell function;
    uint32_t named;
    uint32_t count;
    // The path's elements that name the refinements, one each.
    uint32_t elements;
    // For each argument fetched: its entry in the list, the number errors
    // give it, and the element of the path that names its refinement (0
    // for one of the native's own).
    uint8_t entry[max_planned_arguments];
    uint8_t number[max_planned_arguments];
    uint8_t element[max_planned_arguments];
    Cell types[max_planned_arguments];
    int32_t row[row_size];
};

std::array<PlannedNative, 64> planned_natives;

// Adds to the plan the evaluated arguments of the entries from `from` on,
// up to the first entry that is not an argument: false for an argument
// of another kind, or one too many.
bool plan_arguments(PlannedNative& plan, const ListEntries& list, uint32_t from, uint32_t number,
                    uint32_t element) {
    for (uint32_t j = from; j < list.count && cell::type_of(list.entries[j]) == TYPE_TYPESET; ++j) {
        uint32_t kind = kind_of(list.entries[j]);
        if (kind == arg_kind::ret) continue;
        if (kind != arg_kind::normal || plan.count == max_planned_arguments) return false;
        plan.entry[plan.count] = uint8_t(j);
        plan.number[plan.count] = uint8_t(number++);
        plan.element[plan.count] = uint8_t(element);
        plan.types[plan.count++] = list.entries[j];
    }
    return true;
}

// Reads the plan of a call of the native through a path naming the
// entries `named` of its list: false where the call cannot be planned.
bool plan_native_call(PlannedNative& plan, const ListEntries& list, uint32_t named) {
    plan.count = 0;
    std::fill(std::begin(plan.row), std::end(plan.row), -1);
    if (!plan_arguments(plan, list, 0, 0, 0)) return false;
    uint32_t element = 0;
    for (uint32_t left = named; left; left &= left - 1) {
        auto at = uint32_t(std::countr_zero(left));
        uint32_t number = list.entries[at].w3;
        if (cell::type_of(list.entries[at]) != TYPE_REFINEMENT || number == 0 || number > row_size)
            return false;
        plan.row[number - 1] = int32_t(plan.count);
        uint32_t argument = 0;
        for (uint32_t j = 0; j < at; ++j) argument += argument_entry(list.entries[j]);
        if (!plan_arguments(plan, list, at + 1, argument, ++element)) return false;
    }
    plan.elements = element;
    return true;
}

// The entries of a native's or action's argument list that the elements
// of a path after its head word name, where its call can be planned; else
// 0, the path read element by element.
uint32_t native_path_refinements(const Cell* elements, const Cell* tail, const Cell& function) {
    ListEntries list = list_entries(function);
    int32_t last;
    uint32_t named = named_in_order(elements, tail, list, last);
    PlannedNative plan;
    return named && plan_native_call(plan, list, named) ? named : 0;
}

// Reads the plan of the call of the native through a path naming the
// entries `named` of its list into the cache's place `index`. The reading
// cannot fail: the path's entry that gave `named` was decoded for this
// function in this epoch, by native_path_refinements, which read the same
// plan.
[[gnu::noinline]] void replan_native(uint32_t index, const Cell& function, uint32_t named) {
    PlannedNative& plan = planned_natives[index];
    plan_native_call(plan, list_entries(function), named);
    plan.epoch = binding::epoch;
    plan.function = function;
    plan.named = named;
}

// The cached plan of the call of the native through a path naming the
// entries `named` of its list (see native_path_refinements), read anew
// where the cache holds another: its index in the cache.
[[gnu::always_inline]] inline uint32_t cached_native_plan(const Cell& function, uint32_t named) {
    uint32_t index = (function.w2 * 31 + named) % planned_natives.size();
    const PlannedNative& plan = planned_natives[index];
    if (plan.epoch != binding::epoch || plan.named != named || !same_cell(plan.function, function))
        [[unlikely]]
        replan_native(index, function, named);
    return index;
}

// The same, out of the loop's line.
[[gnu::noinline]] uint32_t planned_native(const Cell& function, uint32_t named) {
    return cached_native_plan(function, named);
}

// The planned call of a native through `path` (its frame begun at
// `held`, `fetched` of its arguments fetched and checked, code about to
// run for the next) goes on as the record of an unplanned call would: the
// path read up to the element naming the refinement of that argument, if
// any, and nothing read yet that code could change.
[[gnu::noinline]] Record* unplan_native(const Cell& function, const Cell& name, Cell* held,
                                        const Cell& path, const PlannedNative& plan,
                                        uint32_t fetched, Record* w) {
    Record* r = push_call(Rec::builtin, function, name, held, 0, w);
    list_record(r, &path, 1, w);
    r->shape = 0;
    r->refining.entry = plan.entry[fetched];
    r->index = plan.number[fetched];
    uint32_t element = plan.element[fetched];
    if (!element) return r;
    const Cell* elements = r->path_buffer->head_cell() + r->path_index;
    r->count = uint32_t(r->path_buffer->tail_cell() - elements);
    r->end = element + 1;
    r->refining.used = 0;
    ListEntries list = list_entries(function);
    for (uint32_t e = 1; e <= element; ++e) {
        RefinementPlace place = place_of(list.entries, list.count, list.node, elements[e]);
        uint32_t number = list.entries[place.at].w3 - 1;
        r->refining.used |= uint64_t(1) << place.at;
        r->refining.slot = uint16_t(place.slot);
        keep_in_row(r, number, uint32_t(plan.row[number]));
    }
    r->refining.truth = true;
    r->refining.named = true;
    return r;
}

// Whether the planned call's argument `fetched`, the next to fetch, is its
// last and follows every element of the path: the unplanned record would
// have read the whole path before it, so code run for it cannot change
// what the call does with the path.
inline bool last_after_path(const PlannedNative& plan, uint32_t fetched) {
    return fetched + 1 == plan.count && plan.element[fetched] == plan.elements;
}

// Whether the planned call can fetch its argument `fetched`, the next, as
// an expression the loop runs and still go on as planned: one of the
// native's own, before which the unplanned record reads nothing of the
// path (the plan is checked to hold once it is fetched, see
// planned_native_argument), or its last after every element of the path.
inline bool fetches_planned(const PlannedNative& plan, uint32_t fetched) {
    return plan.element[fetched] == 0 || last_after_path(plan, fetched);
}

// Pushes the record of the planned call of a native through `path` (its
// frame begun at `held`) whose argument `fetched` (see fetches_planned) the
// loop fetches: the argument's number, the path's names and the path,
// pinned as an unplanned record pins it, are kept in the record (code run
// for the argument may plan other calls over the cached plan, which is
// read again from them); for its last after the path (`detail` set), the
// argument's types too, the call made as soon as it is checked.
[[gnu::noinline]] Record* push_planned_native(const Cell& function, const Cell& name, Cell* held,
                                              const Cell& path, const PlannedNative& plan,
                                              uint32_t fetched, Record* w) {
    Record* r = push_call(Rec::planned_native, function, name, held, plan.number[fetched], w);
    if (last_after_path(plan, fetched)) {
        r->detail = 1;
        static_assert(sizeof(Record::row) == sizeof(Cell));
        std::memcpy(r->row, &plan.types[fetched], sizeof(Cell));
    }
    r->shape = fetched;
    r->count = plan.named;
    r->end = plan_drops;
    r->function_context = path.w2;
    r->path_index = path.w1;
    r->path_buffer = memory::buffer_of(path.w2);
    r->path_buffer->pins++;
    return r;
}

// The trampoline of a planned call of a native through `path`, every
// argument fetched: the call made with the plan's row and ended, and the
// path's end reported to a trace the call switched on, as a refined
// record's call does. False when an exit is pending.
[[gnu::noinline]] bool call_planned_native(const Cell& function, Cell* held,
                                           const PlannedNative& plan, const Cell& path,
                                           const Record* w) {
    // Code the native runs may plan other calls over this one's plan.
    int32_t refinements[row_size];
    std::copy(std::begin(plan.row), std::end(plan.row), refinements);
    const Cell ended{cell::type_of(path), path.w1, path.w2, 0};
    call_out(w);
    run_native(function, refinements);
    if (rt.pending) return false;
    finish_call(held, true);
    if (tracing && !rt.pending)
        fire_event(event::exit, &ended, memory::buffer_of(ended.w2)->tail_cell(), nullptr,
                   stack::get_top());
    return true;
}

// What a planned native call does once the loop has fetched an argument.
enum class NativeStep {
    made,      // every argument fetched, the call made and ended
    fetch,     // its next argument to fetch, an expression
    operand,   // its next argument's first operand pushed, operators after it
    unplanned, // it goes on as an unplanned record, the argument on top
    pending,   // an exit pending
};

// Goes on with the planned call `r` of a native whose argument, an
// expression other than its last after the path, the loop has fetched (on
// top). Where the plan no longer holds (code run for the argument changed
// the path), the call goes on as the unplanned record that fetched it,
// reading the path in the buffer it pinned, as the walker reads it. Else
// the argument is checked and the next ones fetched where they stand, the
// record kept for the next that is an expression (see fetches_planned) or
// given up for the unplanned one at the first other.
[[gnu::noinline]] NativeStep planned_native_argument(Record* r, Record* w, const Cell* head,
                                                     uint32_t length) {
    const Cell function = r->code;
    const Cell name = r->name;
    Cell* held = r->held;
    const Cell path{TYPE_PATH, r->path_index, r->function_context, 0};
    Buffer* pinned = r->path_buffer;
    uint32_t fetched = r->shape;
    const PlannedNative& plan = planned_natives[planned_native(function, r->count)];
    if (!plan_holds(r)) [[unlikely]] {
        --top;
        Record* unplanned = unplan_native(function, name, held, path, plan, fetched, w);
        unplanned->path_buffer->pins--;
        unplanned->path_buffer = pinned;
        return NativeStep::unplanned;
    }
    if (!check_arg(plan.types[fetched], stack::state.top[-1], function, name, plan.number[fetched]))
        return NativeStep::pending;
    while (++fetched < plan.count) {
        Fused fused = fused_argument(w, head, length);
        if (fused == Fused::whole) {
            if (!check_arg(plan.types[fetched], stack::state.top[-1], function, name,
                           plan.number[fetched]))
                return NativeStep::pending;
            continue;
        }
        if (fetches_planned(plan, fetched)) {
            r->shape = fetched;
            r->index = plan.number[fetched];
        } else {
            --top;
            pinned->pins--;
            unplan_native(function, name, held, path, plan, fetched, w);
        }
        return fused == Fused::partial ? NativeStep::operand : NativeStep::fetch;
    }
    --top;
    bool made = call_planned_native(function, held, plan, path, w);
    pinned->pins--;
    return made ? NativeStep::made : NativeStep::pending;
}

// The refinements that the path, whose head word holds the function!,
// native or action, names (see path_call_refinements and
// native_path_refinements), from the path-call entry in the plan
// of the path's own cells, decoded when it is not good for the function.
// Builds the argument list on the first call, which may collect.
uint32_t planned_refinements(const Cell& path, const Cell& function) {
    argument_list(function, memory::buffer_of(path.w2)->head_cell()[path.w1]);
    Buffer* buffer = memory::buffer_of(path.w2);
    Entry* entry = entry_at(take_plan(path.w2, buffer), path.w1);
    if (!entry) return 0;
    if (entry->good(Role::path_call) && same_cell(entry->value, function)) [[likely]]
        return entry->shape;
    const Cell* elements = buffer->head_cell() + path.w1;
    uint32_t named = cell::type_of(function) == TYPE_FUNCTION
                         ? path_call_refinements(elements, buffer->tail_cell(), function)
                         : native_path_refinements(elements, buffer->tail_cell(), function);
    // An entry naming none tells that the path is read element by element.
    entry->take(Role::path_call, function, 0, named);
    return named;
}

// Decodes the path-call entry of the path at the walk's cell, whose head
// word (`head`) holds the function and whose own plan names its
// refinements, where the word can be planned (see Role::path_call).
void plan_path_cell(const Record* w, const Cell& path, const Cell& head, const Cell& function) {
    Entry* entry = entry_at(w->plan, w->index);
    BlockPlan* plan = kept_plan_of(path.w2);
    if (entry && plan && plans::plannable(head))
        entry->take(Role::path_call, function, 0, plan->serial);
}

// The entry of the path's own plan at its head word, for the plan entry
// `planned` of the path's cell (good in this epoch): still of the plan the
// entry was decoded with, naming refinements for the same function; null
// where it is not, or while tracing.
[[gnu::always_inline]] inline const Entry* planned_path_entry(const Cell& path,
                                                              const Entry& planned) {
    BlockPlan* plan = kept_plan_of(path.w2);
    if (!plan || plan->serial != planned.shape || tracing) return nullptr;
    const Entry* entry = entry_at(plan, path.w1);
    if (!entry || !entry->good(Role::path_call) || !entry->shape ||
        !same_cell(entry->value, planned.value))
        return nullptr;
    return entry;
}

// Begins the call of a function!, native or action through the path at
// the walk's cell as its plan entry (`planned`, good in this epoch) says,
// with no reading of the path's head word: the path's own plan still the
// one the entry was decoded with, its entry naming refinements for the
// same function. A function!'s call begun (`planned`), or a native's left
// to the loop (`native`, `step` the index of its plan in the cache); `read`
// where start_path begins the path.
[[gnu::noinline]] PathStart begin_planned_path(Record* w, const Cell& path, const Entry& planned,
                                               uint32_t& step) {
    const Entry* entry = planned_path_entry(path, planned);
    if (!entry) return PathStart::read;
    if (uses_row(cell::type_of(planned.value))) {
        step = cached_native_plan(planned.value, entry->shape);
        return PathStart::native;
    }
    const Cell name = memory::buffer_of(path.w2)->head_cell()[path.w1];
    begin_planned_call(planned.value, name, path, entry->shape, w);
    return PathStart::planned;
}

// How many arguments the call of a function! through a path whose
// elements name the entries `named` of its list (see
// path_call_refinements) takes: its own, then those of each refinement
// named.
uint32_t planned_argument_count(const Cell& function, uint32_t own, uint32_t named) {
    ListEntries list = list_entries(function);
    uint32_t count = own;
    for (; named; named &= named - 1)
        for (auto at = uint32_t(std::countr_zero(named)) + 1;
             at < list.count && argument_entry(list.entries[at]); ++at)
            ++count;
    return count;
}

// The most arguments of a call through a path taken where they stand (see
// paren_path_call and method_in_place).
constexpr uint32_t path_arguments_in_place = 8;

// Reads the `count` cells from `cells`, each a value or a variable (not
// unset) taken where it stands, into `arguments`; false where one is
// anything else (an operator's word among them).
inline bool arguments_in_place(const Cell* cells, uint32_t count, Cell* arguments) {
    for (uint32_t k = 0; k < count; ++k) {
        const Cell* value = operand_in_place(cells[k]);
        if (!value) return false;
        arguments[k] = *value;
    }
    return true;
}

// Fills the frame of the call `r` of begin_planned_call with the arguments
// read by arguments_in_place, each checked against its types: the body to
// run, or the error of an argument of none of them pending.
Refined frame_in_place(Record* r, const Cell* arguments) {
    uint32_t next = 0;
    return planned_frame(
        r, [&](const Cell& types, Refined& left) __attribute__((always_inline)) {
            stack::push(arguments[next++]);
            if (check_arg(types, stack::state.top[-1], r->code, r->name, r->index)) return true;
            left = Refined::pending;
            return false;
        });
}

// Begins the call of a function! through the path at a paren's first cell
// `at` (the paren `paren`, its cells `cells` up to `end`) from the walk
// `w` around the paren, as the paren's walk would begin it through the
// path's plan entry `planned` (good in this epoch), when the rest of the
// paren is the call's arguments, each a value or a variable (not unset)
// taken where it stands (`(f/scale m 3)`): such cells hold no operator.
// The call counts as the paren under way until it ends, and an argument
// of a type the function does not take raises its error near the paren's
// statement, as the paren's walk would. `made`: the call begun, every
// argument in its frame, its body to run; `pending`: an argument's error;
// `not_made` (nothing pushed, nothing run) for any other paren. The
// entry's `fast` keeps the call's count of arguments, plus one, once
// known.
[[gnu::noinline]] LoneCall paren_path_call(Entry& planned, const Cell* cells, uint32_t at,
                                           uint32_t end, const Cell& paren, Record* w) {
    const Cell& function = planned.value;
    if (cell::type_of(function) != TYPE_FUNCTION || top->kind == Rec::applied)
        return LoneCall::not_made;
    const Cell& path = cells[at];
    const Entry* entry = planned_path_entry(path, planned);
    if (!entry) return LoneCall::not_made;
    uint32_t named = entry->shape;
    if (!planned.fast) {
        uint32_t own = core_shape(function) & shape::count_mask;
        planned.fast = uint8_t(std::min(planned_argument_count(function, own, named) + 1,
                                        path_arguments_in_place + 2));
    }
    uint32_t count = planned.fast - 1u;
    Cell arguments[path_arguments_in_place];
    if (count > path_arguments_in_place || end - at - 1 != count ||
        !arguments_in_place(cells + at + 1, count, arguments))
        return LoneCall::not_made;
    const Cell name = memory::buffer_of(path.w2)->head_cell()[path.w1];
    begin_planned_call(function, name, path, named, w);
    Record* r = top;
    r->in_paren = 1;
    ++stack::state.frameless_parens;
    std::memcpy(&position, &paren, sizeof(Cell));
    position_in_walk = false;
    Refined step = frame_in_place(r, arguments);
    position_in_walk = true;
    return step == Refined::body ? LoneCall::made : LoneCall::pending;
}

// Reads the `count` arguments of a method call from cell `at` into
// `arguments` where each is a value or a variable as operand_in_place
// gives it, or the field an object path reads where its entry knows the
// field (`event/offset`, see planned_field_operand); false where one is
// none.
[[gnu::noinline]] bool fields_in_place(BlockPlan* plan, const Cell* head, uint32_t at,
                                       uint32_t count, Cell* arguments) {
    for (uint32_t k = 0; k < count; ++k) {
        const Cell& cell = head[at + k];
        const Cell* value = operand_in_place(cell);
        if (!value && cell::type_of(cell) == TYPE_PATH)
            value = planned_field_operand(entry_at(plan, at + k), cell);
        if (!value) return false;
        arguments[k] = *value;
    }
    return true;
}

// Begins the call of the function! that the object path at the walk's
// cell reads, its field known (`o/f x`, `face/actors/on-click face event`:
// no element names a refinement), as a call through a path whose plan
// names none. Where its arguments are the cells after the path, each a
// value, a variable or an object's field taken where it stands (see
// fields_in_place), with no operator after the last, they are all taken
// so; else as planned_arguments takes them. The path is read whole before
// any code runs for them, so the function it read is the one called, as
// when the path is read along its elements. `step`: the next step of the
// call (see planned_arguments). False, with nothing pushed, for any other
// value, a function with no argument and an operator after it, or
// arguments past the block's end.
// `path` lies in the walk's block, which the walk pins.
[[gnu::noinline]] bool method_in_place(Record* w, const Cell& path, const Cell& field,
                                       uint32_t& step) {
    if (cell::type_of(field) != TYPE_FUNCTION || top->kind == Rec::applied) return false;
    // Reading the shape builds the function's argument list the first
    // time, which may collect and move the object's values.
    const Cell function = field;
    uint32_t shape_word = core_shape(function, memory::buffer_of(path.w2)->tail_cell()[-1]);
    uint32_t count = shape_word & shape::count_mask;
    if (!shape_word || count > path_arguments_in_place) return false;
    const Cell* head = w->buffer->head_cell();
    uint32_t length = statement_length(w, head);
    uint32_t at = w->index + 1;
    Cell arguments[path_arguments_in_place];
    if (at + count > length) return false;
    // Most arguments are values or variables: the plain reader, in line,
    // comes first, and only where it stops are they read again with the
    // object paths among them (a reader of both in line made every call
    // dearer).
    if ((arguments_in_place(head + at, count, arguments) ||
         fields_in_place(w->plan, head, at, count, arguments)) &&
        ends_expression(w->plan, head, at + count, length)) {
        begin_planned_call(function, memory::buffer_of(path.w2)->tail_cell()[-1], path, 0, w);
        w->index = at + count;
        step = uint32_t(frame_in_place(top, arguments));
        return true;
    }
    if (!count) return false;
    // Other arguments are fetched as those of a call through a path whose
    // plan names no refinement: each that is a value or a variable where
    // it stands, the others by the loop (`step`).
    begin_planned_call(function, memory::buffer_of(path.w2)->tail_cell()[-1], path, 0, w);
    w->index = at;
    step = uint32_t(planned_arguments(top, w, head, length));
    return true;
}

// Starts the path at the walk's cell, untraced: the call of the function
// its word holds (a refined record on top, the path's elements after the
// word naming its refinements), or of the function an object's field
// holds where the plan knows the field (`o/f`); a block's item picked by
// an integer (`b/1`) pushed; or else read along the path. `step`: a
// call's first step (see first_refined_step); or the call of a native or
// action whose plan the path's names (`called`, `step` the index of its
// plan in the cache) left to the loop.
[[gnu::noinline]] PathStart start_path(Record* w, const Cell& path, uint32_t& step, Cell& called) {
    Buffer* buffer = memory::buffer_of(path.w2);
    const Cell* elements = buffer->head_cell() + path.w1;
    if (tracing || elements + 1 >= buffer->tail_cell() || cell::type_of(elements[0]) != TYPE_WORD)
        return PathStart::read;
    const Cell* v = word_value(elements[0]);
    if (!v) return PathStart::read;
    Cell function = *v;
    uint32_t first = 1;
    bool two = elements + 2 == buffer->tail_cell();
    if (cell::type_of(function) == TYPE_BLOCK && cell::type_of(elements[1]) == TYPE_INTEGER) {
        if (two) return pick_item(function, elements[1]) ? PathStart::value : PathStart::read;
        if (elements + 3 == buffer->tail_cell() && cell::type_of(elements[2]) == TYPE_WORD)
            return pick_coordinate(function, elements[1], elements[2]) ? PathStart::value
                                                                       : PathStart::read;
    }
    if (two && reads_in_place(cell::type_of(function)))
        return read_pair(w, path, function, elements[1], step);
    if (cell::type_of(function) == TYPE_OBJECT) {
        ObjectPath found;
        const Entry* entry = entry_at(w->plan, w->index);
        int32_t index = entry && entry->role == Role::method ? planned_method(*entry, path, found)
                                                             : planned_field(entry, path, found);
        if (index < 0) return PathStart::read;
        function = *field_slot(found.object->w1, index);
        first = uint32_t(found.field_word - elements) + 1;
    }
    if (first == 1 && cell::type_of(function) == TYPE_FUNCTION)
        if (uint32_t named = planned_refinements(path, function)) {
            const Cell name = memory::buffer_of(path.w2)->head_cell()[path.w1];
            plan_path_cell(w, path, name, function);
            begin_planned_call(function, name, path, named, w);
            return PathStart::planned;
        }
    if (first == 1 && uses_row(cell::type_of(function)))
        if (uint32_t named = planned_refinements(path, function)) {
            plan_path_cell(w, path, elements[0], function);
            step = cached_native_plan(function, named);
            called = function;
            return PathStart::native;
        }
    // The function! of an object's field that ends the path (`o/f (x)`):
    // its call fetches its own arguments as one through a path naming no
    // refinement, the path read whole before them as the walker reads it.
    // Reading the shape builds the argument list the first time, which may
    // collect and move the path's cells: the name is read after it.
    if (first > 1 && elements + first == buffer->tail_cell() &&
        cell::type_of(function) == TYPE_FUNCTION &&
        core_shape(function, memory::buffer_of(path.w2)->tail_cell()[-1])) {
        begin_planned_call(function, memory::buffer_of(path.w2)->tail_cell()[-1], path, 0, w);
        return PathStart::planned;
    }
    const Cell name = memory::buffer_of(path.w2)->head_cell()[path.w1 + first - 1];
    Cell list;
    if (!path_call_list(function, name, list)) return PathStart::read;
    return open_path_call(function, list, name, path, first, w, step);
}

// Whether the core makes the call of a function met inside a path.
bool takes_path_call(const Cell& function, const Cell& name) {
    return refined_call_fits(function, &name);
}

// Pushes the value of the path or get-path at the walk's cell, read along
// the path as the walker reads it; gives the position after the path. A
// function met inside the path is not called there: its call is begun
// (`called`, a refined record on top), its arguments after the path.
[[gnu::noinline]] const Cell* path_value(Record* w, const Cell* head, uint32_t length,
                                         bool& called) {
    call_out(w);
    const Cell path = head[w->index];
    if (cell::type_of(path) == TYPE_PATH) plan_field(w, w->index, path);
    PathCall call;
    call.takes = takes_path_call;
    const Cell* next = read_path_value(path, head + w->index + 1, head + length, w->code,
                                       cell::type_of(path) == TYPE_GET_PATH, call);
    called = call.found;
    if (called) begin_listed_call(call.function, call.name, &path, call.element + 1, w);
    return next;
}

// Sets the path of the set-path record `r` to the value on top of its
// frame, which then holds the value in its slot 0. A function met inside
// the path is not called there: its call is begun (true, a refined record
// on top, its arguments after the set-path's value) and `r` hands its
// value on as the set-path's.
[[gnu::noinline]] bool set_path_value(Record* r, Record* w, const Cell* head, uint32_t length) {
    call_out(w);
    plan_field(w, r->index, r->code);
    PathCall call;
    call.takes = takes_path_call;
    set_path_or_hand_off(r->code, head + w->index, head + length, w->code, call);
    if (!call.found || rt.pending) return false;
    r->kind = Rec::handed;
    r->detail = true;
    r->index = w->index;
    const Cell path = r->code;
    begin_listed_call(call.function, call.name, &path, call.element + 1, w);
    return true;
}

// Whether the argument at the walk's cell for the entry is a get-path
// taken as a literal argument: the core reads it (see `literal_path`).
inline bool literal_get_path(const Cell& entry, const Record* w, const Cell* head,
                             uint32_t length) {
    return w->index < length && kind_of(entry) == arg_kind::literal &&
           cell::type_of(head[w->index]) == TYPE_GET_PATH;
}

// The call shape of an operator's function that is a function! of two
// evaluated arguments, which the core calls itself; else 0.
uint32_t operator_function_shape(const Cell& function, const Cell& name) {
    if (cell::type_of(function) != TYPE_FUNCTION) return 0;
    uint32_t shape_word = core_shape(function, name);
    return (shape_word & shape::count_mask) == 2 ? shape_word : 0;
}

// Marks the frame of an operator's call, which begins at the left operand
// (as the walker's operator call has it): the machine stack checked first.
void begin_operator_frame(const Cell& function, Cell* left, const Cell& name) {
    stack::check_machine();
    stack::state.top = left;
    if (cell::type_of(function) == TYPE_FUNCTION)
        stack::mark_interp_func(name, function.w1);
    else
        stack::mark_interp_native(name);
    stack::state.top = left + 1;
}

// Begins the call of an operator that the core calls itself when it has
// no fast operation (or no operand in the block): a native or action, or
// a function!, of two evaluated arguments. As the walker calls any
// operator, its frame begins at the left operand, which is checked first,
// and a record (kind op) waits for the right operand, which takes no
// operator after it; the record of a function! holds no shape of a native
// and goes on as the call's. False (nothing done) for another function;
// true with an exit pending when the left operand is refused.
[[gnu::noinline]] bool begin_operator_call(const Cell& function, Cell* left, const Cell& name,
                                           Record* w) {
    // The argument list is built before the left operand becomes the top.
    const BuiltinShape* shape = operator_shape(function, name);
    uint32_t shape_word = shape ? 0 : operator_function_shape(function, name);
    if (!shape && !shape_word) return false;
    begin_operator_frame(function, left, name);
    const Cell& first = shape ? shape->types[0] : list_entries(function).entries[0];
    if (!check_arg(first, *left, function, name, 0)) return true;
    Record* r = push_record(Rec::op, w);
    r->code = function;
    r->name = name;
    r->held = left;
    r->detail = uint8_t(FastOp::none);
    r->index = 1;
    r->types = shape;
    if (!shape) {
        r->frame = stack::state.ctop - 1;
        r->shape = shape_word;
        r->body_running = false;
    }
    return true;
}

// The operator's record `r` of a function! has its right operand: checked,
// the record goes on as the call's, its arguments fetched. False when the
// operand is refused (the error pending).
[[gnu::noinline]] bool enter_operator_function(Record* r) {
    if (!check_arg(list_entries(r->code).entries[1], r->held[1], r->code, r->name, 1)) return false;
    r->kind = Rec::call;
    r->index = 2;
    return true;
}

// Begins the call of any other operator (of a routine, of a function!
// whose right argument is taken unevaluated or whose list the core reads
// entry by entry): its frame as above, the left operand checked, then a
// refined record reads the function's list from the right argument on.
// A right operand to evaluate waits in an operator's record with no shape
// and no native's types (as a function!'s does), which takes no operator
// after its operand and goes on as the refined record (see
// `take_operator_operand`). Gives the record's next step (pending: the
// left operand is refused).
[[gnu::noinline]] Refined begin_listed_operator(const Cell& function, Cell* left, const Cell& name,
                                                Record* w) {
    argument_list(function, name); // built before the left operand becomes the top
    begin_operator_frame(function, left, name);
    ListEntries list = list_entries(function);
    uint32_t entry = 0;
    while (kind_of(list.entries[entry]) == arg_kind::ret) ++entry;
    if (!check_arg(list.entries[entry], *left, function, name, 0)) return Refined::pending;
    Record* r = push_call(Rec::refined, function, name, left, 1, w);
    list_record(r, nullptr, 0, w);
    r->shape = 0;
    r->refining.entry = entry + 1;
    Refined step = next_refinement_argument(r, list);
    if (step == Refined::fetch) {
        r->path_buffer->pins--;
        r->kind = Rec::op;
        r->detail = uint8_t(FastOp::none);
        r->types = nullptr;
    }
    return step;
}

// The operator's record `r` of `begin_listed_operator` has its right
// operand, on top: it goes on as the refined record, which takes it.
[[gnu::noinline]] Refined take_operator_operand(Record* r, Record* w) {
    r->kind = Rec::refined;
    r->path_buffer = w->buffer;
    r->path_buffer->pins++;
    return take_refined_argument(r);
}

// Begins the call of run_call, whose `applied` record is on top, from the
// walk `w`: its record, which reads the function's list entry by entry.
[[gnu::noinline]] Record* begin_applied_call(const Record* applied, Record* w) {
    return begin_listed_call(applied->code, applied->name, static_cast<const Cell*>(applied->types),
                             applied->index, w);
}

// Sets the walk's end for the step `next` of run_call's call `r` (the
// record just above its `applied` one): with one cell per argument, an
// evaluated argument's expression reads no further than its cell; any
// other as far as the arguments go. Gives the statement's length.
[[gnu::noinline]] uint32_t bound_applied_argument(const Record* r, Record* w, Refined next) {
    const Record& applied = r[-1];
    if (applied.detail)
        w->end = next == Refined::fetch ? std::min(w->index + 1, applied.end) : applied.end;
    return statement_length(w, w->buffer->head_cell());
}

// A loop's steps run by one activation over its kept walk (no `next`: a
// single step).
struct Steps {
    NextStep next;
    void* loop;
    StepsEnd end;
};
Steps single_step{nullptr, nullptr, StepsEnd::finished};

bool next_step(Record* walk, Steps& steps, uint32_t& length);

// Whether the core walks the block of a `try` called with no refinement
// (`function`, its block checked in slot 0 of its frame) itself, in the
// activation that meets it: unless tracing (the native's call reports its
// steps), or its block is empty, or the records or frames are at their
// limit, where the native raises the overflow from where it always has.
[[gnu::always_inline]] inline bool walks_try(const Cell& function) {
    const Cell& block = *stack::state.base;
    return cell::type_of(function) == TYPE_NATIVE && !tracing && top + 1 < records_end &&
           stack::state.ctop < stack::state.cend &&
           !empty_from(memory::buffer_of(block.w2), block.w1);
}

// The innermost try walk among the records above `floor`, or null. An
// error raised while one stands lands on its try frame: no other try frame
// stands above it whose native or protected call did not catch the error.
Record* try_walk_above(const Record* floor) {
    for (Record* r = top; r > floor; --r)
        if (r->kind == Rec::trying) return r;
    return nullptr;
}

// Begins the walk of the block of a `try` called with no refinement (see
// walks_try; held: its slot) on a record above the walk `w`, in the frames
// the native makes: a try frame, then the block's. Gives the new walk.
[[gnu::noinline]] Record* begin_try_walk(Record* w, Cell* held) {
    call_out(w);
    Cell block = *stack::state.base;
    Record* r = push_record(Rec::trying, w);
    r->held = held;
    r->frame = stack::state.ctop;
    r->detail = rt.error_exits;
    start_walk(r, block, memory::buffer_of(block.w2));
    stack::mark_try(words::word<"try">());
    rt.error_exits = true;
    stack::check_machine();
    stack::mark_eval(words::word<"<body>">());
    position_in_walk = true;
    return r;
}

// The mark, in the `detail` of a try walk's record (which holds error
// exits as they were before the try), of a walk that caught an error.
constexpr uint8_t try_caught = 2;

// Ends the try walk `r`, on top, at the end of its block: its value goes
// through the try frame to the native's (a caught error is there already),
// and from there to the try's slot, as the native's call ends.
[[gnu::noinline]] void end_try_walk(Record* r) {
    bool caught = r->detail & try_caught;
    r->detail &= ~try_caught;
    leave_try(r);
    --top;
    if (!caught) {
        stack::unwind_last();
        stack::unwind_last();
    }
    finish_call(r->held, true);
}

// Ends the records above the try walk `r`, where an error landed (the
// raise left its try frame on top, the error pushed last), and moves the
// walk to its end: the error in the native's slot 0, as its native
// leaves it.
[[gnu::noinline]] void catch_in_try_walk(Record* r) {
    unwind_records(r);
    rt.pending = 0;
    stack::state.ctop = r->frame;
    stack::state.base = r->held + 1;
    *stack::state.base = none::value;
    stack::adjust_post_try();
    r->detail |= try_caught;
    r->index = UINT32_MAX;
}

// The dispatch loop of one activation, from the walk `base`: runs until
// that walk ends (popped, unless it is a loop's kept walk, which goes on
// with the loop's next step, if any), or an exit pending leaves the
// activation, popping the records above `floor`. The activation of
// run_call, its `applied` record on top, begins with its call (from its
// first statement, or from the end of an empty block) and ends with it.
void run(const Record* floor, Record* base, Steps* steps, Record* resumed) {
    // A try walk that caught an error ends at once (see catch_in_try_walk).
    Record* w = resumed ? resumed : base;
    Record* r;
    const Cell* head;
    uint32_t length;
    Cell function;
    // The call shape of a function! called; for a refined record, its
    // next step (a Refined).
    uint32_t shape_word;
    // The fast operation of an operator met after a value.
    FastOp op_fast;
    // A native called: the slot its value goes to.
    Cell* held_slot;
    // A control form choosing its branch: the form, the slot its value goes
    // to, and its record (null when its condition and branches were taken
    // in line, with no record).
    Control form;
    Cell* form_held;
    Record* form_record;
    Cell branches[2];
    // The branch a control form chose (null: none), and its buffer.
    const Cell* chosen;
    Buffer* branch_buffer;

    head = w->buffer->head_cell();

statement:
    // w: a walk, `head` its buffer's. A statement reads the block as long
    // as it is when the statement begins: cells appended before it ran
    // count, in the buffer that holds the block now (a paren's, and the
    // blocks whose values reduce, any, all and case take, as any other).
    if (memory::pinned_replaced) [[unlikely]]
        head = follow_block(w);
    length = uint32_t(w->buffer->tail_cell() - head);
    if (w->index >= length) goto walk_end;
    if (w->kind >= Rec::each) [[unlikely]]
        goto own_statement;
    stack::reset();

begin_statement:
    w->end = length;
    w->start = w->index;
    goto dispatch;

own_statement:
    if (w->kind == Rec::paren) {
        stack::state.top = w->held;
        goto begin_statement;
    }
    // run_call's activation, whose `applied` record lies above its base
    // walk, begins with its call.
    if (top != w) [[unlikely]]
        goto applied_call;
    // An each-walk hands the value of the expression before on first.
    if (w->detail) goto hand_value;
    w->detail = true;
    stack::reset();
    goto begin_statement;

hand_value : {
    // w: an each-walk (the activation's base), the value of its last
    // expression in slot 0.
    if (w != base) goto hand_native;
    auto* each = static_cast<EachValue*>(const_cast<void*>(w->types));
    w->detail = false;
    call_out(w);
    uint32_t next = each->take(each->context, w->index);
    if (rt.pending) goto pending;
    // The walker goes on where tracing was switched on.
    if (next != no_more && tracing) [[unlikely]]
        each->resume = next;
    if (next == no_more || tracing) {
        pop_walk(w);
        return;
    }
    w->index = next;
    refresh(w, head, length);
    goto statement;
}

hand_native:
    // w: the each-walk of any, all or reduce, the value of its last
    // expression in slot 0.
    w->detail = false;
    if (!take_native_value(*w)) {
        r = w;
        w = r->outer;
        goto native_walk_end;
    }
    if (tracing) [[unlikely]] {
        walk_on_traced(w);
        if (rt.pending) goto pending;
        r = w;
        w = r->outer;
        goto native_walk_end;
    }
    refresh(w, head, length);
    goto statement;

native_walk_end:
    // r: the each-walk of any, all or reduce that ended, on top; w: the
    // walk the native was called from. The native's value so far is its
    // value.
    held_slot = r->held;
    pop_walk(r);
    stack::unwind(); // the <body> frame
    stack::keep_last(held_slot[2]);
    finish_call(held_slot, true);
    goto builtin_end;

new_walk:
    // w: a walk just started, its block not empty.
    head = w->buffer->head_cell();
    goto statement;

step_begins:
    // w: a loop's walk (a plain walk, the activation's base) set up for
    // its next step, its block not empty, of `length` cells: the step's
    // first statement.
    head = w->buffer->head_cell();
    stack::reset();
    goto begin_statement;

expression:
    if (w->index >= length) [[unlikely]] {
        // The block ended where a call needs its next argument.
        r = top;
        fail_no_arg(r->code, r->name, r->index);
        goto pending;
    }

dispatch:
    switch (cell::type_of(head[w->index])) {
    case TYPE_WORD: goto word;
    case TYPE_SET_WORD: goto set_word;
    case TYPE_PAREN: goto paren;
    default:
        if (!inert(head[w->index])) [[unlikely]] {
            switch (cell::type_of(head[w->index])) {
            case TYPE_PATH: goto path_call;
            case TYPE_GET_PATH: goto path;
            case TYPE_SET_PATH: goto set_path;
            case TYPE_GET_WORD:
            case TYPE_LIT_WORD:
            case TYPE_LIT_PATH:
            case TYPE_ISSUE:
                push_quoted(head + w->index, head + length);
                ++w->index;
                goto value;
            case TYPE_FUNCTION:
            case TYPE_NATIVE:
            case TYPE_ACTION:
            case TYPE_ROUTINE: goto literal_call;
            default: refuse_operator_value(); // an op! value met in the block
            }
        }
        stack::push(head[w->index]);
        ++w->index;
        goto value;
    }

word : {
    const Cell& word = head[w->index];
    Entry* entry = entry_at(w->plan, w->index);
    const Cell* v;
    if (entry && entry->epoch == binding::epoch) {
        if (entry->role == Role::call_function) {
            function = entry->value;
            shape_word = entry->shape;
            goto call_function;
        }
        if (entry->role == Role::control) {
            function = entry->value;
            shape_word = entry->shape;
            if ((shape_word & control_shape_mask) >= control_operand) {
                form = Control(entry->fast);
                goto control_in_line;
            }
            goto control;
        }
        if (entry->role == Role::builtin) {
            function = entry->value;
            shape_word = entry_slot(*entry);
            goto builtin;
        }
        if (entry->role == Role::variable) {
            v = planned_slot(*entry, word);
            if (word_yields[cell::type_of(*v)]) [[likely]]
                goto variable;
            // Unset, or a function written since: as any other word.
        }
    }
    v = word_value(word);
    if (!v) {
        refuse_word(word, v);
        goto pending;
    }
    if (word_yields[cell::type_of(*v)]) {
        // A word of the running body is read through `running`: never
        // decoded.
        if (entry && word.w1 != running.context) take_variable(entry, word);
    variable:
        ++w->index;
        if (top->kind >= Rec::op) {
            // An operator's right operand: no operator after it is its.
            stack::push(*v);
            goto deliver;
        }
        switch (push_operand(w, head, length, *v, function, op_fast)) {
        case AfterOperand::ends:
            if (top == w) goto statement;
            goto deliver;
        case AfterOperand::operator_: goto operator_known;
        case AfterOperand::operand_expression: goto operator_record;
        case AfterOperand::open: goto infix;
        }
    }
    switch (cell::type_of(*v)) {
    case TYPE_FUNCTION:
        function = *v;
        shape_word = core_shape(function, word);
        if (entry && plans::plannable(word))
            entry->take(Role::call_function, function, 0, shape_word);
        goto call_function;
    case TYPE_NATIVE:
        if (Control form = control_form(*v); form != Control::none) {
            function = *v;
            if (entry && plans::plannable(word))
                entry->take(Role::control, function, uint8_t(form));
            goto control;
        }
        [[fallthrough]];
    case TYPE_ACTION:
    case TYPE_ROUTINE:
        function = *v;
        shape_word = builtin_slot(function);
        if (entry && plans::plannable(word))
            entry->take(Role::builtin, function, 0, shape_word << 1);
        goto builtin;
    default: refuse_word(word, v); goto pending;
    }
}

call_function : {
    // A function whose list the core reads entry by entry has shape 0.
    if (!shape_word) [[unlikely]]
        goto listed_call;
    r = begin_call(Rec::call, function, head[w->index], w);
    r->frame = stack::state.ctop - 1;
    r->shape = shape_word;
    r->count = shape_word & shape::count_mask;
    ++w->index;
    if (r->count == 1) switch (fused_argument(w, head, length)) {
        case Fused::partial: goto infix;
        case Fused::whole:
            if (!check_argument(r)) goto pending;
            r->index = 1;
            goto enter_body;
        // Nothing pushed, the walk unmoved: the argument is an expression.
        case Fused::no: goto expression;
        }
    if (r->count) goto argument;
    goto enter_body;
}

builtin : {
    // shape_word: the native's slot.
    uint32_t number = shape_word;
    const BuiltinShape* shape = &builtin_shapes[number];
    if (shape->spec != function.w2) [[unlikely]] {
        shape = make_builtin_shape(function, number, head[w->index]);
        if (!shape) goto listed_call;
    }
    const Cell& name = head[w->index];
    Cell* held = begin_frame(Rec::builtin, function, name);
    ++w->index;
    // Arguments that are values or variables, with no operator after them,
    // are fetched and checked here; the first other one takes a record,
    // which fetches the rest. A word after an argument that the plan knows
    // is not an operator (the next argument) leaves it whole.
    if (shape->unevaluated) [[unlikely]] {
        // A native taking arguments unevaluated fetches them all through
        // its record.
        r = push_builtin(function, name, held, 0, w, shape);
        if (shape->unevaluated & 1) goto builtin_unevaluated;
        goto expression;
    }
    for (uint32_t fetched = 0; fetched < shape->count; ++fetched) {
        Fused fused = fused_argument(w, head, length);
        if (fused != Fused::whole) {
            r = push_builtin(function, name, held, fetched, w, shape);
            if (fused == Fused::partial) goto infix;
            goto expression;
        }
        if (!check_arg(shape->types[fetched], stack::state.top[-1], function, name, fetched))
            goto pending;
    }
    held_slot = held;
    if (shape->each != EachNative::none) [[unlikely]] {
        shape_word = uint32_t(shape->each);
        goto each_native;
    }
    goto call_builtin;
}

path_call:
    if (const Entry* entry = entry_at(w->plan, w->index); entry && entry->epoch == binding::epoch) {
        if (entry->role == Role::path_call) {
            switch (begin_planned_path(w, head[w->index], *entry, shape_word)) {
            case PathStart::planned: goto planned_path;
            case PathStart::native: function = entry->value; goto planned_native_call;
            default: break;
            }
        } else if (const Cell* field = planned_field_slot(w, head[w->index])) {
            if (word_yields[cell::type_of(*field)]) [[likely]] {
                stack::push(*field);
                ++w->index;
                goto value;
            }
            if (method_in_place(w, head[w->index], *field, shape_word)) {
                r = top;
                goto refined_step;
            }
        }
    }
    switch (start_path(w, head[w->index], shape_word, function)) {
    case PathStart::call:
        // shape_word: the refined record's first step.
        r = top;
        ++w->index;
        goto refined_step;
    case PathStart::planned:
    planned_path:
        // A plain call's record fetches the function's own arguments.
        r = top;
        ++w->index;
        // Every argument of a call an applied call bounds is fetched by
        // the loop.
        if (r[-1].kind == Rec::applied) [[unlikely]] {
            if (r->count) goto argument;
            goto enter_body;
        }
        switch (planned_arguments(r, w, head, length)) {
        case Refined::body: goto enter_body;
        case Refined::operand: goto infix;
        case Refined::pending: goto pending;
        default: goto expression;
        }
    case PathStart::native: goto planned_native_call;
    case PathStart::value: ++w->index; goto value;
    case PathStart::read: goto path;
    }

planned_native_call : {
    // function: a native or action called through the path at the walk's
    // cell, its plan in the cache at `shape_word`. Its arguments that are
    // values or variables are fetched and checked here, no code running
    // meanwhile (so the path stays as planned); the first other one the
    // loop fetches for the call's record, which goes on as planned where
    // it can (see fetches_planned), else as an unplanned one.
    const PlannedNative& plan = planned_natives[shape_word];
    const Cell path = head[w->index];
    const Cell name = memory::buffer_of(path.w2)->head_cell()[path.w1];
    Cell* held = begin_frame(Rec::builtin, function, name);
    ++w->index;
    for (uint32_t fetched = 0; fetched < plan.count; ++fetched) {
        Fused fused = fused_argument(w, head, length);
        if (fused != Fused::whole) {
            // A call an applied call bounds goes as the unplanned one.
            r = fetches_planned(plan, fetched) && top->kind != Rec::applied
                    ? push_planned_native(function, name, held, path, plan, fetched, w)
                    : unplan_native(function, name, held, path, plan, fetched, w);
            if (fused == Fused::partial) goto infix;
            goto expression;
        }
        if (!check_arg(plan.types[fetched], stack::state.top[-1], function, name,
                       plan.number[fetched]))
            goto pending;
    }
    if (!call_planned_native(function, held, plan, path, w)) goto pending;
    goto builtin_end;
}

planned_native_end : {
    // r: the record of a planned native call whose argument on top, an
    // expression, the loop fetched (see push_planned_native). The last one
    // after the path is checked here, the record going before the call (the
    // path stays pinned until it ends); the others go on out of line.
    if (!r->detail) switch (planned_native_argument(r, w, head, length)) {
        case NativeStep::made: goto builtin_end;
        case NativeStep::fetch: goto expression;
        case NativeStep::operand: goto infix;
        case NativeStep::unplanned: r = top; goto refined_argument;
        case NativeStep::pending: goto pending;
        }
    Cell types;
    std::memcpy(&types, r->row, sizeof(Cell));
    if (!check_arg(types, stack::state.top[-1], r->code, r->name, r->index)) goto pending;
    function = r->code;
    held_slot = r->held;
    const Cell path{TYPE_PATH, r->path_index, r->function_context, 0};
    Buffer* path_buffer = r->path_buffer;
    uint32_t named = r->count;
    --top;
    bool made = call_planned_native(function, held_slot,
                                    planned_natives[planned_native(function, named)], path, w);
    path_buffer->pins--;
    if (!made) goto pending;
    goto builtin_end;
}

literal_call:
    // A function value met in the block is called, anonymous.
    function = head[w->index];
    shape_word = uint32_t(begin_listed_steps(function, words::word<"<anon>">(), w, head, length));
    goto listed_start;

listed_call:
    // function: named by the word at the walk's cell, with arguments that
    // are not all evaluated ones, or a native or action without a call
    // shape.
    shape_word = uint32_t(begin_listed_steps(function, head[w->index], w, head, length));

listed_start:
    r = top;
    goto refined_step;

applied_call:
    // The call of run_call, its `applied` record on top, its arguments from
    // the walk's start.
    r = begin_applied_call(top, w);
    length = w->end;
    shape_word = uint32_t(first_refined_step(r));
    goto refined_step;

refined_argument:
    // r: a refined record, the argument it fetched on top.
    shape_word = uint32_t(take_refined_argument(r));

refined_step:
    // r: a refined record, `shape_word` what it does next.
    if (r[-1].kind == Rec::applied) [[unlikely]]
        length = bound_applied_argument(r, w, Refined(shape_word));
    switch (Refined(shape_word)) {
    case Refined::fetch: {
        // A planned record takes its arguments its own way, and an applied
        // call bounds each one: they go through the loop.
        if (r->kind != Rec::refined || r[-1].kind == Rec::applied) goto argument;
        Fused left;
        shape_word = uint32_t(fetch_in_place(r, w, head, length, left));
        if (Refined(shape_word) != Refined::fetch) goto refined_step;
        if (left == Fused::partial) goto infix;
        goto expression;
    }
    case Refined::body: goto enter_body;
    case Refined::operand: goto infix;
    case Refined::run:
        // A native or action, called and ended.
        if (!call_refined_native(r, w)) goto pending;
        goto builtin_end;
    case Refined::pending: goto pending;
    case Refined::fetch_unevaluated: break;
    }
    if (quoted_argument(r, w, head, length, shape_word)) goto refined_step;
    if (literal_get_path(list_entries(r->code).entries[r->refining.entry], w, head, length))
        goto literal_path;
    {
        // Any other literal or get-word argument is fetched by the walker's
        // fetch, which evaluates a paren by the core.
        call_out(w);
        const Cell* next =
            fetch_unevaluated(list_entries(r->code).entries[r->refining.entry], head + w->index,
                              head + length, w->code, r->code, r->name, r->index);
        if (rt.pending) goto pending;
        w->index = uint32_t(next - head);
        refresh(w, head, length);
        shape_word = uint32_t(keep_refinement_argument(r, list_entries(r->code)));
        goto refined_step;
    }

argument:
    // r: a call or a native fetching its next argument.
    switch (fused_argument(w, head, length)) {
    case Fused::whole: goto deliver;
    case Fused::partial: goto infix;
    case Fused::no: goto expression;
    }

control_in_line : {
    // function, form: the control form's native and the form its entry was
    // decoded with. A condition decoded as a value or a variable, one fast
    // operation on two, or a test of one (see type_test_in_place): computed
    // where it stands, with nothing that can fail or run code. A branch of
    // none or of a lone value is taken with no frame; a branch to walk gets
    // the form's frame as the record's path gives it. Anything else (an
    // operand unset or holding a function, an operation that is not fast on
    // these values, a test no longer held) takes the form's record.
    uint32_t at = w->index + 1;
    Cell condition;
    if (!condition_in_line(w->plan, head, at, shape_word, form, function, condition))
        goto control_not_in_line;
    if (shape_word & control_word_after) [[unlikely]]
        if (operator_after(head[at + control_arguments(form) - 1])) goto control_not_in_line;
    if (form == Control::none) goto control_not_in_line;
    // The note that the chosen branch needs a walk.
    uint32_t walked;
    chosen = chosen_branch(form, !logic::counts_false(condition), head + at, walked);
    Cell taken;
    const Cell* lone = &none::value;
    if (chosen) {
        if (shape_word & walked) {
            branch_buffer = memory::buffer_of(chosen->w2);
            lone = nullptr;
        } else if (branch_in_place(*chosen, branch_buffer, taken)) {
            lone = &taken;
        } else {
            note_walked(entry_at(w->plan, w->index), *chosen, branch_buffer, walked);
            lone = nullptr;
        }
    }
    if (!lone) {
        // The branch chosen is walked in the form's frame, whose slot 0 its
        // statements take (the condition, which no code reads, is not
        // pushed). Nothing ran since the branch's buffer was read, nor can
        // tracing have been switched on.
        form_held = begin_frame(Rec::control, function, head[w->index]);
        w->index = at + control_arguments(form) - 1;
        form_record = nullptr;
        goto walk_branch;
    }
    stack::check_machine();
    stack::push(*lone);
    w->index = at + control_arguments(form) - 1;
    goto value;
}

control_not_in_line : {
    // The form could not be taken in line (an operand unset, or of a kind
    // with no fast operation): the second time in the epoch its shape
    // becomes generic, and the form takes its record at once.
    Entry* entry = entry_at(w->plan, w->index);
    entry->shape = entry->shape & control_failed ? control_generic : entry->shape | control_failed;
    goto control;
}

control : {
    form = control_form(function);
    const Cell& name = head[w->index];
    form_held = begin_frame(Rec::control, function, name);
    const ControlTypes& types = control_types(form, function);
    if (Entry* entry = entry_at(w->plan, w->index);
        entry && entry->good(Role::control) && entry->shape == control_unknown)
        entry->shape = decode_control(w, head, length, form, types);
    uint32_t blocks = control_arguments(form) - 1;
    ++w->index;
    Fused fused = fused_argument(w, head, length);
    if (fused == Fused::whole && literal_branches(types, head + w->index, head + length, blocks))
        [[likely]] {
        // A condition that is a value or a variable, and literal branches:
        // the form is chosen in line, with no record.
        if (!check_arg(types.types[0], stack::state.top[-1], function, name, 0)) goto pending;
        branches[0] = head[w->index];
        if (blocks == 2) branches[1] = head[w->index + 1];
        w->index += blocks;
        form_record = nullptr;
        goto choose;
    }
    r = push_call(Rec::control, function, name, form_held, 0, w);
    r->detail = uint8_t(form);
    r->types = &types;
    r->count = blocks + 1;
    switch (fused) {
    case Fused::whole: goto control_argument;
    case Fused::partial: goto infix;
    case Fused::no: goto expression;
    }
}

set_word : {
    Entry* entry = entry_at(w->plan, w->index);
    bool planned = entry && entry->good(Role::assign);
    uint32_t kind = planned ? entry->shape & assign_kind_mask : assign_chain;
    if (kind < assign_chain && assign_planned(w, head, length, *entry)) {
        if (top == w) goto statement; // a statement's own value
        goto deliver;
    }
    const Cell* pos = head + w->index;
    if (kind != assign_generic) {
        // The value of a call is never computed in line: the entry says so
        // while the epoch, which the call's entry was decoded in, lasts.
        if (starts_call(w->plan, w->index + 1)) {
            if (entry) entry->take(Role::assign, Cell{}, 0, assign_generic);
        } else if (assign_in_line(w, head, length,
                                  planned && kind != assign_failed ? nullptr : entry)) {
            if (top == w) goto statement; // a statement's own value
            goto deliver;
        } else if (entry) {
            entry->take(Role::assign, Cell{}, 0,
                        kind == assign_failed ? assign_generic : assign_failed);
        }
    }
    const Cell word = *pos;
    stack::mark_native(word);
    stack::push(word);
    if (w->index + 1 >= length) {
        fail(err::script::need_value, &word);
        goto pending;
    }
    r = push_record(Rec::set_word, w);
    r->code = word;
    r->name = word;
    ++w->index;
    // The value's cell is known to lie in the block.
    goto dispatch;
}

paren : {
    // Nothing runs before the paren's walk takes its cell.
    const Cell& paren = head[w->index];
    ++w->index;
    Buffer* buffer = memory::buffer_of(paren.w2);
    const Cell* cells = buffer->head_cell();
    uint32_t end = uint32_t(buffer->tail_cell() - cells);
    if (paren.w1 >= end) {
        unset::push();
        goto value;
    }
    // One value or one variable, or a chain of fast operations on such
    // values whose first operator the paren's plan knows, is computed where
    // it stands: nothing there can loop, so the machine stack is not
    // checked for it.
    Cell result;
    if (paren.w1 + 1 == end && lone_operand(cells[paren.w1], result, 1)) {
        stack::push(result);
        goto value;
    }
    BlockPlan* plan = take_plan(paren.w2, buffer);
    if (const Entry* op = entry_at(plan, paren.w1 + 1);
        op && op->good(Role::operator_) && op->fast &&
        planned_chain(plan, cells, paren.w1, end, result, 1)) {
        stack::push(result);
        goto value;
    }
    // A paren that is one call with its arguments taken where they stand
    // has the call made from the walk around it (see paren_call_argument).
    if (Entry* entry = entry_at(plan, paren.w1); entry && entry->epoch == binding::epoch) {
        if (entry->role == Role::call_function &&
            ((entry->fast == argument_local_operation &&
              local_operation(plan, cells, paren.w1 + 1, result)) ||
             paren_call_argument(plan, cells, paren.w1 + 1, end, *entry, result))) {
            function = entry->value;
            shape_word = entry->shape;
            r = begin_call(Rec::call, function, cells[paren.w1], w);
            r->in_paren = 1;
            ++stack::state.frameless_parens;
            r->frame = stack::state.ctop - 1;
            r->shape = shape_word;
            r->count = shape_word & shape::count_mask;
            if (r->count) {
                stack::push(result);
                if (!(shape_word & shape::untyped) && !check_paren_argument(r, paren)) goto pending;
                r->index = 1;
            }
            goto enter_body;
        }
        if (entry->role == Role::builtin && !(entry->shape & not_lone_call)) {
            switch (lone_native_call(*entry, plan, paren, end)) {
            case LoneCall::not_made: break;
            case LoneCall::made: refresh(w, head, length); goto value;
            case LoneCall::pending: goto pending;
            }
        }
        if (entry->role == Role::path_call) {
            switch (paren_path_call(*entry, cells, paren.w1, end, paren, w)) {
            case LoneCall::not_made: break;
            case LoneCall::made: r = top; goto enter_body;
            case LoneCall::pending: goto pending;
            }
        }
    }
    stack::check_machine();
    Cell* start = stack::state.top;
    // Counted once its record stands, which undoes the count however the
    // walk ends (a push of the record that overflows counts nothing).
    w = push_record(Rec::paren, w);
    ++stack::state.frameless_parens;
    start_walk(w, paren, buffer, plan);
    w->held = start;
    // Its first statement begins on the paren's slot (the top), its cells
    // just read: nothing ran since.
    w->end = end;
    w->start = w->index;
    head = cells;
    length = end;
    goto dispatch;
}

path : {
    // A path whose head word holds no function the core calls, or a
    // get-path: its value read along the path, or a function met inside
    // it called with its refinements after it.
    bool called;
    const Cell* next = path_value(w, head, length, called);
    if (rt.pending) goto pending;
    w->index = uint32_t(next - head);
    refresh(w, head, length);
    if (!called) goto value;
    r = top;
    shape_word = uint32_t(first_refined_step(r));
    goto refined_step;
}

literal_path:
    // A get-path taken as a literal argument by the record on top: read as
    // any get-path, its value (or that of the call of a function met inside
    // it) handed to that record as it is.
    r = push_record(Rec::handed, w);
    r->code = head[w->index];
    r->name = r->code;
    r->detail = false;
    goto path;

set_path : {
    // The path is set once the expression after it gives the value, in a
    // frame of its own as the walker's set-path has.
    // A planned field's entry counts the attempts in a row that failed
    // (`shape`): after the second, the set-path takes the generic way at
    // once while the epoch lasts.
    Entry* entry = entry_at(w->plan, w->index);
    if (!entry || entry->shape < 2 || !entry->good(Role::field)) {
        if (set_path_in_line(w, head, length, entry)) {
            // Only a field's entry sets in line.
            if (entry->shape) [[unlikely]]
                entry->shape = 0;
            if (top == w) goto statement; // a statement's own value
            goto deliver;
        }
        if (entry && entry->good(Role::field)) ++entry->shape;
    }
    const Cell& path = head[w->index];
    if (w->index + 1 >= length) raise(err::script::need_value, &path);
    stack::mark_native(words::word<"<anon>">());
    r = push_record(Rec::set_path, w);
    r->code = path;
    r->name = path;
    r->index = w->index;
    ++w->index;
    goto expression;
}

value:
    // A value was pushed: the operators after it take it as their left
    // operand, unless it is itself an operator's right operand. A value
    // with no word after it that is a statement's own ends the statement.
    if (w->index >= length || cell::type_of(head[w->index]) != TYPE_WORD) {
        if (top == w) goto statement;
        goto deliver;
    }
    if (top->kind >= Rec::op) goto deliver;
    goto operator_word;

infix:
    if (w->index >= length || cell::type_of(head[w->index]) != TYPE_WORD) goto deliver;

operator_word:
    // A word after a value that may be an operator.
    if (!operator_at(w, head[w->index], function, op_fast)) goto deliver;

operator_known : {
    // function: the operator at the walk's cell, op_fast its fast
    // operation; its left operand on top.
    const Cell* op_word = head + w->index;
    FastOp fast = op_fast;
    Cell* left = stack::state.top - 1;
    if (fast == FastOp::none || w->index + 1 >= length) {
        if (begin_operator_call(function, left, *op_word, w)) {
            if (rt.pending) goto pending;
            ++w->index;
            goto expression;
        }
        // Any other operator: its record reads the function's list.
        shape_word = uint32_t(begin_listed_operator(function, left, *op_word, w));
        ++w->index;
        r = top;
        if (Refined(shape_word) == Refined::fetch) goto expression;
        goto refined_step;
    }
    const Cell* operand = value_in_place(op_word[1]);
    // So is a lit-word's word (`type = 'button`).
    Cell quoted;
    if (!operand && cell::type_of(op_word[1]) == TYPE_LIT_WORD)
        operand = &(quoted = lit_word_value(op_word[1]));
    if (operand) {
        // A value or a variable is taken where it stands.
        w->index += 2;
        if (compute_fast(fast, *left, *operand, *left)) goto infix;
        stack::push(*operand);
        call_out(w);
        call_operator(function, left, *op_word, true, fast);
        if (rt.pending) goto pending;
        refresh(w, head, length);
        goto infix;
    }
}

operator_record : {
    // function: the operator at the walk's cell, op_fast its fast operation
    // (not none); its left operand on top, its right one an expression:
    // the operator's record waits for it.
    const Cell* op_word = head + w->index;
    r = push_record(Rec::op, w);
    r->code = function;
    r->name = *op_word;
    r->held = stack::state.top - 1;
    r->detail = uint8_t(op_fast);
    ++w->index;
    // The operand's cell is known to lie in the block; a paren, the most
    // common operand not taken where it stands, is evaluated at once.
    if (cell::type_of(op_word[1]) == TYPE_PAREN) goto paren;
    goto dispatch;
}

deliver:
    // An expression's value is on top: it goes to the record waiting for it.
    r = top;
    switch (r->kind) {
    case Rec::walk:
    case Rec::body:
    case Rec::branch:
    case Rec::trying:
    case Rec::each:
    case Rec::paren:
        // The statement began on an empty frame (a paren: at its slot), so
        // its value is where the walk's value goes.
        goto statement;
    case Rec::call: {
        if (!check_argument(r)) goto pending;
        if (++r->index < r->count) goto argument;
        goto enter_body;
    }
    case Rec::builtin: {
        const auto* shape = static_cast<const BuiltinShape*>(r->types);
        if (!check_arg(shape->types[r->index], stack::state.top[-1], r->code, r->name, r->index))
            goto pending;
        if (++r->index < r->count) {
            if (shape->unevaluated >> r->index & 1) goto builtin_unevaluated;
            goto argument;
        }
        goto run_builtin;
    }
    case Rec::refined: goto refined_argument;
    case Rec::planned_native: goto planned_native_end;
    case Rec::planned: shape_word = uint32_t(take_planned_argument(r)); goto refined_step;
    case Rec::control: goto control_argument;
    case Rec::op: {
        Cell* left = r->held;
        if (FastOp(r->detail) == FastOp::none) [[unlikely]] {
            if (!r->types) goto operator_body;
            // An operator's native, its frame begun at the left operand.
            const auto* shape = static_cast<const BuiltinShape*>(r->types);
            if (!check_arg(shape->types[1], left[1], r->code, r->name, 1)) goto pending;
            function = r->code;
            held_slot = left;
            --top;
            goto call_builtin;
        }
        if (compute_fast(FastOp(r->detail), left[0], left[1], left[0])) {
            stack::state.top = left + 1;
        } else {
            call_out(w);
            call_operator(r->code, left, r->name, true, FastOp(r->detail));
            if (rt.pending) goto pending;
            refresh(w, head, length);
        }
        --top;
        goto infix;
    }
    case Rec::set_word: {
        // A word of an object runs its on-change*, which may exit.
        Cell* args = stack::state.base;
        if (cell::type_of(args[1]) != TYPE_UNSET && context::store_plain(args[0], args[1])) {
            args[0] = args[1];
        } else {
            call_out(w);
            if (runtime::resume_pending([] { word::set_from_arg(true); })) goto pending;
            refresh(w, head, length);
        }
        stack::unwind();
        --top;
        if (top == w) goto statement; // a statement's own value
        goto deliver;
    }
    case Rec::set_path: {
        if (!set_planned_field(entry_at(w->plan, r->index), r->code, stack::state.top[-1])) {
            bool called = set_path_value(r, w, head, length);
            if (rt.pending) goto pending;
            refresh(w, head, length);
            if (called) {
                r = top;
                shape_word = uint32_t(first_refined_step(r));
                goto refined_step;
            }
        }
        stack::unwind();
        --top;
        goto deliver;
    }
    case Rec::handed:
        // The value of the call of a function met inside a path: a
        // set-path's ends its frame, and the walk goes back to the cell
        // after the set-path's value, as the walker's set-path does.
        if (r->detail) {
            *stack::state.base = stack::state.top[-1];
            stack::unwind();
            w->index = r->index;
        }
        --top;
        goto deliver;
    case Rec::applied:
        // The value of run_call's call ends its activation (w is its base).
        --top;
        pop_walk(w);
        return;
    }
    runtime::quit_with_error(runtime::fatal::no_switch_matched, 0);

enter_body : {
    // r: the call, its arguments fetched.
    if (r->shape & shape::unused_tail) {
        // A call through a path (its plan naming the refinements) goes on
        // with their arguments.
        if (r->detail) [[unlikely]] {
            shape_word = uint32_t(begin_planned_refinements(r));
            goto refined_step;
        }
        push_tail(r->shape);
    }
    Cell body = *extras::at(r->code, extras::body);
    if (cell::type_of(body) != TYPE_BLOCK) {
        unset::set_result();
        goto call_end;
    }
    r->function_context = r->code.w1;
    Cell& ctx = context::cell_of(r->function_context);
    r->saved_values = ctx.w2;
    ctx.w2 = stack::values_word(stack::state.base);
    stack::set_frame_flag(true);
    r->outer_running = running;
    running = {r->function_context, stack::state.base};
    // A no-trace function's body, tracing off, runs as any other: it
    // would switch tracing off for the body and back off after it.
    if (tracing || (r->code.header & function::flag::trace)) [[unlikely]] {
        r->body_running = true;
        call_out(w);
        eval_switched_body(r->code, body, r->name);
        if (rt.pending == runtime::code::ret || rt.pending == runtime::code::exit) rt.pending = 0;
        if (rt.pending) goto pending;
        goto body_end;
    }
    // The body's values go above the arguments and locals.
    stack::state.base = stack::state.top;
    Buffer* buffer = memory::buffer_of(body.w2);
    if (empty_from(buffer, body.w1 + 1)) [[unlikely]] { // one cell or none
        if (empty_from(buffer, body.w1)) {
            stack::keep_last(Cell{cell::unset_header, 0, 0, 0});
            goto body_end;
        }
        if (lone_body_value(buffer->head_cell()[body.w1])) goto body_in_place;
    } else if (uint32_t cells = uint32_t(buffer->tail_cell() - buffer->head_cell()) - body.w1;
               cells == 3) [[unlikely]] {
        if (may_be_chain_body(buffer->head_cell()[body.w1], r->function_context)) {
            if (chain_body_value(body, buffer)) goto body_in_place;
        } else
            switch (native_body(r, body)) {
            case LoneCall::not_made: break;
            // Code ran: the walk's cells are read again.
            case LoneCall::made: goto body_end;
            case LoneCall::pending: goto pending;
            }
    } else if (const Cell* head_cells = buffer->head_cell();
               cells <= control_body_cells &&
               may_be_control(head_cells, body.w1, body.w1 + cells)) {
        const Cell* chosen_cell;
        const Entry* form_entry;
        switch (control_body(body, head_cells, body.w1 + cells, chosen_cell, form_entry)) {
        case FormBody::walk: break;
        case FormBody::value: goto body_in_place;
        case FormBody::branch: {
            // The branch is walked in the form's frame, as a walk of the
            // body would walk it, by the call's record in place of the
            // body's walk (one that is one native call makes it there).
            Cell taken = *chosen_cell;
            // The function's context points at its frame from here on,
            // which the record undoes however it goes: the form's frame may
            // overflow, or a halt be raised, as it is pushed.
            r->body_running = true;
            form_held = begin_frame(Rec::control, form_entry->value, head_cells[body.w1]);
            branch_buffer = memory::buffer_of(taken.w2);
            if (empty_from(branch_buffer, taken.w1)) {
                stack::keep_last(Cell{cell::unset_header, 0, 0, 0});
                finish_call(form_held, true);
                goto body_in_place;
            }
            BlockPlan* plan = take_plan(taken.w2, branch_buffer);
            if (Entry* entry = lone_call_entry(plan, taken.w1)) {
                stack::reset();
                switch (lone_native_call(*entry, plan, taken, uint32_t(branch_buffer->length()))) {
                case LoneCall::not_made: break;
                case LoneCall::made: finish_call(form_held, true); goto body_end;
                case LoneCall::pending: goto pending;
                }
            }
            r->kind = Rec::body;
            r->in_form = true;
            start_walk(r, taken, branch_buffer, plan);
            w = r;
            goto new_walk;
        }
        }
    }
    // The call's record goes on as the walk of its body.
    r->kind = Rec::body;
    r->in_form = false;
    start_walk(r, body, buffer);
    w = r;
    goto new_walk;

body_in_place:
    // No code ran: the walk's cells are as they were.
    leave_body(r);
    if (from_path(*r)) [[unlikely]]
        goto call_end;
    stack::state.frameless_parens -= r->in_paren;
    finish_call(r->held, true);
    --top;
    goto value;
}

body_end:
    // r: the call whose body ended (its walk stopped), its value in slot 0
    // of its frame; w: the walk the call was made from.
    leave_body(r);

call_end:
    stack::state.frameless_parens -= r->in_paren;
    finish_call(r->held, true);
    if (from_path(*r)) [[unlikely]] {
        call_out(w); // a trace event may run code
        end_path_call(r);
    }
    --top;
    refresh(w, head, length);
    goto value;

operator_body:
    // r: an operator's record of a function!, its right operand on top (one
    // with no shape is of begin_listed_operator, of any function).
    if (!r->shape) [[unlikely]] {
        shape_word = uint32_t(take_operator_operand(r, w));
        goto refined_step;
    }
    if (!enter_operator_function(r)) goto pending;
    goto enter_body;

builtin_unevaluated : {
    // r: a native's record whose next argument is taken unevaluated: the
    // walker's fetch of such an argument pushes it and checks its type.
    const auto* shape = static_cast<const BuiltinShape*>(r->types);
    if (literal_get_path(shape->types[r->index], w, head, length)) goto literal_path;
    call_out(w);
    const Cell* next = fetch_unevaluated(shape->types[r->index], head + w->index, head + length,
                                         w->code, r->code, r->name, r->index);
    if (rt.pending) goto pending;
    w->index = uint32_t(next - head);
    refresh(w, head, length);
    if (++r->index < r->count) {
        if (shape->unevaluated >> r->index & 1) goto builtin_unevaluated;
        goto argument;
    }
}

run_builtin:
    // r: the native's record, its arguments fetched. The record goes before
    // the call, which is then made as one with no record.
    function = r->code;
    held_slot = r->held;
    --top;
    shape_word = uint32_t(static_cast<const BuiltinShape*>(r->types)->each);
    if (EachNative(shape_word) != EachNative::none) [[unlikely]]
        goto each_native;

call_builtin:
    // function: a native, action or routine; held_slot: its slot, its
    // arguments above.
    call_out(w);
    call_native(function);
    if (rt.pending) goto pending;
    finish_call(held_slot, true);

builtin_end:
    refresh(w, head, length);
    goto value;

each_native:
    // held_slot: the slot of any, all, reduce or try, its argument above;
    // shape_word: which (an EachNative). The core walks a block argument
    // itself, untraced.
    if (EachNative(shape_word) == EachNative::try_) {
        if (walks_try(function)) goto try_walk;
        goto call_builtin;
    }
    if (!tracing && cell::type_of(held_slot[1]) == TYPE_BLOCK) {
        if (Record* each = begin_native_walk(w, held_slot, EachNative(shape_word))) {
            w = each;
            goto new_walk;
        }
        finish_call(held_slot, true);
        goto builtin_end;
    }
    goto call_builtin;

try_walk:
    w = begin_try_walk(w, held_slot);
    head = w->buffer->head_cell();
    goto statement;

control_argument : {
    // r: the control form's record.
    const auto* types = static_cast<const ControlTypes*>(r->types);
    if (!check_arg(types->types[r->index], stack::state.top[-1], r->code, r->name, r->index))
        goto pending;
    ++r->index;
    uint32_t blocks = r->count - 1;
    form = Control(r->detail);
    form_held = r->held;
    form_record = r;
    if (r->index == 1) {
        if (literal_branches(*types, head + w->index, head + length, blocks)) [[likely]] {
            branches[0] = head[w->index];
            if (blocks == 2) branches[1] = head[w->index + 1];
            w->index += blocks;
            goto choose;
        }
    }
    if (r->index < r->count) goto expression;
    branches[0] = stack::state.base[1];
    if (blocks == 2) branches[1] = stack::state.base[2];
}

choose : {
    // The condition in slot 0 of the form's frame, its branches in
    // `branches`.
    const Cell& condition = *stack::state.base;
    bool truth = !logic::counts_false(condition);
    chosen = nullptr;
    switch (form) {
    case Control::if_: chosen = truth ? &branches[0] : nullptr; break;
    case Control::unless: chosen = truth ? nullptr : &branches[0]; break;
    case Control::either:
        if (cell::type_of(condition) == TYPE_UNSET) [[unlikely]] {
            fail(err::script::no_return);
            goto pending;
        }
        chosen = &branches[truth ? 0 : 1];
        break;
    case Control::none: break;
    }
    if (!chosen) {
        stack::keep_last(none::value);
        goto control_end;
    }
    if (const Cell* lone = lone_value(*chosen)) {
        stack::keep_last(*lone);
        goto control_end;
    }
    // The branch is walked.
    if (tracing) [[unlikely]] { // switched on by the condition or a block argument
        call_out(w);
        Cell branch = *chosen;
        eval_here(branch);
        if (rt.pending) goto pending;
        goto control_end;
    }
    branch_buffer = memory::buffer_of(chosen->w2);
}

walk_branch : {
    // chosen: the branch to walk, not a lone value, its buffer in
    // branch_buffer; form_held and form_record as for control_end.
    const Cell* cells = branch_buffer->head_cell();
    uint32_t end = uint32_t(branch_buffer->tail_cell() - cells);
    if (chosen->w1 >= end) {
        stack::keep_last(Cell{cell::unset_header, 0, 0, 0});
        goto control_end;
    }
    // A branch that is one call of a native with its arguments taken where
    // they stand calls it in the form's frame, with no walk.
    BlockPlan* plan = take_plan(chosen->w2, branch_buffer);
    if (Entry* entry = lone_call_entry(plan, chosen->w1)) {
        stack::reset();
        switch (lone_native_call(*entry, plan, *chosen, end)) {
        case LoneCall::not_made: break;
        case LoneCall::made: goto control_end;
        case LoneCall::pending: goto pending;
        }
    }
    // The control form's record goes on as the walk of the branch (one is
    // pushed for a form chosen in line).
    if (form_record) {
        r = form_record;
        r->kind = Rec::branch;
    } else {
        r = push_record(Rec::branch, w);
        r->held = form_held;
    }
    start_walk(r, *chosen, branch_buffer, plan);
    w = r;
    // Its first statement begins on the form's frame emptied, the branch's
    // cells just read: nothing ran since.
    stack::reset();
    w->end = end;
    w->start = w->index;
    head = cells;
    length = end;
    goto dispatch;
}

control_end:
    // form_held: the form's slot; form_record: its record, if any, on top.
    finish_call(form_held, true);
    if (form_record) --top;
    refresh(w, head, length);
    goto value;

walk_end : {
    if (w == base) {
        if (!steps) {
            if (w->kind == Rec::each) {
                if (w->detail) goto hand_value;
                // run_call's call of no arguments (see own_statement).
                if (top != w) [[unlikely]]
                    goto applied_call;
            }
            pop_walk(w);
            return;
        }
        // The next step may walk a buffer that replaced the last one.
        if (next_step(w, *steps, length)) goto step_begins;
        return;
    }
    r = w;
    w = r->outer;
    // A function body, the walk that ends most often, before the others.
    if (r->kind == Rec::body) {
        stop_walk(r);
        // A branch walked in place of the body ends its form's frame, whose
        // slot lies just below the frame's base.
        if (r->in_form) finish_call(stack::state.base - 1, true);
        goto body_end;
    }
    switch (r->kind) {
    case Rec::paren:
        pop_walk(r);
        refresh(w, head, length);
        goto value;
    case Rec::branch:
        stop_walk(r);
        form_held = r->held;
        form_record = r;
        goto control_end;
    case Rec::each:
        if (r->detail) {
            w = r;
            goto hand_native;
        }
        goto native_walk_end;
    case Rec::trying:
        end_try_walk(r);
        refresh(w, head, length);
        goto value;
    default: break;
    }
    runtime::quit_with_error(runtime::fatal::no_switch_matched, 0);
}

pending : {
    // A return or exit that landed on the frame of a call of this
    // activation ends that call's body; an error, its innermost try walk;
    // any other exit leaves it.
    uint32_t code = rt.pending;
    if (code == runtime::code::error) {
        if (Record* caught = try_walk_above(floor)) {
            catch_in_try_walk(caught);
            end_try_walk(caught);
            w = caught->outer;
            refresh(w, head, length);
            goto value;
        }
    }
    if (code == runtime::code::ret || code == runtime::code::exit) {
        const stack::Frame* target = stack::state.ctop - 1;
        for (Record* at = top; at > floor; --at) {
            Record& call = *at;
            bool body = call.kind == Rec::body || (call.kind == Rec::call && call.body_running);
            if (!body || call.frame != target) continue;
            unwind_records(at);
            rt.pending = 0;
            r = &call;
            w = call.outer;
            if (r->kind == Rec::body) stop_walk(r);
            goto body_end;
        }
    }
    unwind_records(floor);
    return;
}
}

// The running activation: the records above `floor` are its own, and
// `base` is the walk it started with, the first of them or a walk kept
// below the floor (a loop's condition, kept below its body's walk).
struct Activation {
    const Record* floor = nullptr;
    const Record* base = nullptr;
};
Activation activation;

// The position and whether it is kept in a walk, as they were when an
// activation or a loop's steps began, back when they end, however they
// end.
class KeptPosition {
  public:
    KeptPosition() : in_walk_(position_in_walk) {
        std::memcpy(&position_, &position, sizeof(Cell));
    }
    ~KeptPosition() {
        std::memcpy(&position, &position_, sizeof(Cell));
        position_in_walk = in_walk_;
    }
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

  private:
    Cell position_;
    bool in_walk_;
};

// Makes the activation of `floor` and `base` the running one while it
// lives.
class ActivationScope {
  public:
    ActivationScope(const Record* floor, const Record* base) : outer_(activation) {
        activation = {floor, base};
    }
    ~ActivationScope() { activation = outer_; }
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;

  private:
    Activation outer_;
};

// Runs an activation from the walk `base` (see run); an error that leaves
// it pops its records above `floor` before it goes on.
// The position and whether it is kept in a walk are as they were when the
// activation began, however it ends.
[[gnu::always_inline]] inline void run_activation(const Record* floor, Record* base, Steps* steps) {
    KeptPosition kept;
    ActivationScope scope(floor, base);
    position_in_walk = true;
    // The try walk of its own that the activation goes on with when it runs
    // again after the walk caught an error thrown across it (the walk moved
    // to its end, the error in place); null at first.
    Record* resumed = nullptr;
    for (;;) {
        try {
            run(floor, base, steps, resumed);
            break;
        } catch (const runtime::Throw& t) {
            // An error thrown to a try walk of the activation (by a raise
            // in the core's own steps) goes on from there, as pending.
            Record* caught = t.code == runtime::code::error ? try_walk_above(floor) : nullptr;
            if (!caught) {
                unwind_records(floor);
                throw;
            }
            catch_in_try_walk(caught);
            resumed = caught;
        } catch (...) {
            unwind_records(floor);
            throw;
        }
    }
}

// Sets the kept walk up for a step over its non-empty block, held now by
// the buffer `now`.
[[gnu::always_inline]] inline void set_up_step(Record* walk, Buffer* now) {
    if (now != walk->buffer) [[unlikely]] {
        // An expansion replaced the block's buffer since the last step: the
        // step walks the block as it now is, as the walker's steps do.
        walk->buffer->pins--;
        now->pins++;
        walk->buffer = now;
        walk->plan = &no_plan;
    }
    // A block met for the first time gets its plan at its second step.
    if (walk->plan == &no_plan || walk->plan->recheck) walk->plan = take_plan(walk->code.w2, now);
    // The step's first statement empties the frame.
    walk->index = walk->code.w1;
}

// Sets the kept walk up for a step over its block as it now is, whose
// cells it counts in `length`; false (unset! in slot 0) when the block is
// empty.
[[gnu::always_inline]] inline bool start_step(Record* walk, uint32_t& length) {
    Buffer* now = memory::buffer_of(walk->code.w2);
    length = uint32_t(now->tail_cell() - now->head_cell());
    if (walk->code.w1 >= length) {
        stack::keep_last(Cell{cell::unset_header, 0, 0, 0});
        return false;
    }
    set_up_step(walk, now);
    return true;
}

// After a step of a loop that ended with no exit pending: the loop's
// bookkeeping, then the next step set up, unless the loop ends or the step
// is left to the caller (see StepsEnd); `length` counts the cells of the
// block of the step set up. An empty block's steps pass here too.
[[gnu::always_inline]] inline bool loop_step(Record* walk, Steps& steps, uint32_t& length) {
    bool in_walk = position_in_walk;
    for (;;) {
        // Errors of the loop's own code point at the loop.
        std::memcpy(&position, &walk->name, sizeof(Cell));
        position_in_walk = false;
        if (!steps.next(steps.loop)) {
            steps.end = StepsEnd::finished;
            return false;
        }
        if (tracing || rt.pending) [[unlikely]] {
            steps.end = StepsEnd::due;
            return false;
        }
        stack::check_machine();
        if (start_step(walk, length)) {
            position_in_walk = in_walk;
            return true;
        }
    }
}

// After a step that ended with no exit pending: sets the next one up, if
// the loop asks for it (see loop_step).
[[gnu::always_inline]] inline bool next_step(Record* walk, Steps& steps, uint32_t& length) {
    return steps.next && loop_step(walk, steps, length);
}

// An error made while the core runs its own code is near the running
// statement of the running activation's innermost walk.
void sync_near() {
    if (!position_in_walk) return;
    const Record* floor = activation.floor ? activation.floor : records;
    for (const Record* r = top; r > floor; --r)
        if (walks(*r)) {
            write_position(r);
            return;
        }
    if (activation.base) write_position(activation.base);
}

} // namespace

void sweep_dropped_plans() {
    for (Record* r = records + 1; r <= top; ++r)
        if (walks(*r)) r->plan->in_use = true;
    free_unused_plans();
}

bool walk_reaches(const Buffer* buffer, uint32_t index) {
    for (const Record* r = records + 1; r <= top; ++r) {
        if (walks(*r) && r->buffer == buffer && r->end > index) return true;
        // A path a call pinned is read anywhere (the field holds another
        // pointer for records of no path, never a buffer's: a stale one
        // only costs a copy).
        if (r->path_buffer == buffer) return true;
    }
    for (size_t i = 0; i < memory::pinned.count; ++i)
        if (memory::pinned.entries[i] == buffer && memory::pinned.reaches[i] > index) return true;
    return false;
}

void settle_replaced() {
    if (!walks_abandoned_buffer()) memory::pinned_replaced = false;
}

Buffer* walked_buffer_holding(const void* at) {
    for (Record* r = top; r > records; --r)
        if (walks(*r) && memory::holds(r->buffer, at)) return r->buffer;
    return nullptr;
}

void init() {
    if (!records) {
        records =
            static_cast<Record*>(std::aligned_alloc(alignof(Record), capacity * sizeof(Record)));
        if (!records)
            runtime::quit_with_error(runtime::fatal::out_of_memory, runtime::caller_address());
        records_end = records + capacity;
        error::near_sync = sync_near;
        memory::walk_reaches = walk_reaches;
        collector::add_marker([] {
            for (Record* r = records + 1; r <= top; ++r) {
                // A paren's, branch's or try walk's name is not set.
                bool named =
                    r->kind != Rec::paren && r->kind != Rec::branch && r->kind != Rec::trying;
                collector::mark_values(&r->code, &r->code + (named ? 2 : 1));
                if (walks(*r) && r->buffer != memory::buffer_of(r->code.w2))
                    collector::mark_values(r->buffer->head_cell(), r->buffer->tail_cell());
                if (through_path(*r))
                    collector::mark_values(r->path_buffer->head_cell(),
                                           r->path_buffer->tail_cell());
            }
            sweep_dropped_plans();
        });
    }
    top = records;
    top->kind = Rec::walk;
    position_in_walk = false;
    plan_store::forget_meetings();
}

namespace {

// Runs an activation from the base walk `w`, pushed above `floor`; the
// dropped plans go when no walk is left.
void run_base(const Record* floor, Record* w) {
    run_activation(floor, w, nullptr);
    if (top == records && !dropped_plans.empty()) [[unlikely]]
        free_unused_plans();
}

} // namespace

void run_here(const Cell& block) {
    Buffer* buffer = memory::buffer_of(block.w2);
    if (empty_from(buffer, block.w1)) {
        stack::keep_last(Cell{cell::unset_header, 0, 0, 0});
        return;
    }
    // A block of one value, variable or lit-word (a branch of `switch` or
    // `case`), or of one set-word of such a value or of a chain of fast
    // operations (a PARSE action `(n: n + 1)`, see assign_branch), needs no
    // activation: nothing in it can fail or run code. Blocks of other
    // shapes are not tried: most blocks run so are code of those, which the
    // attempt cost more than it saved.
    const Cell& cell = buffer->head_cell()[block.w1];
    if (empty_from(buffer, block.w1 + 1)) {
        if (cell::type_of(cell) == TYPE_LIT_WORD) {
            stack::keep_last(lit_word_value(cell));
            return;
        }
        if (const Cell* lone = operand_in_place(cell)) {
            stack::keep_last(Cell(*lone));
            return;
        }
    } else if (Cell value;
               cell::type_of(cell) == TYPE_SET_WORD &&
               assign_branch(block, buffer->head_cell(),
                             uint32_t(buffer->tail_cell() - buffer->head_cell()), value)) {
        stack::keep_last(value);
        return;
    }
    stack::reset();
    const Record* floor = top;
    run_base(floor, push_base_walk(block));
}

void run_each(const Cell& block, EachValue& each) {
    each.resume = no_more;
    if (empty_from(memory::buffer_of(block.w2), block.w1)) return;
    const Record* floor = top;
    Record* w = push_base_walk(block);
    w->kind = Rec::each;
    w->detail = false;
    w->types = &each;
    run_base(floor, w);
}

namespace {

// Calls the function as run_call does, the elements of `path` from
// `first` on naming its refinements; the function's argument list is
// built.
void call_from_block(const Cell& function, const Cell& name, const Cell* path, uint32_t first,
                     const Cell& block, bool one_cell) {
    const Record* floor = top;
    Record* w = push_base_walk(block);
    // An each-walk's running statement is the position its activation began
    // with: an error the core raises while the arguments are fetched is near
    // the native's call, as the walker's.
    w->kind = Rec::each;
    w->detail = false;
    w->types = nullptr;
    w->start = w->index;
    w->end = uint32_t(w->buffer->tail_cell() - w->buffer->head_cell());
    Record* applied = push_record(Rec::applied, w);
    applied->code = function;
    applied->name = name;
    applied->types = path;
    applied->detail = one_cell;
    applied->end = w->end;
    applied->index = first;
    run_base(floor, w);
}

} // namespace

bool run_call(const Cell& function, const Cell& name, const Cell* path, const Cell& block,
              bool one_cell) {
    // The argument list is made on the first call, which may collect.
    if (!refined_call_fits(function, path ? &name : nullptr)) return false;
    call_from_block(function, name, path, 1, block, one_cell);
    return true;
}

void run_lone_path(const Cell& path, bool set) {
    PathCall call;
    call.takes = takes_path_call;
    if (set)
        set_path_or_hand_off(path, nullptr, nullptr, path, call);
    else
        read_path_value(path, nullptr, nullptr, path, true, call);
    if (rt.pending) return;
    if (call.found) {
        // Nothing follows the path: the call finds no argument.
        Rooted<Cell> function(call.function);
        Rooted<Cell> name(call.name);
        Rooted<Cell> no_arguments;
        block::make_at(*no_arguments, 0);
        call_from_block(*function, *name, &path, call.element + 1, *no_arguments, false);
        if (rt.pending) return;
    } else if (set) {
        return; // the set-path's value is in slot 0 already
    }
    stack::keep_last(Cell(*stack::get_top()));
    // A trace the call switched on hears the path's end, as after the
    // walker's call through a path.
    if (call.found && tracing)
        fire_event(event::exit, &path, memory::buffer_of(path.w2)->tail_cell(), nullptr,
                   stack::state.base);
}

Record* begin_steps(const Cell& block) {
    return push_base_walk(block);
}

void run_step(Record* walk) {
    // A step whose value is taken where it stands (a `while` condition
    // `[n > 0]`, a `forall` body `[n: n - 1]`) is made with no activation.
    Buffer* now;
    if (Cell value; branch_in_place(walk->code, now, value)) {
        stack::keep_last(value);
        return;
    }
    set_up_step(walk, now);
    // The floor is the top record, which may lie above the walk: a loop's
    // condition is walked below its body's walk, which stays.
    run_activation(top, walk, &single_step);
}

namespace {

// Whether a walk of the step's block has decoded its first cell (in this
// epoch) for good: a set-word whose value could not be computed in place
// once is tried again (see AssignShape).
inline bool first_cell_decoded(Record* walk) {
    const Entry* entry = entry_at(walk->plan, walk->index);
    return entry && entry->epoch == binding::epoch &&
           !(entry->role == Role::assign && (entry->shape & assign_kind_mask) == assign_failed);
}

// Makes the step set up (see set_up_step) with no walk where its block of
// `length` cells is one value or variable taken where it stands, or one
// paren computed in place as a chain (see lone_operand): its value in slot
// 0. False, with nothing done, for any other block.
[[gnu::always_inline]] inline bool lone_step(Record* walk, uint32_t length) {
    if (walk->index + 1 != length) return false;
    const Cell* cell = walk->buffer->head_cell() + walk->index;
    uint32_t depth = 0;
    // A paren of one cell is taken as that cell, as a walk's paren takes it.
    if (cell::type_of(*cell) == TYPE_PAREN) {
        Buffer* buffer = memory::buffer_of(cell->w2);
        if (cell->w1 + 1 == buffer->length()) {
            cell = buffer->head_cell() + cell->w1;
            depth = 1;
        }
    }
    Cell value;
    if (!lone_operand(*cell, value, depth)) return false;
    stack::keep_last(value);
    return true;
}

// Makes the step set up with no walk where its block of `length` cells is
// one set-word that its entry sets (see assign_as_planned: `[n: n + 1]`,
// `[s: s + x]`): its value in slot 0. False, with nothing done, for any
// other block, or one whose set-word is not so set now.
[[gnu::always_inline]] inline bool assign_step(Record* walk, uint32_t length) {
    uint32_t at = walk->index;
    const Cell* head = walk->buffer->head_cell();
    const Entry* entry = entry_at(walk->plan, at);
    if (!entry || !entry->good(Role::assign) || (entry->shape & assign_kind_mask) >= assign_chain ||
        at + (entry->fast ? 4 : 2) != length)
        return false;
    Cell value;
    if (!assign_as_planned(walk->plan, head, at, length, *entry, value)) return false;
    stack::keep_last(value);
    return true;
}

// Makes the step set up with no walk where its block of `length` cells is
// one chain computed where it stands (see chain_on_plan: `[i < 2]`,
// `[x * k + 1]`): its value in slot 0. False, with nothing done, for any
// other block, or one whose chain is not so computed now (an operation
// that is not fast on its operands is walked, and raises its error there).
[[gnu::always_inline]] inline bool chain_step(Record* walk, uint32_t length) {
    uint32_t at = walk->index;
    const Cell* head = walk->buffer->head_cell();
    if (at + 3 > length || !operand_cell(head[at]) || walk->plan == &no_plan) return false;
    Cell value;
    if (!chain_on_plan(walk->plan, head, at, length, value)) return false;
    stack::keep_last(value);
    return true;
}

// Whether the step set up is made with no walk (see lone_step and
// assign_step).
[[gnu::always_inline]] inline bool step_in_place(Record* walk, uint32_t length) {
    return lone_step(walk, length) || assign_step(walk, length);
}

} // namespace

StepsEnd run_steps(Record* walk, NextStep next, void* loop) {
    Steps steps{next, loop, StepsEnd::exit};
    // The cells of the block of the step set up.
    uint32_t length;
    if (!start_step(walk, length) && !loop_step(walk, steps, length)) return steps.end;
    KeptPosition kept;
    // A block that is one call of a native with its arguments taken where
    // they stand (`append s x`) has its steps make the call with no walk
    // and no activation, and one taken where it stands (see step_in_place)
    // its steps made so. While no walk has decoded the block's first cell
    // in this epoch (a block met for the first time has no plan at its
    // first step; a collection moves the epoch; a paren in a set-word's
    // value has none at the block's second), steps run one at a time,
    // three times in a row at most, so that such a block is known to be
    // one.
    Steps one{nullptr, nullptr, StepsEnd::exit};
    int undecoded = 0;
    for (;;) {
        if (Entry* entry = lone_call_entry(walk->plan, walk->index)) {
            // The steps that follow are most likely such calls as well.
            undecoded = 0;
            do {
                stack::reset();
                LoneCall call = make_lone_call(*entry, walk->plan, walk->code, length);
                if (call == LoneCall::pending) return StepsEnd::exit;
                if (call != LoneCall::made) goto walk_steps;
                if (!loop_step(walk, steps, length)) return steps.end;
            } while ((entry = lone_call_entry(walk->plan, walk->index)));
        } else if (step_in_place(walk, length)) {
            // And the steps that follow such a step are most likely made
            // so as well.
            do {
                if (!loop_step(walk, steps, length)) return steps.end;
            } while (step_in_place(walk, length));
        } else if (chain_step(walk, length)) {
            // So are the steps that follow a chain's. The chain's test is
            // kept out of step_in_place: in its loop it moved the compiler's
            // registers and made the other steps made in place dearer.
            do {
                if (!loop_step(walk, steps, length)) return steps.end;
            } while (chain_step(walk, length));
        } else {
            if (undecoded == 3 || first_cell_decoded(walk)) break;
            ++undecoded;
            run_activation(top, walk, &one);
            if (rt.pending) return StepsEnd::exit;
            if (!loop_step(walk, steps, length)) return steps.end;
        }
    }
walk_steps:
    run_activation(top, walk, &steps);
    return steps.end;
}

void end_steps(Record* walk) {
    // Records go in the order they came; a session started again meanwhile
    // has emptied them already.
    if (top >= walk) unwind_records(walk - 1);
}

} // namespace kiv::interpreter::core
