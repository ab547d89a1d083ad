// The flat core: evaluates untraced code in one dispatch loop, with the
// work that waits (block walks, calls fetching their arguments, operators
// waiting for their right operand, set-words, control forms) on a record
// stack of its own rather than on the C++ stack. A call of a function!
// pushes the same frame as the block walker's call and continues in the
// body's walk: no C++ recursion per Kiv call.
//
// Natives run from the loop through one small trampoline; a native that
// evaluates code (a loop, `do`, a sort comparator, `reduce` expression by
// expression) enters the core again, as a new activation over the same
// record stack; so does a native that calls a function with its
// arguments in a block (`apply`), or that evaluates one value or path
// alone (`do :f`, `get 'o/f/x`, `set 'o/f/x/y 1`, a function met there
// finding no argument). Paths it cannot read in
// one step (a set-path's among them, and a get-path taken as a literal
// argument) are read by the walker's path reading, which hands a function
// met inside the path back to the core to call; every operator is called
// by the core. Traced runs go through the block walker, the only code the
// core leaves to it.
#pragma once

#include <cstddef>

#include "runtime/cell.h"

namespace kiv {
struct Buffer;
}

namespace kiv::interpreter::core {

// The records the core's stack holds; a walk that would push one more
// raises the stack-overflow error. Parens, which have no frames, nest
// this deep at most.
constexpr size_t record_capacity = size_t(1) << 17;

// Registers the collector's marker of the records; empties them.
void init();

// Evaluates every expression of the block in the current frame, emptied
// first, as the walker's untraced walk does: the last value stays in slot 0
// with nothing above it (unset! for an empty block). Errors leave the
// records of this activation as they were before it started.
void run_here(const Cell& block);

// What a native that walks a block expression by expression is handed
// after each expression: `take` gets the context and the index of the cell
// after the expression, the expression's value in slot 0 of the current
// frame, and answers the index the walk goes on from, or `no_more`.
// `resume`: where the walker must go on, the core having stopped there as
// tracing was switched on; else no_more.
constexpr uint32_t no_more = UINT32_MAX;
struct EachValue {
    uint32_t (*take)(void* context, uint32_t next);
    void* context;
    uint32_t resume;
};

// Evaluates the expressions of the block from its index, each in the
// current frame emptied first, and hands each value on (see EachValue).
// Nothing is handed for an empty block.
void run_each(const Cell& block, EachValue& each);

// Calls the function with its arguments taken from the block, from its
// index, as the walker's call of a function with a block of arguments
// does: `name` names the call, and the elements of `path` after its first
// (null: none) name its refinements; with `one_cell`, an evaluated
// argument is the expression of one cell. Only that call is made: what
// follows its arguments is not evaluated, and no operator takes its value,
// which is pushed. False, with nothing done, for a value that is not a
// function!, native, action or routine.
bool run_call(const Cell& function, const Cell& name, const Cell* path, const Cell& block,
              bool one_cell);

// Evaluates the path with nothing after it, as the walker's reading of a
// path with no cell after it does: a path is read as a get-path is (a
// function at its end is its value), its value left in slot 0 of the
// current frame emptied above it; with `set`, the set-path is set to the
// value on top of the current frame, which then holds that value in its
// slot 0. A function met inside the path is called as run_call calls it,
// the path's elements after it naming its refinements: it finds no
// argument, and its value is the path's.
void run_lone_path(const Cell& path, bool set);

// A walk kept on the records across the steps of a loop body: begun once,
// run once per step (the block as it is at that step, from its index, in
// the current frame emptied first), ended when the loop ends, however it
// ends. The steps of one walk and of the walks begun after it nest.
struct Record;
Record* begin_steps(const Cell& block);
void end_steps(Record* walk);

// What a loop does between two steps of its body, after a step that ended
// with no exit pending: its own bookkeeping (the next value set, the
// counter moved), answering whether another step follows.
using NextStep = bool (*)(void* loop);

// How run_steps ended: a step left an exit pending; `next` answered
// false; or `next` answered true but the step it asked for is left to the
// caller (tracing was switched on, or `next` left an exit pending).
enum class StepsEnd : uint8_t { exit, finished, due };

// Runs one step of the walk over its non-empty block (the caller has
// checked tracing and the machine stack).
void run_step(Record* walk);

// Runs a step of the walk (the caller has checked tracing and the machine
// stack), and then, within the same activation, every step that `next`
// asks for, each one checking the machine stack (where a halt is raised).
// The loop's position is current when `next` runs.
StepsEnd run_steps(Record* walk, NextStep next, void* loop);

// The buffer that one of the core's walks goes on over and that holds the
// address `at`, or null: a walk over a block whose buffer an expansion
// replaced still reads the old one.
Buffer* walked_buffer_holding(const void* at);

// After a walk moved to the buffer that replaced the one it pinned: clears
// memory::pinned_replaced once no walk, the core's or the walker's, pins a
// replaced buffer.
void settle_replaced();

// Whether a walk, the core's or the walker's, may still read the unit at
// `index` of the buffer: a running statement over it that began when it
// held more (memory::walk_reaches).
bool walk_reaches(const Buffer* buffer, uint32_t index);

} // namespace kiv::interpreter::core
