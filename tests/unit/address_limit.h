// Limiting the address space of a death test's child, so that allocations
// past a known room fail as they would with the system's memory exhausted.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>

namespace kiv::test {

// Limits the address space of this (forked) process to what it uses now
// plus `extra` bytes, so that larger allocations fail.
inline void limit_memory_to_current_plus(size_t extra) {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * size_t(sysconf(_SC_PAGESIZE)) + extra;
    setrlimit(RLIMIT_AS, &limit);
}

} // namespace kiv::test

// Begins a death test whose child limits its address space: skipped under
// the address sanitizer, which cannot reserve its shadow memory under the
// limit; the child starts afresh, so that memory earlier tests freed is not
// left in the allocator for its limited allocations to reuse.
#if defined(__SANITIZE_ADDRESS__)
#define BEGIN_ADDRESS_LIMITED_TEST()                                                               \
    GTEST_SKIP() << "the address-space limit leaves no room for the sanitizer's shadow memory"
#else
#define BEGIN_ADDRESS_LIMITED_TEST() GTEST_FLAG_SET(death_test_style, "threadsafe")
#endif
