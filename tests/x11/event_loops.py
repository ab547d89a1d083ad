#!/usr/bin/env python3
"""Event loops and the exits out of them, in real windows under a window
manager (openbox, started here on the test's X server), driven by XTest:
kiv (argv[1]) runs a script, this driver gives the input and decides by
the lines printed and kiv's exit status. One scenario per run (argv[2]);
a screenshot is saved when it fails.

- Every way out of Kiv code (an error, a throw with no catch, break,
  return and exit, a stack overflow, running out of memory, halt, quit)
  from every kind of callback (a button's actor, a check's change, a key,
  a timer, the window's close request, a menu item) comes out as the
  language says: the errors are printed and the window goes on, halt ends
  the event loop, and quit/return ends the process with its status.

Run under an X server (xvfb-run) with KIV_GUI=gtk.
Usage: event_loops.py KIV SCENARIO
"""
import sys
import time

import engine_input
import managed_windows
import xdriver
from engine_input import Kiv, centre

SCENARIOS = {}


def scenario(script):
    def register(check):
        SCENARIOS[check.__name__] = (script, check)
        return check
    return register


def ended(kiv, status, timeout=xdriver.PATIENCE):
    """Waits for kiv to end with `status`, reading what it printed."""
    end = time.monotonic() + timeout
    for _ in kiv.lines_until(end):
        pass
    try:
        code = kiv.proc.wait(timeout=max(0.1, end - time.monotonic()))
    except Exception:
        raise AssertionError(f"kiv did not end; printed {kiv.seen!r}")
    if code != status:
        raise AssertionError(f"kiv ended with {code}, not {status}; printed {kiv.seen!r}")


# Each event of the scenarios below runs the next way out of this table
# and prints it first; the error each one prints, if any, follows it.
EXITS = [
    ("[1 / 0]", "*** Math Error: attempt to divide by zero"),
    ("[throw 'x]", "*** Throw Error: no catch for throw: x"),
    ("[break]", "*** Throw Error: no loop to break"),
    ("[return 1]", None),
    ("[exit]", None),
    ("[f]", "*** Internal Error: stack overflow"),
    ("[make string! 2147483647]", "*** Internal Error: not enough memory"),
    ("[halt]", "loop ended"),
    ("[quit/return 3]", None),
]

EXITS_SCRIPT = r'''Kiv []
f: does [f]
exits: [%s]
run-next: does [print ["ran" mold first exits] do take exits 'stop]
win: layout [%s]
win/text: "kiv-exits"
%s
until [
    unless win/state [view/no-wait win]
    do-events
    print "loop ended"
    empty? exits
]
''' % (" ".join(e for e, _ in EXITS), "%s", "%s")


def exits_scenario(name, faces, setup, trigger):
    """Registers the table of exits run by the callbacks of `faces`, each
    event given by `trigger(xd, window)` (None: events come by
    themselves)."""
    def check(kiv, xd):
        window = xd.window("kiv-exits")
        for exit, printed in EXITS:
            line = "ran " + exit
            end = time.monotonic() + xdriver.PATIENCE
            while line not in kiv.seen:
                if time.monotonic() > end:
                    raise AssertionError(f"expected {line!r}; printed {kiv.seen!r}")
                if trigger:
                    trigger(xd, window)
                for seen in kiv.lines_until(time.monotonic() + (1.0 if trigger else 0.2)):
                    if seen == line:
                        break
            if printed:
                kiv.expect(printed)
        ended(kiv, 3)
        if "loop ended" in kiv.seen[kiv.seen.index("ran [quit/return 3]"):]:
            raise AssertionError(f"quit came back; printed {kiv.seen!r}")
    check.__name__ = name
    check.__doc__ = f"Every way out of Kiv code from {name.replace('_', ' ')} comes out as the " \
                    "language says, quit/return with its status."
    SCENARIOS[name] = (EXITS_SCRIPT % (faces, setup), check)


exits_scenario("exits_from_button", 'button "Go" [run-next]', "",
               lambda xd, w: xd.click(*centre(w, 10, 10, 60, 24)))
exits_scenario("exits_from_check", 'check "Go" [run-next]', "",
               lambda xd, w: xd.click(*centre(w, 10, 10, 60, 24)))
exits_scenario("exits_from_timer", 'base rate 20 on-time [run-next]', "", None)
exits_scenario("exits_from_key", 'field focus on-key [run-next]', "",
               lambda xd, w: (xd.focus(w), xd.tap("a")))
exits_scenario("exits_from_close", 'text "closing"',
               "win/actors: make object! [on-close: func [face event] [run-next]]",
               lambda xd, w: xd.close(xd.window("kiv-exits")))
exits_scenario("exits_from_menu", 'text "menu"',
               'win/menu: ["Run" ["Next" next]] '
               "win/actors: make object! [on-menu: func [face event] [run-next]]",
               lambda xd, w: (xd.tap("Escape"), xd.click(w.x + 15, w.y + 10), xd.tap("Down"),
                              xd.tap("Return")))


def main(kiv_path, name):
    script, check = SCENARIOS[name]
    # As in managed_windows: a connection is held from before openbox
    # starts to the end, so that the server does not reset meanwhile.
    held = xdriver.Display()
    wm = managed_windows.start_window_manager()
    try:
        return engine_input.run(kiv_path, name, script, check)
    finally:
        wm.kill()
        wm.wait()
        del held


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
