// A ceiling on the OS memory the series frames and large buffers hold,
// for the life of a test's guard: growth past it raises no-memory as when
// the system refuses.
#pragma once

#include <cstddef>

#include "runtime/memory.h"

namespace kiv::test {

struct Ceiling {
    explicit Ceiling(size_t bytes) { memory::os_bytes_limit = bytes; }
    ~Ceiling() { memory::os_bytes_limit = 0; }
    Ceiling(const Ceiling&) = delete;
    Ceiling& operator=(const Ceiling&) = delete;
};

} // namespace kiv::test
