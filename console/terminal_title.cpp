#include "console/terminal_title.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace kiv::console {
namespace {

constexpr char push_title[] = "\033[22;0t";
constexpr char pop_title[] = "\033[23;0t";

// What saves the user's title and shows kiv's, kept whole so that a
// signal handler writes it again with one call.
std::string shown_sequence;
// Whether the user's title is on the terminal's stack, kiv's shown.
std::atomic<bool> shown = false;

bool in_foreground() {
    return tcgetpgrp(STDOUT_FILENO) == getpgrp();
}

bool write_whole(const char* data, size_t size) {
    return ::write(STDOUT_FILENO, data, size) == ssize_t(size);
}

bool pop() {
    return write_whole(pop_title, sizeof pop_title - 1);
}

bool push_and_show() {
    return write_whole(shown_sequence.data(), shown_sequence.size());
}

} // namespace

bool show_title(std::string_view title) {
    // Shown again: the user's title is on the stack already.
    if (shown.exchange(false)) pop();
    shown_sequence = std::string(push_title) + "\033]0;" + std::string(title) + "\a";
    bool written = push_and_show();
    shown.store(written);
    return written;
}

void restore_title() {
    if (shown.load() && in_foreground() && shown.exchange(false)) pop();
}

UserTitle::~UserTitle() {
    restore_title();
}

StoppedTitle::StoppedTitle() {
    handed_back_ = shown.load() && in_foreground() && shown.exchange(false);
    if (handed_back_) pop();
}

StoppedTitle::~StoppedTitle() {
    if (handed_back_ && in_foreground()) shown.store(push_and_show());
}

} // namespace kiv::console
