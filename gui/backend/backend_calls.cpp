#include "gui/backend/backend_calls.h"

#include <exception>
#include <utility>

namespace kiv::gui {

namespace {

int depth = 0; // calls into the module running
std::exception_ptr held;

} // namespace

void call_backend(const std::function<void()>& call) {
    ++depth;
    try {
        call();
    } catch (...) {
        --depth;
        throw;
    }
    --depth;
    if (held) std::rethrow_exception(std::exchange(held, nullptr));
}

bool under_backend() {
    return depth > 0;
}

void hold_exit() {
    // The first one goes on: later work ran only to unwind.
    if (!held) held = std::current_exception();
}

bool exit_held() {
    return held != nullptr;
}

} // namespace kiv::gui
