/*
 * Records once at start which signals were set to be ignored, so later code can ask whether a
 * signal was ignored on entry.
 */
#include "platform/dispositions.h"

#include <signal.h>

namespace kiv::os {
namespace {

sigset_t ignored;

} // namespace

void note_inherited_signals() {
    sigemptyset(&ignored);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            sigaddset(&ignored, signal);
    }
}

bool ignored_at_start(int signal) {
    return sigismember(&ignored, signal) == 1;
}

} // namespace kiv::os
