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
- Nested loops and windows closing each other (a `view` or a `do-events`
  inside an actor, on a window of its own or on the same one; the inner
  window closing the outer one, every window, or itself; from a timer and
  from a key): a loop ends when its window goes, at once, or, for the
  window of an outer loop, once the loops above it have ended; every loop
  ends once no window is left.
- Sizes and offsets at the limits of integer! and infinite ones are
  clamped to the window system's range (nothing on standard error, the
  window goes on); a NaN is refused with invalid-arg and the facet kept.
- Keys typed while a handler is busy ending its loop (as the console's
  Enter does) wait for the next loop: each line asked for gets its own
  keys, none lost or taken by the loop that was ending.
- A text-list of 1,000 items with 700 more appended, its first item
  replaced, shows each row where its item is: a click on the last row
  and on the first picks those items.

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


def printed(kiv, line, since, timeout=xdriver.PATIENCE):
    """Waits for `line` among the lines printed from the index `since`
    on; answers the index after it."""
    end = time.monotonic() + timeout
    while line not in kiv.seen[since:]:
        if not any(True for _ in kiv.lines_until(min(end, time.monotonic() + 0.2))) \
                and time.monotonic() >= end:
            raise AssertionError(f"expected {line!r}; printed {kiv.seen!r}")
    return kiv.seen.index(line, since) + 1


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


# The rows of the nested loops: how the inner loop starts (`view` of a
# modal window, `do-events` on a window of its own, `do-events` on the
# outer window itself) and what the inner window's actor closes; the steps
# (timer ticks or keys) until the inner loop has to return.
NESTED = [
    ("view", "parent", 2), ("view", "all", 1), ("view", "itself", 1),
    ("do-events", "parent", 2), ("do-events", "all", 1), ("do-events", "itself", 1),
    ("same", "all", 1), ("same", "itself", 1),
]

NESTED_SCRIPT = r'''Kiv []
act: does [
    steps: steps + 1
    print ["step" steps]
    switch action [
        parent [either steps = 1 [unview/only main] [unview/only inner]]
        all [unview/all]
        itself [unview/only inner]
    ]
]
window: func [title] [
    also w: layout compose/deep [
        field focus (either from = 'timer [[rate 4 on-time [tick face]]] [[on-key [act]]])
    ] w/text: rejoin [title "-" row]
]
tick: func [face] [
    either face/parent = main [
        either started [if kind = 'same [act]] [started: true start-inner]
    ] [act]
]
start-inner: does [
    print "inner started"
    switch kind [
        view [inner: window "kiv-inner" view/flags inner 'modal]
        do-events [inner: window "kiv-inner" view/no-wait inner do-events]
        same [inner: main do-events]
    ]
    print "inner returned"
    if main/state [unview/only main]
]
row: 0
foreach [kind action] [%s] [
    foreach from [%s] [
        row: row + 1
        print ["row" kind action from]
        steps: 0 started: false
        main: window "kiv-main"
        if from = 'key [main/pane/1/actors/on-key: func [face event] [
            either started [if kind = 'same [act]] [started: true start-inner]
        ]]
        view main
        print "outer returned"
    ]
]
print "done"
'''


def nested_scenario(name, source):
    """Registers the rows of nested loops run with steps from `source`."""
    def check(kiv, xd):
        for row, (kind, action, steps) in enumerate(NESTED, 1):
            start = printed(kiv, f"row {kind} {action} {source}", 0)
            # A key starts the inner loop from the outer window; then
            # each step is a key in the window the inner loop waits on.
            # Each row's windows have titles of their own: those of the rows
            # before may still be known to the server, unmapped.
            keys = [f"kiv-main-{row}"] + [f"kiv-{'main' if kind == 'same' else 'inner'}-{row}"] * steps
            wanted = ["inner returned"] + [f"step {n}" for n in range(1, steps + 1)]
            if source == "key":
                for title, line in zip(keys, ["inner started"] + wanted[1:]):
                    given = len(kiv.seen)
                    end = time.monotonic() + xdriver.PATIENCE
                    while line not in kiv.seen[given:] and time.monotonic() < end:
                        window = xd.window(title, 5)
                        if window:
                            xd.focus(window)
                            xd.tap("a")
                        for _ in kiv.lines_until(time.monotonic() + 1.0):
                            pass
            printed(kiv, "outer returned", start)
            got = [line for line in kiv.seen[start:]
                   if line.startswith("step") or line == "inner returned"]
            if got != wanted[1:] + ["inner returned"]:
                raise AssertionError(f"row {row}: {got!r}; printed {kiv.seen!r}")
        printed(kiv, "done", 0)
        ended(kiv, 0)
    check.__name__ = name
    check.__doc__ = f"Nested loops whose windows close each other from a {source} end when " \
                    "their windows go, the outer ones once the inner ones have ended."
    rows = " ".join(f"{k} {a}" for k, a, _ in dict.fromkeys((k, a, 0) for k, a, _ in NESTED))
    SCENARIOS[name] = (NESTED_SCRIPT % (rows, source), check)


nested_scenario("nested_from_timer", "timer")
nested_scenario("nested_from_key", "key")


@scenario(r'''Kiv []
win: layout [b: base 40x40 red c: base 40x40 blue]
win/text: "kiv-extremes"
view/no-wait win
foreach [facet value] reduce [
    'size 2147483647x2147483647 'offset -2147483648x-2147483648 'offset 2147483647x2147483647
    'size as-point2D 1.#INF 1.#INF 'offset as-point2D -1.#INF 1.#INF 'size -2147483648x-2147483648
] [
    set in b facet value
    loop 3 [do-events/no-wait]
]
foreach [facet value] reduce ['offset as-point2D 1.#NaN 1.#INF 'size as-point2D 10 1.#NaN] [
    old: get in c facet
    e: try [set in c facet value]
    print [facet e/id equal? old get in c facet]
]
c/offset: 50x50 b/size: 20x20
print "ready"
do-events
print "closed"
''')
def extremes(kiv, xd):
    """Sizes and offsets at the limits of integer! and infinite ones leave
    nothing on standard error and the window working, and hold little
    memory; a NaN is refused with invalid-arg and the facet kept"""
    for line in ["offset invalid-arg true", "size invalid-arg true", "ready"]:
        kiv.expect(line)
    # Only the part of the face its window shows is painted.
    managed_windows.held_little(kiv)
    w = xd.window("kiv-extremes")
    xd.close(w)
    kiv.expect("closed")
    ended(kiv, 0)
    if any("BUG" in line or "WARNING" in line or "CRITICAL" in line for line in kiv.seen):
        raise AssertionError(f"standard error was not quiet: {kiv.seen!r}")


@scenario(r'''Kiv []
items: make block! 1000
repeat i 1000 [append items rejoin ["item " i]]
win: layout [l: text-list 200x200 data items on-change [print ["change" face/selected pick face/data face/selected]]]
win/text: "kiv-long-list"
view/no-wait win
loop 700 [append l/data "last"]
remove l/data
insert l/data "first"
l/selected: 1700
print ["ready" length? l/data]
do-events
''')
def long_list(kiv, xd):
    """A text-list of 1,700 items, appended and changed after it was
    shown, shows each item in its row: clicks on rows at the end and at
    the start pick the items shown there"""
    kiv.expect("ready 1700")
    w = xd.window("kiv-long-list")
    # The list shows its selected, last row at the bottom: the row above
    # it is the one before the last item; Home scrolls to the top, where
    # the second row holds the second item.
    for action, line in [((100, 10 + 200 - 12 - 22), "change 1699 last"),
                         ("Home", "change 1 first"), ((100, 10 + 12 + 22), "change 2 item 2")]:
        given = len(kiv.seen)
        end = time.monotonic() + xdriver.PATIENCE
        while line not in kiv.seen[given:] and time.monotonic() < end:
            if isinstance(action, tuple):
                xd.click(w.x + action[0], w.y + action[1])
            else:
                xd.focus(w)
                xd.tap(action)
            for _ in kiv.lines_until(time.monotonic() + 1.0):
                pass
        if line not in kiv.seen[given:]:
            raise AssertionError(f"expected {line!r}; printed {kiv.seen!r}")


@scenario(r'''Kiv []
line: copy ""
win: layout [b: base 200x40 focus on-key [
    either event/key = #"^M" [wait 0.3 stop-events] [if char? event/key [append line event/key]]
]]
win/text: "kiv-busy-keys"
view/no-wait win
print "ready"
lines: copy []
until [clear line do-events append lines copy line print ["line" mold last lines] "b" = last lines]
print mold exclude lines [""]
''')
def keys_while_busy(kiv, xd):
    """Keys typed while the handler of Enter is busy ending its loop wait
    for the next loop: lines typed at once come as lines of their own"""
    kiv.expect("ready")
    w = xd.window("kiv-busy-keys")
    # The base takes the keys once the window has the focus.
    given = len(kiv.seen)
    end = time.monotonic() + xdriver.PATIENCE
    while not any(line.startswith("line") for line in kiv.seen[given:]):
        if time.monotonic() > end:
            raise AssertionError(f"no line came; printed {kiv.seen!r}")
        xd.focus(w)
        xd.tap("Return")
        for _ in kiv.lines_until(time.monotonic() + 1.0):
            pass
    for c in "ab":
        xd.tap(c)
        xd.tap("Return")
    printed(kiv, '["a" "b"]', given)
    ended(kiv, 0)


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
