// Plans kept beside blocks: what the evaluator decoded from a block's cells
// the first times it ran, so that later runs skip the decoding.
//
// The store maps a block's node to its plan and owns nothing of the plan
// but the right to drop it: the evaluator makes a plan (any structure that
// begins with a `Plan` header) and keeps it here; the store drops it when
// the block's cells change (`touch`, the write barrier every in-place
// change of a block calls), when the node is freed, and when the session
// ends. A plan holds no pointer into cells, so buffers may move under it.
//
// A kept plan is good until its block is touched. Verify mode
// (KIV_PLAN_VERIFY=1) checks that trust: `keep` copies the block's cells
// and each `find` compares the block with that copy; a difference is a
// change that missed the barrier, reported before the process ends.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kiv::plan_store {

struct Plan {
    // Frees the whole plan, header included.
    void (*drop)(Plan* plan) = nullptr;
    // The block's cells from its head when the plan was kept (verify mode
    // only), and their count.
    Cell* snapshot = nullptr;
    uint32_t length = 0;
};

// Set from KIV_PLAN_VERIFY by `init`.
extern bool verifying;

// The plans by node id; null where a node has none. `covered` is the
// table's size.
extern Plan** plans;
extern uint32_t covered;

// Reads KIV_PLAN_VERIFY.
void init();

// The plan kept for the block's node, or null.
Plan* find(NodeId node);

// Keeps `plan` for the node, dropping the one it had. False, the plan not
// taken, when the system refuses the room to file it.
bool keep(NodeId node, Plan* plan);

// Drops the node's plan, if any.
void drop(NodeId node);

// Whether a walk of the evaluator starts on the block's node for the first
// time since the node was made (the node is then marked as met): a block
// is planned the second time it runs. A node the system refuses the room
// to mark is met for the first time at every walk: its block runs
// unplanned.
bool first_meeting(NodeId node);

// The node is freed: its plan is dropped, and a block made on it later is
// met anew.
void release(NodeId node);

// Every node counts as never met (the session starts again).
void forget_meetings();

// The write barrier: the block's cells changed (or are about to); its plan,
// if any, is dropped.
inline void touch(NodeId node) {
    if (node < covered && plans[node]) [[unlikely]]
        drop(node);
}

// One bit per node, set while the node counts as met (see first_meeting):
// `met_words` words, a bare array like `plans`.
extern uint64_t* met;
extern uint32_t met_words;

// The node counts as not met.
inline void forget_meeting(NodeId node) {
    if ((node >> 6) < met_words) met[node >> 6] &= ~(uint64_t(1) << (node & 63));
}

// The block's words are bound anew: its plan, if any, is dropped and the
// block counts as not met since, so that a block bound afresh before each
// of its runs (the spec of an object made in a loop) is not planned for
// one run; it is planned once it runs twice as it is bound.
inline void rebound(NodeId node) {
    touch(node);
    forget_meeting(node);
}

// Drops every plan (the session's memory is being released).
void drop_all();

// Verify mode's check of a walk over the block: the first walk keeps a
// bare plan (a header alone) for it, every later one finds it, so that a
// change since the last walk that missed the barrier ends the process.
void verify_walk(NodeId node);

} // namespace kiv::plan_store
