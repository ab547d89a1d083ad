// Calls into the backend module, and what the layer's work under them
// throws. The GTK module has a C++ runtime of its own, and GTK's C frames
// stand between its callbacks and the layer functions they call: nothing
// thrown may unwind through them. Work the module hands back while it runs
// (an actor of a click it reports, say) keeps what it throws here instead
// (a quit, a failure); the module then runs no more of its queued work,
// and the layer throws it again once the module has returned.
#pragma once

#include <functional>

namespace kiv::gui {

// Runs `call`, which calls into the module, then throws what was held
// under it.
void call_backend(const std::function<void()>& call);

// True while the layer runs under a call into the module.
bool under_backend();

// Keeps the exception being handled until the call into the module
// returns. Called from a catch clause, under the module.
void hold_exit();

// True while an exception is held: no more work is to be done before the
// module returns.
bool exit_held();

} // namespace kiv::gui
