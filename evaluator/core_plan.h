// Plans of blocks for the flat core: one entry per cell of a block, from
// the head of its buffer, kept in the plan store beside the block and
// decoded lazily, each entry the first time the core meets its cell in a
// role that needs decoding.
//
// An entry holds no pointer into cells. What it holds depends on the
// values of words (an operator's function, the function a word calls), so
// it is good only in the binding epoch it was decoded in: the epoch moves
// whenever a function or operator is put into a slot, replaced there or
// taken away, and at every collection. What it holds of its words' bindings
// goes with the plan, which binding its block anew drops. Words of contexts
// whose values are on the stack (arguments and locals) change with every
// call and are never decoded into an entry.
//
// A plan is made for a block the second time a walk of the core starts on
// it (most blocks run once: a script, a console input, data handed to
// `reduce`; a block made on a freed node is met anew), and dropped by the
// store when the block changes or is freed. A dropped plan is freed once
// no walk runs over it: the core sweeps the dropped plans against its
// walks when enough have gathered, at every collection, and whenever it
// has no walk left.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/binding.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/plan_store.h"

namespace kiv::interpreter::core {

// What the word at an entry's cell does when the core meets it.
enum class Role : uint8_t {
    unknown,
    // After a value: not an operator.
    no_operator,
    // After a value: an operator, its function in `value`, its fast
    // operation in `fast`.
    operator_,
    // At the start of an expression: calls the function! in `value`, whose
    // call shape is `shape`.
    call_function,
    // At the start of an expression: runs the control form `fast` of the
    // native in `value`.
    control,
    // At the start of an expression: calls the native, action or routine
    // in `value` (not a control form), the slot of its call shape in
    // `shape` (see entry_slot).
    builtin,
    // A variable of a context whose values are not on the stack, read at
    // the start of an expression or as an operand: its slot is slot `w3`
    // of the values node `w1` of `value` (a context keeps its values node
    // while it lives, and a collection, which may free it, moves the
    // epoch). The slot is read at every use: it may hold anything by then.
    variable,
    // A set-word whose value was computed in place: when its expression is
    // one operand (a value, a variable or a paren of a chain), or two
    // joined by an operator with a fast operation (`fast`, none for one
    // operand), with no operator after them, its slot in `value` as a
    // variable's (a word of a plain context) or none (a word of the running
    // body); `shape` tells which, or that the set-word takes the chain's
    // way, or, once it could not be computed in place twice in a row, the
    // generic way at once (AssignShape in core.cpp).
    assign,
    // A path of a word and a field of the object the word holds: where the
    // field lies in the object's word table, `value` holding the table's
    // node (w1), the field word's symbol (w2) and its index (w3); at a
    // set-path, `shape` counts the attempts in a row to set its value in
    // line that failed. A longer path through objects (`a/b/c`) has the
    // entry of its last field in the code's plan, and those of its inner
    // fields in the plan of the path's own cells, at their elements.
    field,
    // A path whose head word holds a function!, native or action and whose
    // elements after it name refinements. In the plan of the path's own cells (so that a
    // change of the path drops it), at the head word: `value` holds the
    // function the word held (its identity, checked at every use), `shape`
    // the entries of its argument list that the path's elements name, a
    // bit per entry (none where the call reads the path element by
    // element). In the plan of the code, at the path's cell, where the head
    // word can be planned: `value` holds the function the word holds while
    // the epoch stays, `shape` the serial of the path's plan where the
    // path's entry was decoded.
    path_call,
    // A path through objects whose last field holds a function and whose
    // elements after it name refinements (`o/f/only`): the field as a
    // field's entry knows it, `fast` counting the elements after it.
    method,
};

struct Entry {
    Cell value;
    uint64_t epoch;
    Role role;
    uint8_t fast;
    uint32_t shape;

    [[gnu::always_inline]] bool good(Role wanted) const {
        return role == wanted && epoch == binding::epoch;
    }
    void take(Role decoded, const Cell& decoded_value, uint8_t decoded_fast = 0,
              uint32_t decoded_shape = 0) {
        value = decoded_value;
        epoch = binding::epoch;
        role = decoded;
        fast = decoded_fast;
        shape = decoded_shape;
    }
};

struct BlockPlan {
    plan_store::Plan header;
    // Entries, one per cell of the buffer when the plan was made.
    uint32_t length;
    // Walks must look for the block's plan again once code has run: the
    // plan was dropped, or plan verify mode checks every use.
    bool recheck;
    // Set by a sweep on the dropped plans that walks still run over.
    bool in_use;
    // The block is code that a fast operation stands for (see
    // watch_plan): its drop moves the binding epoch.
    bool watched;
    // A paren's or branch's chain whose every operand is a value, a
    // variable with a variable entry or a word of the body running when it
    // was noted, and every operator an entry with a fast operation, all
    // decoded in the epoch `chain_epoch`: its cells from `chain_start` to
    // `chain_end` (the block's end). Such a chain is computed from the
    // entries with no check of their roles (an entry keeps its role for as
    // long as its epoch lasts, and the plan its cells) while that body's
    // context, `chain_context` (0 when no word is of it), runs.
    uint64_t chain_epoch;
    uint32_t chain_start;
    uint32_t chain_end;
    NodeId chain_context;
    // The attempts in a row, in the epoch `failed_epoch`, that could not
    // compute the chain from `failed_start` in place (an operand of
    // another kind, or one that calls): from the second on, the chain is
    // evaluated as any other code at once.
    uint64_t failed_epoch;
    uint32_t failed_start;
    uint32_t failures;
    // Tells the plan from any other kept for the same node (never 0).
    uint32_t serial;
    Entry entries[1];
};

// The core's plan kept for the block's node, or null (checked against the
// block first in plan verify mode).
BlockPlan* kept_plan(NodeId node);

// Keeps a plan for the block's node (the one it has, or a new one) whose
// drop moves the binding epoch: a fast operation that computes in place
// what the block's code computes is decoded again, and checks the code,
// once the block changes, is bound anew or loses its plan otherwise.
// False when no plan can be kept (the system refuses the memory): the
// block's changes then go unseen, and the operation must not stand for it.
bool watch_plan(NodeId node);

// The plan kept for the block's node as the store holds it, unchecked: a
// plan kept is good at once, the barrier dropping it when the block
// changes; null where there is none, or one dropped.
[[gnu::always_inline]] inline BlockPlan* stored_plan(NodeId node) {
    if (node >= plan_store::covered) return nullptr;
    auto* plan = reinterpret_cast<BlockPlan*>(plan_store::plans[node]);
    return plan && !plan->recheck ? plan : nullptr;
}

// The core's plan kept for the block's node, good as it is: null where the
// block has none yet (none is made here).
[[gnu::always_inline]] inline BlockPlan* kept_plan_of(NodeId node) {
    return plan_store::verifying ? kept_plan(node) : stored_plan(node);
}

// The plan of a walk with none (a block met for the first time, or walked
// over a buffer it no longer has): no entries, never dropped.
extern BlockPlan no_plan;

// The plan of the block's node (its buffer holding `length` cells) for a
// walk that starts on it; `no_plan` for a block met for the first time.
BlockPlan* find_or_make_plan(NodeId node, uint32_t length);

inline BlockPlan* take_plan(NodeId node, const Buffer* buffer) {
    // In verify mode the store checks a kept plan first (and may hold the
    // walker's bare plans).
    if (!plan_store::verifying)
        if (BlockPlan* plan = stored_plan(node)) return plan;
    return find_or_make_plan(node, buffer->length());
}

// How many plans the store has dropped (modulo 2^32): a plan kept while
// the count stays the same is still kept, its block unchanged.
extern uint32_t plan_drops;

// The plans the store dropped, not yet freed (a table that lives as long
// as the process, as the plans in it may).
extern std::vector<BlockPlan*>& dropped_plans;

// Frees the dropped plans that no walk runs over: the core marks those
// its walks hold (`in_use`) first. Defined with the walks.
void sweep_dropped_plans();

// Frees the dropped plans not marked in use, and clears the marks.
void free_unused_plans();

// The entry of the cell at `index`, or null when the plan has none.
inline Entry* entry_at(BlockPlan* plan, uint32_t index) {
    return index < plan->length ? &plan->entries[index] : nullptr;
}

} // namespace kiv::interpreter::core
