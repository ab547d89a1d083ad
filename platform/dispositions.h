// The signal dispositions the process was started with, which belong to
// whoever started it: a signal its parent told it to ignore (nohup's
// SIGHUP; SIGINT and SIGQUIT for a background job of a shell without job
// control, SIGTERM under some supervisors) stays ignored, and a child the
// process starts gets the dispositions it was given rather than those it
// set for itself.
#pragma once

namespace kiv::os {

// Notes which signals are ignored; called once at start, before the
// process sets any disposition of its own.
void note_inherited_signals();

// Whether `signal` was ignored when the process started.
bool ignored_at_start(int signal);

} // namespace kiv::os
