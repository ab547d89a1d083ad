/*
 * Keeps one shared stack of nodes in `entries` below `top`, registered with `session::keep`
 * alongside the `refusing` flag. Walks push and pop it, and `find`, `met` and `detect` scan it to
 * tell when a walk has come back to a value it is already inside. A standing Refusal turns such a
 * return into an error.
 */
#include "runtime/cycles.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/session.h"
#include "runtime/types.h"

namespace kiv::cycles {
namespace {

std::array<NodeId, capacity> entries;
uint32_t top = 0; // the next free entry
bool refusing = false;
[[maybe_unused]] const bool kept_in_snapshot = session::keep(entries, top, refusing);

struct Marker {
    uint32_t type;
    const char* mold;
};
constexpr Marker markers[] = {
    {TYPE_BLOCK, "[...]"},
    {TYPE_HASH, "[...]"},
    {TYPE_PAREN, "(...)"},
    {TYPE_MAP, "#[...]"},
    {TYPE_OBJECT, "make object! [...]"},
};
constexpr const char* plain_marker = "...";

} // namespace

void push(NodeId node) {
    // The 1000th push writes entries[999], then fills the stack, so it is reset before the error
    // is raised.
    entries[top++] = node;
    if (top == capacity) {
        reset();
        runtime::fire_error(runtime::Category::internal, err::internal::too_deep);
    }
}

void pop() {
    if (top > 0) --top;
}

void pop_n(uint32_t n) {
    // Clamped so `top` cannot wrap: with top 3 and n 5 it becomes 0.
    top -= std::min(n, top);
}

void pop_to(uint32_t depth) {
    // Never raises `top`: a Guard whose stack was reset meanwhile leaves it at 0.
    top = std::min(top, depth);
}

void reset() {
    top = 0;
}

uint32_t depth() {
    return top;
}

bool find(NodeId node) {
    return std::find(entries.begin(), entries.begin() + top, node) != entries.begin() + top;
}

void refuse_cycle(NodeId node) {
    if (!find(node)) return;
    reset();
    runtime::fire_error(runtime::Category::internal, err::internal::no_cycle);
}

bool met(NodeId node) {
    if (!find(node)) return false;
    if (refusing) {
        reset();
        runtime::fire_error(runtime::Category::internal, err::internal::no_cycle);
    }
    return true;
}

// Restoring the saved flag lets nested Refusals end in any order of scope.
Refusal::Refusal() : outer_(refusing) {
    refusing = true;
}

Refusal::~Refusal() {
    refusing = outer_;
}

NodeId node_of(const Cell& value) {
    uint32_t type = cell::type_of(value);
    return type == TYPE_OBJECT || type == TYPE_ERROR || type == TYPE_PORT ? value.w1 : value.w2;
}

const char* detect(const Cell& value, int32_t& part, bool mold) {
    if (!met(node_of(value))) return nullptr;
    const char* marker = plain_marker;
    if (mold) {
        auto* m = std::find_if(std::begin(markers), std::end(markers),
                               [&](const Marker& m) { return m.type == cell::type_of(value); });
        if (m != std::end(markers)) marker = m->mold;
    }
    // For a block under mold, "[...]" lowers part by 5; form, or a type missing from `markers`,
    // uses "..." and lowers it by 3.
    part -= int32_t(std::strlen(marker));
    return marker;
}

void mark() {
    for (uint32_t i = 0; i < top; ++i) collector::mark_block(entries[i]);
}

} // namespace kiv::cycles
