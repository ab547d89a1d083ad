#include "console/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "console/terminal_modes.h"
#include "console/terminal_title.h"
#include "io/files.h"
#include "platform/dispositions.h"
#include "platform/process.h"
#include "runtime/stack.h"

namespace kiv::console {
namespace {

std::atomic<Phase> phase = Phase::script;
std::atomic<bool> interrupted = false;
std::atomic<bool> resized = true;

void handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by `signal` as it would have ended with no handler (the
// parent sees the signal in the wait status), with the terminal's modes
// and title as the user had them and no temporary of an unfinished write
// left beside its file.
[[noreturn]] void end_by(int signal) {
    io::remove_abandoned_temporaries();
    restore_terminal();
    restore_title();
    ::signal(signal, SIG_DFL);
    unblock(signal);
    raise(signal);
    _exit(128 + signal); // not reached: the default action ends the process
}

// Ends the process by a signal the terminal sends its foreground group
// (Ctrl-C, Ctrl-\, a hang-up): a child waited for in a group of its own
// gets it too, as it would have in this process's group.
[[noreturn]] void end_with_child(int signal) {
    os::signal_waited_group(signal);
    end_by(signal);
}

void on_interrupt(int) {
    switch (phase.load(std::memory_order_relaxed)) {
    case Phase::script: end_with_child(SIGINT);
    case Phase::evaluating: stack::interrupt(true); break;
    case Phase::reading: interrupted.store(true, std::memory_order_relaxed); break;
    }
}

// SIGTERM and SIGALRM, meant for this process alone.
void on_termination(int signal) {
    end_by(signal);
}

void on_terminal_ending(int signal) {
    end_with_child(signal);
}

void on_stop(int);

// Stops the process with SIGTSTP's default action, the user's terminal
// modes and title on while it is stopped, and a child waited for in a
// group of its own stopped with it; returns once it goes on. The stop is sent to this
// thread, or to the whole process group as the terminal sends it (the
// main thread blocks the console's signals, so this thread takes its own
// share before kill returns).
void stop(bool whole_group) {
    StoppedTitle title;
    StoppedModes modes;
    os::signal_waited_group(SIGTSTP);
    ::signal(SIGTSTP, SIG_DFL);
    unblock(SIGTSTP);
    if (whole_group)
        kill(0, SIGTSTP);
    else
        raise(SIGTSTP);
    handle(SIGTSTP, on_stop, SA_RESTART);
    os::signal_waited_group(SIGCONT);
}

void on_stop(int) {
    int error = errno;
    stop(false);
    errno = error;
}

void on_resize(int) {
    resized.store(true, std::memory_order_relaxed);
}

// The signals the console handles. SIGINT does not restart the call it
// interrupts, so that a blocking call returns to its caller; after
// SIGWINCH and a stop the call goes on (the editor's read of a key).
struct Handled {
    int signal;
    void (*handler)(int);
    int flags;
};
constexpr Handled handled[] = {
    {SIGINT, on_interrupt, 0},        {SIGWINCH, on_resize, SA_RESTART},
    {SIGTERM, on_termination, 0},     {SIGHUP, on_terminal_ending, 0},
    {SIGQUIT, on_terminal_ending, 0}, {SIGALRM, on_termination, 0},
    {SIGTSTP, on_stop, SA_RESTART},
};

} // namespace

void install_signals() {
    for (const Handled& h : handled)
        if (!os::ignored_at_start(h.signal)) handle(h.signal, h.handler, h.flags);
}

void block_console_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const Handled& h : handled) sigaddset(&set, h.signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void stop_group() {
    if (!os::ignored_at_start(SIGTSTP)) stop(true);
}

void set_phase(Phase next) {
    phase.store(next, std::memory_order_relaxed);
}

Phase current_phase() {
    return phase.load(std::memory_order_relaxed);
}

bool take_interrupt() {
    return interrupted.exchange(false, std::memory_order_relaxed);
}

bool take_resize() {
    return resized.exchange(false, std::memory_order_relaxed);
}

} // namespace kiv::console
