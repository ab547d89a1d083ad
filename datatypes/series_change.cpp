#include "datatypes/series_change.h"

#include "runtime/errors.h"
#include "runtime/protected_call.h"

namespace kiv::series {

bool Change::announce(ownership::Word word) {
    word_ = word;
    first_pass_ = nullptr;
    closed_ = false;
    for (Change** at = &awaiting; *at; at = &(*at)->next_awaiting_) {
        if ((*at)->node_ != node_) continue;
        first_pass_ = *at;
        *at = first_pass_->next_awaiting_;
        return true;
    }
    heard_ = ownership::check(series_, word, value_, index_, part_);
    return heard_;
}

void Change::await() {
    next_awaiting_ = awaiting;
    awaiting = this;
}

void Change::stop_awaiting() {
    for (Change** at = &awaiting; *at; at = &(*at)->next_awaiting_) {
        if (*at != this) continue;
        *at = next_awaiting_;
        return;
    }
}

void Change::close_unmade(const Cell& series, const Cell* value) {
    if (!heard_ || closed_) return;
    closed_ = true;
    ownership::check(series, ownership::completed(word_), value, index_, 0);
}

Restart::Restart(Change& first, Change* second) {
    Change* changes[2] = {&first, second};
    for (int i = 0; i < 2; ++i) {
        Change* change = changes[i];
        if (!change || !change->heard_) continue;
        Announced& a = announced_[i];
        a.change = change;
        *a.series = change->series_;
        a.valued = change->value_;
        if (a.valued) *a.value = *change->value_;
        change->await();
    }
}

Restart::~Restart() {
    stop_awaiting();
}

void Restart::stop_awaiting() {
    for (Announced& a : announced_)
        if (a.change) a.change->stop_awaiting();
}

void Restart::close(Announced& a) {
    if (a.change) a.change->close_unmade(*a.series, a.valued ? &*a.value : nullptr);
}

void Restart::close() {
    stop_awaiting();
    for (Announced& a : announced_) close(a);
}

void Restart::close_failed(uint32_t code) {
    // An exit on its way has landed on its target, whose slot 0 holds the
    // value it carries: made pending for the time of the calls, it is kept
    // there (runtime::SavedStacks). Each call stops all that its handler
    // raises, so that the other owner is told too and the handlers' frames
    // are gone before the failure goes on.
    runtime::ErrorSite site = runtime::last_error;
    uint32_t thrown = runtime::record.code;
    bool exit = runtime::is_pending_exit(code);
    if (exit) runtime::record.pending = code;
    stop_awaiting();
    for (Announced& a : announced_)
        runtime::protected_call(runtime::stops::everything, [&] { close(a); });
    if (exit) runtime::record.pending = 0;
    runtime::record.code = thrown;
    runtime::last_error = site;
}

} // namespace kiv::series
