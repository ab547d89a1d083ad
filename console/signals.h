// The console's signals. Ctrl-C (SIGINT) means by phase: while a script
// runs, the process ends by SIGINT (the shell sees status 130, and a
// loop around kiv stops as for any command Ctrl-C ended); while Kiv
// code runs, the evaluation halts as the halt function does (blocking
// calls included), or once a catch can take the halt when the console's
// own loop runs outside one; while a line is read, the line is given up.
// SIGTERM, SIGHUP, SIGQUIT and SIGALRM end the process by the signal, and
// SIGTSTP (Ctrl-Z) stops it, with the terminal's modes and title as the
// user had them (kiv's own come back when it goes on). A signal that ends the
// process removes the temporary file of a write under way. SIGWINCH notes
// that the terminal changed its size. A signal ignored when the process
// started stays ignored.
#pragma once

namespace kiv::console {

enum class Phase { script, evaluating, reading };

// Installs the handlers.
void install_signals();
// Blocks the signals the console handles on the calling thread, so that
// they reach the interpreter's thread and interrupt the calls it blocks in.
void block_console_signals();
// Stops the process group as the terminal's SIGTSTP does (for Ctrl-Z read
// as a key); returns once the process goes on. Nothing happens when
// SIGTSTP was ignored from the start.
void stop_group();
void set_phase(Phase phase);
Phase current_phase();

// Whether Ctrl-C came while a line was read; forgets it.
bool take_interrupt();
// Whether the terminal changed its size since the last call (true at the
// first); forgets it.
bool take_resize();

} // namespace kiv::console
