/*
 * Shares one saved termios and an atomic flag across UserModes, restore_terminal and StoppedModes,
 * so a signal handler and the destructor can put the user's modes back without locks.
 */
#include "console/terminal_modes.h"

#include <unistd.h>

#include <atomic>

namespace kiv::console {
namespace {

// The user's modes, kept by the living UserModes.
termios user_modes;
std::atomic<bool> changed = false;

bool in_foreground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

} // namespace

UserModes::UserModes() {
    if (tcgetattr(STDIN_FILENO, &user_modes) == 0) changed.store(true);
}

UserModes::~UserModes() {
    restore_terminal();
}

void restore_terminal() {
    // The exchange clears the flag first, so the user's modes are written at most once, even when
    // a handler and the destructor both get here.
    if (changed.exchange(false) && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &user_modes);
}

StoppedModes::StoppedModes() {
    if (!changed.load() || !in_foreground() || tcgetattr(STDIN_FILENO, &own_) != 0) return;
    handed_back_ = tcsetattr(STDIN_FILENO, TCSANOW, &user_modes) == 0;
}

StoppedModes::~StoppedModes() {
    // Checking the flag again keeps kiv's modes from coming back after restore_terminal already
    // gave the user's back for good.
    if (handed_back_ && changed.load()) tcsetattr(STDIN_FILENO, TCSANOW, &own_);
}

} // namespace kiv::console
