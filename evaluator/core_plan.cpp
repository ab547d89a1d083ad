#include "evaluator/core_plan.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace kiv::interpreter::core {

namespace {

// The dropped plans that survived the last sweep: the next sweep waits
// for as many again, so that sweeping stays linear in the drops.
size_t survivors = 0;
constexpr size_t sweep_floor = 64;

// The store's drop: walks may still run over the plan, so it is kept
// until a sweep finds none does.
void drop_plan(plan_store::Plan* header) {
    ++plan_drops;
    auto* plan = reinterpret_cast<BlockPlan*>(header);
    if (plan->watched) [[unlikely]]
        binding::bump();
    plan->recheck = true;
    dropped_plans.push_back(plan);
    if (dropped_plans.size() >= sweep_floor + 2 * survivors) sweep_dropped_plans();
}

// A new plan kept for the node; null when the system refuses the memory
// for it or for filing it (the block then runs unplanned).
BlockPlan* make_plan(NodeId node, uint32_t length) {
    size_t bytes = offsetof(BlockPlan, entries) + size_t(length ? length : 1) * sizeof(Entry);
    auto* plan = static_cast<BlockPlan*>(std::calloc(1, bytes));
    if (!plan) return nullptr;
    plan->header.drop = drop_plan;
    plan->length = length;
    plan->recheck = plan_store::verifying;
    static uint32_t serials = 0;
    plan->serial = ++serials ? serials : ++serials;
    if (plan_store::keep(node, &plan->header)) return plan;
    std::free(plan);
    return nullptr;
}

} // namespace

BlockPlan* kept_plan(NodeId node) {
    plan_store::Plan* found = plan_store::find(node);
    // In plan verify mode the walker keeps bare plans (no entries) of the
    // blocks it walks: they are not the core's.
    return found && found->drop == drop_plan ? reinterpret_cast<BlockPlan*>(found) : nullptr;
}

BlockPlan* find_or_make_plan(NodeId node, uint32_t length) {
    BlockPlan* plan = kept_plan(node);
    if (!plan) {
        if (plan_store::first_meeting(node)) return &no_plan;
        plan = make_plan(node, length);
    }
    return plan ? plan : &no_plan;
}

bool watch_plan(NodeId node) {
    BlockPlan* plan = kept_plan(node);
    if (!plan) plan = make_plan(node, memory::buffer_of(node)->length());
    if (!plan) return false;
    plan->watched = true;
    return true;
}

BlockPlan no_plan{};

uint32_t plan_drops = 0;

std::vector<BlockPlan*>& dropped_plans = *new std::vector<BlockPlan*>;

void free_unused_plans() {
    size_t kept = 0;
    for (BlockPlan* plan : dropped_plans) {
        if (plan->in_use) {
            plan->in_use = false;
            dropped_plans[kept++] = plan;
        } else {
            std::free(plan);
        }
    }
    dropped_plans.resize(kept);
    survivors = kept;
}

} // namespace kiv::interpreter::core
