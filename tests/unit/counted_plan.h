// A plan for the plan store whose drops are counted, for tests of what
// drops a block's plan.
#pragma once

#include "runtime/plan_store.h"

namespace kiv::test {

struct CountedPlan : plan_store::Plan {
    int* drops;
};

inline void drop_counted(plan_store::Plan* plan) {
    auto* counted = static_cast<CountedPlan*>(plan);
    ++*counted->drops;
    delete counted;
}

// A new plan that adds one to `drops` when the store drops it.
inline plan_store::Plan* counted_plan(int& drops) {
    auto* plan = new CountedPlan;
    plan->drop = drop_counted;
    plan->drops = &drops;
    return plan;
}

} // namespace kiv::test
