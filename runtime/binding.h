// The binding epoch: a counter that changes whenever what a word means as
// a call may have changed. It is bumped when a function or operator is
// put into a context slot, replaced there or taken away, and at every
// collection.
// Caches that resolve words ahead of time (the interpreter's code plans)
// are valid only while it stays the same. Binding code does not move it:
// the plan of a block bound anew is dropped with the block's change.
#pragma once

#include <cstdint>

namespace kiv::binding {

extern uint64_t epoch;

inline void bump() {
    ++epoch;
}

} // namespace kiv::binding
