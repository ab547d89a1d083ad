/*
 * Thin POSIX wrappers for memory mapping, full writes, the working directory, the environment, the
 * home directory, launching an opener, sleeping and reading the clock. Failure comes back as a
 * null pointer, false, an empty string or an empty optional, and no wrapper throws. Waits that a
 * signal interrupts call check_stop, which lets a pending stop request end them; a write does this
 * only when it is made stoppable.
 */
#include "platform/os.h"
#include "platform/stop.h"

#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace kiv::os {

// Anonymous private pages, which the system fills with zeros; failure gives null rather than
// MAP_FAILED.
void* virtual_alloc(size_t size, bool executable) {
    int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void* p = mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* virtual_alloc_huge(size_t size) {
    // The system places a mapping on a page boundary only: one a huge page
    // larger is mapped, and the parts before the first boundary in it and
    // after the block are given back.
    size_t span = size + huge_page_size;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    // Rounds the start up to a multiple of huge_page_size, which the mask requires to be a power
    // of two: with 0x200000, a start of 0x7f0000150000 becomes 0x7f0000200000, and the 0xb0000
    // bytes before it are unmapped.
    uintptr_t block = (start + huge_page_size - 1) & ~uintptr_t(huge_page_size - 1);
    if (block > start) munmap(p, block - start);
    if (start + span > block + size)
        munmap(reinterpret_cast<void*>(block + size), start + span - (block + size));
    // Only a hint with its result ignored, so the block still works on ordinary pages.
    madvise(reinterpret_cast<void*>(block), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(block);
}

bool virtual_free(void* pointer, size_t size) {
    return munmap(pointer, size) == 0;
}

void* virtual_grow(void* pointer, size_t old_size, size_t new_size) {
    // MREMAP_MAYMOVE lets the block move, so callers must use the returned address; on failure the
    // old mapping stays valid.
    void* p = mremap(pointer, old_size, new_size, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

void virtual_discard(void* pointer, size_t size) {
    // On private anonymous memory the pages are dropped; the range stays mapped and reads back as
    // zeros.
    madvise(pointer, size, MADV_DONTNEED);
}

namespace {

// Asks check_stop when `stoppable`, keeping errno.
void check_stop_if(bool stoppable) {
    // check_stop may change errno, and callers test errno after this returns.
    int error = errno;
    if (stoppable) check_stop();
    errno = error;
}

bool write_out(int fd, const void* data, size_t size, bool stoppable) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            check_stop_if(stoppable);
            continue;
        }
        // On a non-blocking descriptor, waits with no timeout until it is writable, then retries
        // the same bytes.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0) continue;
            if (errno != EINTR) return false;
            check_stop_if(stoppable);
            continue;
        }
        if (n < 0) return false;
        // A write of zero bytes would otherwise loop forever, so it is reported as EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // A write cut short: a signal may have ended it.
        if (size_t(n) < size) check_stop_if(stoppable);
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool write_all(int fd, const void* data, size_t size) {
    return write_out(fd, data, size, false);
}

bool write_stoppable(int fd, const void* data, size_t size) {
    return write_out(fd, data, size, true);
}

std::string get_current_dir() {
    std::string path(256, '\0');
    // ERANGE means the buffer is too short, so it doubles, 256, 512, 1024 and on; any other error
    // gives an empty string.
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE) return {};
        path.resize(path.size() * 2);
    }
    // Trims the buffer at the terminator getcwd wrote.
    path.resize(path.find('\0'));
    return path;
}

bool set_current_dir(const char* path) {
    return chdir(path) == 0;
}

bool set_env(const char* name, const char* value) {
    // A null value removes the variable; otherwise any existing value is overwritten.
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string home_dir() {
    const char* home = std::getenv("HOME");
    // HOME is trusted only when absolute; otherwise the password entry of the real user is asked.
    if (home && home[0] == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    // Scratch space for the strings of the entry; if it is too small, the call fails and an empty
    // string is returned.
    std::string text(16384, '\0');
    if (getpwuid_r(getuid(), &entry, text.data(), text.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::vector<std::pair<std::string, std::string>> list_env() {
    std::vector<std::pair<std::string, std::string>> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        size_t equal = text.find('=');
        // Entries without '=' or with an empty name are skipped; a value may itself contain '=',
        // since only the first one splits.
        if (equal == std::string_view::npos || equal == 0) continue;
        all.emplace_back(std::string(text.substr(0, equal)), std::string(text.substr(equal + 1)));
    }
    return all;
}

bool open_with_shell(const std::string& target) {
    // The shell starts the opener in the background and returns at once, so
    // the opener is not left as our child; the target is passed as an
    // argument, never as part of the command text.
    const char* argv[] = {"sh", "-c",           "xdg-open \"$1\" >/dev/null 2>&1 &",
                          "sh", target.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    // Reaps the shell so no zombie is left, retrying when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // True means only that the shell started the opener in the background; the opener's own result
    // and output are never seen.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void sleep(double seconds) {
    constexpr double longest = 1e9; // about 31 years: "forever" without overflow
    double ms = std::floor(seconds * 1000);
    // A comparison with NaN is false, so NaN, zero and negative times all sleep 1 ms.
    if (!(ms >= 1)) ms = 1; // also catches NaN
    if (ms > longest * 1000) ms = longest * 1000;
    // For example, 2.5 s gives ms 2500 and {2 s, 500000000 ns}; nanosleep writes the time left
    // back into `left`, so a retry after a signal finishes only the remainder.
    timespec left{time_t(ms / 1000), long(std::fmod(ms, 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) check_stop();
}

Clock read_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r need not read TZ, so tzset makes a changed zone take effect.
    tzset();
    tm parts{};
    time_t seconds = now.tv_sec;
    // tm_gmtoff is the offset in seconds east of UTC, including daylight time; a failed conversion
    // gives 0.
    long offset = localtime_r(&seconds, &parts) ? parts.tm_gmtoff : 0;
    return {int64_t(now.tv_sec), int32_t(now.tv_nsec), int32_t(offset)};
}

} // namespace kiv::os
