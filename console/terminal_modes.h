// The terminal's modes belong to the user. Kiv changes those of the
// terminal on standard input only while it reads a line (the line
// editor's raw mode, no echo for hidden input), and gives the user's back
// whenever it leaves the terminal: when the read ends, while the process
// is stopped (Ctrl-Z), and when a signal ends it.
#pragma once

#include <termios.h>

namespace kiv::console {

// While one lives, kiv may change the terminal's modes: those the terminal
// had when it was made are the user's, put back when it ends.
class UserModes {
  public:
    UserModes();
    ~UserModes();
    UserModes(const UserModes&) = delete;
    UserModes& operator=(const UserModes&) = delete;
};

// Puts the user's modes back for the process's last moments, unless the
// process is no longer the terminal's foreground (its shell has the
// terminal then). Async-signal-safe.
void restore_terminal();

// Gives the terminal the user's modes while kiv is stopped, and kiv's own
// back when it goes on (a process continued in the background stops on
// SIGTTOU until it is in the foreground again, as other programs that
// change modes do). Async-signal-safe.
class StoppedModes {
  public:
    StoppedModes();
    ~StoppedModes();
    StoppedModes(const StoppedModes&) = delete;
    StoppedModes& operator=(const StoppedModes&) = delete;

  private:
    termios own_{};
    bool handed_back_ = false;
};

} // namespace kiv::console
