// The terminal's title belongs to the user, as its modes do. Kiv shows
// its own only after saving the user's on the terminal's title stack
// (xterm's "push title", CSI 22;0 t), and puts it back ("pop title",
// CSI 23;0 t) whenever it leaves the terminal: when it ends, by a signal
// too, and while it is stopped (Ctrl-Z).
#pragma once

#include <string_view>

namespace kiv::console {

// Saves the user's title and shows `title` on standard output, a terminal
// that takes escape sequences; false when the terminal did not take it.
bool show_title(std::string_view title);

// Puts the user's title back for the process's last moments, once kiv
// showed its own, unless the process is no longer the terminal's
// foreground (its shell has the terminal then). Async-signal-safe.
void restore_title();

// While one lives, kiv may show its title: the user's comes back when it
// ends.
class UserTitle {
  public:
    UserTitle() = default;
    ~UserTitle();
    UserTitle(const UserTitle&) = delete;
    UserTitle& operator=(const UserTitle&) = delete;
};

// Gives the terminal the user's title while kiv is stopped, and shows kiv's
// own again when it goes on in the foreground. Async-signal-safe.
class StoppedTitle {
  public:
    StoppedTitle();
    ~StoppedTitle();
    StoppedTitle(const StoppedTitle&) = delete;
    StoppedTitle& operator=(const StoppedTitle&) = delete;

  private:
    bool handed_back_ = false;
};

} // namespace kiv::console
