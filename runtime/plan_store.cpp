#include "runtime/plan_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "runtime/fatal.h"
#include "runtime/memory.h"

namespace kiv::plan_store {

bool verifying = false;
// A bare array that is never freed: a plan still kept when the process
// exits stays reachable (leak checkers run after static destructors).
Plan** plans = nullptr;
uint32_t covered = 0;

void init() {
    const char* env = std::getenv("KIV_PLAN_VERIFY");
    verifying = env && env[0] == '1';
}

namespace {

void forget(Plan* plan) {
    std::free(plan->snapshot);
    plan->snapshot = nullptr;
    plan->drop(plan);
}

bool unchanged(const Plan& plan, NodeId node) {
    Buffer* buffer = memory::buffer_of(node);
    return buffer->length() == plan.length &&
           std::memcmp(buffer->head, plan.snapshot, size_t(plan.length) * sizeof(Cell)) == 0;
}

// Names the first cell that differs, which tells the change apart.
[[noreturn]] void report_missed_barrier(const Plan& plan, NodeId node) {
    Buffer* buffer = memory::buffer_of(node);
    uint32_t length = buffer->length();
    uint32_t at = 0;
    while (at < length && at < plan.length &&
           std::memcmp(buffer->head_cell() + at, plan.snapshot + at, sizeof(Cell)) == 0)
        ++at;
    std::fprintf(stderr,
                 "kiv: block %u changed without dropping its plan: %u cells, were %u; "
                 "first change at cell %u\n",
                 unsigned(node), unsigned(length), unsigned(plan.length), unsigned(at));
    runtime::quit_with_error(runtime::fatal::assertion_failed, runtime::caller_address());
}

void drop_bare(Plan* plan) {
    delete plan;
}

// Grows a bare array of `count` elements (the store's tables, never freed)
// to `size`, the new ones zero; where the system refuses that, to `need`
// (the tables double, by tens of MiB for a heap of millions of nodes, near
// the end of memory). False when it refuses both: the array stays.
template <class T>
bool grow_zeroed(T*& array, uint32_t& count, size_t need, size_t size) {
    auto* grown = static_cast<T*>(std::realloc(array, size * sizeof(T)));
    if (!grown) grown = static_cast<T*>(std::realloc(array, (size = need) * sizeof(T)));
    if (!grown) return false;
    std::fill(grown + count, grown + size, T{});
    array = grown;
    count = uint32_t(size);
    return true;
}

} // namespace

Plan* find(NodeId node) {
    if (node >= covered) return nullptr;
    Plan* plan = plans[node];
    if (plan && verifying && !unchanged(*plan, node)) [[unlikely]]
        report_missed_barrier(*plan, node);
    return plan;
}

bool keep(NodeId node, Plan* plan) {
    if (node >= covered &&
        !grow_zeroed(plans, covered, size_t(node) + 1024, size_t(node) * 2 + 1024))
        return false;
    drop(node);
    if (verifying) {
        Buffer* buffer = memory::buffer_of(node);
        plan->length = buffer->length();
        size_t bytes = size_t(plan->length) * sizeof(Cell);
        plan->snapshot = static_cast<Cell*>(std::malloc(bytes ? bytes : 1));
        if (!plan->snapshot)
            runtime::quit_with_error(runtime::fatal::out_of_memory, runtime::caller_address());
        std::memcpy(plan->snapshot, buffer->head, bytes);
    }
    plans[node] = plan;
    return true;
}

void drop(NodeId node) {
    if (node >= covered) return;
    if (Plan* plan = plans[node]) {
        plans[node] = nullptr;
        forget(plan);
    }
}

uint64_t* met = nullptr;
uint32_t met_words = 0;

bool first_meeting(NodeId node) {
    if ((node >> 6) >= met_words &&
        !grow_zeroed(met, met_words, size_t(node >> 6) + 16, size_t(node >> 6) * 2 + 16))
        return true;
    uint64_t bit = uint64_t(1) << (node & 63);
    if (met[node >> 6] & bit) return false;
    met[node >> 6] |= bit;
    return true;
}

void release(NodeId node) {
    drop(node);
    forget_meeting(node);
}

void forget_meetings() {
    std::fill(met, met + met_words, 0);
}

void drop_all() {
    for (Plan*& plan : std::span(plans, covered))
        if (plan) {
            Plan* gone = plan;
            plan = nullptr;
            forget(gone);
        }
}

void verify_walk(NodeId node) {
    if (find(node)) return;
    Plan* plan = new Plan;
    plan->drop = drop_bare;
    if (!keep(node, plan)) delete plan;
}

} // namespace kiv::plan_store
