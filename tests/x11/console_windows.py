#!/usr/bin/env python3
"""The graphical console beside the user's windows, under a window manager
(openbox, started here on the test's X server): `kiv --gui` is driven with
XTest as a person would, and its terminal is read through the test hook
(KIV_TEST_DUMP, asked for with SIGUSR1). One scenario per run (argv[2]); a
screenshot is saved when it fails.

- closed_while_typing: a window of the user's closed (by its title bar's
  close button, by the window manager's close request, or after a halt
  ended the loop of `view`) while a line is half typed in the console
  leaves that line as it is, and the console goes on taking keys.
- unview_all: `unview/all` typed in the console closes the user's windows
  and leaves the console's own open and working.
- delete_key: Delete removes the one character after the caret and
  nothing before it.
- menu_then_alt: after the context menu took the right button's release
  (held, let go beside the menu), Alt+A selects all the text.
- long_line: a line of 400 KB pasted and entered is shown, kept in the
  history and copied back whole, and the lines after it are answered
  without laying it out again.
- long_keys: 60 keys typed at the end of a line of 100 KB of words, and
  5 after a word of 25 KB with no break point, lay out less text than
  the line holds (a piece of it a key, not all of it); then Escape,
  Ctrl+L and `1 + 1` are answered.
- long_rows: a line of 320,000 characters has four times the rows of one
  of 80,000 alike, past where the layout's sums of widths overflow.
- completion_list: a list of 3,000 completion candidates is cut into
  lines of one row, as printed text is, which hold the candidates.
- large_window: the console window made 6000x6000 and a line printed
  holds about two surfaces of its size (the uploads of its pixels to the
  server held two or three more), and made 640x480 again gives back the
  memory its painting took.
- colour_keys: with syntax colouring on and a line of 100 KB entered at
  an `ask` still on the screen, the keys of two short lines have less
  text scanned for colours than that line holds.

Run under an X server (xvfb-run).
Usage: console_windows.py KIV SCENARIO
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import console_window
import managed_windows
import xdriver
from console_window import Console, clipboard, key, set_clipboard, type_text
from managed_windows import frame_corner

TITLE = console_window.TITLE
SCENARIOS = {}
# The user's windows stand beside the console's, where its title bar is
# seen and clicked.
BESIDE = "[offset: 950x100]"


def scenario(check):
    SCENARIOS[check.__name__] = check
    return check


def expect(name, ok, detail=""):
    if not ok:
        raise AssertionError(f"{name}: {detail}")


def input_line(console):
    return console.dump()["lines"][-1]


def wait_line(console, name, wanted):
    """Waits until the input line reads `wanted`."""
    seen = {}

    def there():
        seen["line"] = input_line(console)
        return seen["line"] == wanted
    expect(name, xdriver.wait_until(there, step=0.1), f"the input line is {seen['line']!r}")


def click_into(console, xd):
    """Clicks into the console's text, as a person does to type there
    again, and waits until the console shows its caret (it has the keys)."""
    w = xd.window(TITLE)
    xd.click(w.x + w.width // 2, w.y + w.height // 2)
    expect("the console takes the keys back",
           xdriver.wait_until(lambda: console.dump()["enabled?"], step=0.1))


def close_button(xd, window):
    """Clicks the close button at the right end of the title bar openbox
    draws above the window."""
    corner = xdriver.wait_until(lambda: frame_corner(window))
    expect("the window is framed", corner, window)
    title_height = window.y - corner[1]
    xd.click(window.x + window.width - 10, window.y - title_height // 2)


def close_request(xd, window):
    xd.close(window)


def halt_in_view(console, xd, title):
    """A window shown by `view` whose button halts: the halt ends the loop
    of `view` and leaves the window open."""
    type_text(f'view/options [title "{title}" button "halt" [halt]] {BESIDE}')
    key("Return")
    w = xd.window(title)
    expect(f"{title} shown", w)
    xd.click(w.x + w.width // 2, w.y + w.height // 2)
    wait_line(console, "the halt gives the prompt back", ">> ")
    return w


def no_wait_view(console, xd, title):
    type_text(f'view/no-wait/options [title "{title}" text "x"] {BESIDE}')
    key("Return")
    w = xd.window(title)
    expect(f"{title} shown", w)
    return w


@scenario
def closed_while_typing(console, xd):
    cases = [("Closed by its button", no_wait_view, close_button),
             ("Asked to close", no_wait_view, close_request),
             ("Halted", halt_in_view, close_button)]
    for n, (title, show, close) in enumerate(cases):
        window = show(console, xd, title)
        click_into(console, xd)
        type_text(f"{n} + ")
        wait_line(console, f"{title}: typed", f">> {n} + ")
        close(xd, window)
        expect(f"{title}: the window closes", xd.gone(title))
        # The keys still reach the console, which kept the half line.
        type_text("1")
        wait_line(console, f"{title}: the line goes on", f">> {n} + 1")
        key("Return")
        state = console.wait_for(f"{title}: the line is evaluated",
                                 lambda d: d["lines"][-2:] == [f"== {n + 1}", ">> "])
        expect(f"{title}: no error", not any("Error" in line for line in state["lines"]),
               state["lines"])


@scenario
def unview_all(console, xd):
    for title in ("First", "Second"):
        click_into(console, xd)
        no_wait_view(console, xd, title)
    click_into(console, xd)
    type_text("unview/all")
    key("Return")
    expect("every window of the user's closes", xd.gone("First") and xd.gone("Second"))
    type_text("2 * 3")
    key("Return")
    console.wait_for("the console goes on", lambda d: d["lines"][-2:] == ["== 6", ">> "])
    expect("the console's window stays", xd.window(TITLE, 0))
    expect("the console runs on", console.process.poll() is None, console.process.poll())


# What is typed, the keys pressed then, and the input line they leave.
DELETES = [
    ('"abcdef"', ["Left"] * 3 + ["Delete"], '>> "abcdf"'),
    ("123456", ["Left"] * 3 + ["Delete"], ">> 12356"),
    ("abc", ["Home", "Delete", "Delete"], ">> c"),
    ("abc", ["Delete"], ">> abc"),
    ("foo bar", ["ctrl+BackSpace"], ">> foo "),
]


@scenario
def delete_key(console, xd):
    for typed, keys, line in DELETES:
        type_text(typed)
        wait_line(console, f"{typed} typed", f">> {typed}")
        key(*keys)
        wait_line(console, f"{typed} then {' '.join(keys)}", line)
        key("Escape")
        wait_line(console, "Escape empties the input", ">> ")
    # The line as edited is the one evaluated.
    type_text('"abcdef"')
    key("Left", "Left", "Left", "Delete", "Return")
    console.wait_for("the edited line is evaluated",
                     lambda d: d["lines"][-2:] == ['== "abcdf"', ">> "])


@scenario
def menu_then_alt(console, xd):
    w = xd.window(TITLE)
    # Low in the text area, clear of the lines written at the start.
    x, y = w.x + w.width // 2, w.y + w.height * 3 // 4
    background = xdriver.pixel(x + 10, y + 10)
    xd.move(x, y)
    xd.button(True, 3)
    expect("the context menu opens",
           xdriver.wait_until(lambda: xdriver.pixel(x + 10, y + 10) != background))
    xd.move(x - 60, y - 40)
    xd.button(False, 3)
    # Escape closes a menu the release left open (else it empties the input).
    xd.tap("Escape")
    expect("the menu closes", xdriver.wait_pixel(x + 10, y + 10, background))
    expect("nothing is selected", not console.dump()["selects"])
    xd.tap("Alt_L", "a")
    console.wait_for("Alt+A selects all", lambda d: d["selects"])


@scenario
def long_line(console, xd):
    line = "comment {" + ("lorem ipsum dolor sit amet " * 15000)[:400000] + "}"
    set_clipboard(line)
    key("ctrl+v")
    wait_line(console, "the line pasted", ">> " + line)
    key("Return")
    state = console.wait_for("the line entered", lambda d: d["lines"][-2:] == [">> " + line, ">> "])
    expect("the line is the newest in the history", state["history"][:1] == [line])
    # Shown and measured at every repaint, the line is laid out no more:
    # what the lines after it lay out is far less than the line itself.
    before = state["laid-out"]
    for n in range(3):
        type_text(f"1 + {n}")
        key("Return")
        state = console.wait_for(f"1 + {n} answered",
                                 lambda d: d["lines"][-3:] == [f">> 1 + {n}", f"== {n + 1}", ">> "])
    expect("the line not laid out again", state["laid-out"] - before < len(line),
           state["laid-out"] - before)
    # Everything selected and copied: the line comes back whole, on a line
    # of its own.
    key("alt+a", "ctrl+c")
    expect("the line copied whole",
           xdriver.wait_until(lambda: f"\n>> {line}\n>> 1 + 0\n" in clipboard(), step=0.2))


@scenario
def long_keys(console, xd):
    for body, keys in ((("lorem ipsum dolor sit amet " * 4000)[:100000], 60), ("x" * 25000, 5)):
        line = "comment {" + body
        set_clipboard(line)
        key("ctrl+v")
        wait_line(console, "the line pasted", ">> " + line)
        before = console.dump()["laid-out"]
        key(*["a"] * keys)
        wait_line(console, f"{keys} keys typed", ">> " + line + "a" * keys)
        laid_out = console.dump()["laid-out"] - before
        expect(f"{keys} keys lay out less than the line", laid_out < len(line), laid_out)
        key("Escape")
        console.wait_for("the line left", lambda d: d["lines"][-1] == ">> ")
    key("ctrl+l")
    console.wait_for("the screen cleared", lambda d: d["lines"] == [">> "])
    type_text("1 + 1")
    key("Return")
    console.wait_for("1 + 1 answered", lambda d: d["lines"] == [">> 1 + 1", "== 2", ">> "])


@scenario
def long_rows(console, xd):
    lines = [">> comment {" + "abcdefg " * n + "}" for n in (10000, 40000)]
    for line in lines:
        set_clipboard(line[3:])
        key("ctrl+v")
        wait_line(console, "the line pasted", line)
        key("Return")
        state = console.wait_for("the line entered", lambda d: d["lines"][-2:] == [line, ">> "])
    rows = [state["nlines"][state["lines"].index(line)] for line in lines]
    expect("the long line has four times the rows",
           rows[0] > 100 and abs(rows[1] - 4 * rows[0]) <= rows[0] // 100, rows)


@scenario
def completion_list(console, xd):
    type_text('repeat i 3000 [set to-word rejoin ["zq" i] i]')
    key("Return")
    console.wait_for("the words made", lambda d: d["lines"][-1] == ">> " and len(d["lines"]) > 2)
    type_text("zq")
    key("Tab")
    state = console.wait_for("the candidates listed",
                             lambda d: d["lines"][-1] == ">> zq" and d["lines"][-2] != ">> ")
    first = max(i for i, l in enumerate(state["lines"]) if l.startswith(">> zq1 "))
    listed = state["lines"][first:-1]
    words = "".join(listed)[3:].split()
    expect("the list is cut into lines of one row",
           len(listed) > 1 and all(n == 1 for n in state["nlines"][first:-1]),
           (len(listed), state["nlines"][first:-1]))
    expect("the lines hold the candidates",
           listed[0].startswith(">> ") and sorted(words) == sorted(f"zq{i}" for i in range(1, 3001)),
           words[:5])


def enter(console, text):
    """Types the text and Enter, and waits for the next prompt."""
    before = len(console.dump()["lines"])
    type_text(text)
    key("Return")
    return console.wait_for(text, lambda d: len(d["lines"]) > before and d["lines"][-1] == ">> ")


@scenario
def colour_keys(console, xd):
    # The highlighter, wrapped, counts the characters it is given.
    enter(console, "hs: :highlight/add-styles scanned: 0 highlight/add-styles: func [s d t] "
                   "[scanned: scanned + length? s hs s d t]")
    enter(console, "gui-console-ctx/terminal/color?: true")
    line = ("lorem ipsum 12 dolor 'sit amet " * 4000)[:100000]
    set_clipboard(line)
    type_text('x: ask "?" 0')
    key("Return")
    wait_line(console, "the question asked", "?")
    key("ctrl+v")
    wait_line(console, "the answer pasted", "?" + line)
    key("Return")
    console.wait_for("the answer entered", lambda d: d["lines"][-3:] == ["?" + line, "== 0", ">> "])
    enter(console, "scanned: 0")
    enter(console, "1 + 1")
    state = enter(console, "scanned")
    scanned = int(state["lines"][-2].split()[-1])
    expect("the keys scan less than the long line", scanned < len(line), scanned)


def window_size(window):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                              text=True).stdout
    return tuple(int(v) for v in re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())


@scenario
def large_window(console, xd):
    pid = console.process.pid
    enter(console, "print 0")
    small = xdriver.memory_mb(pid)
    for size, n in (((6000, 6000), 1), ((640, 480), 2)):
        console_window.xdo("windowsize", console.window, *map(str, size))
        expect(f"the window made {size}", xdriver.wait_until(
            lambda: window_size(console.window) == size, step=0.2),
            window_size(console.window))
        enter(console, f"print {n}")
        if n == 1:
            # A surface of 6000x6000 holds 137 MB. The top-level and the
            # console face have one each; the uploads to the server held
            # two or three more.
            large = xdriver.memory_mb(pid)
            expect("at most two surfaces held", large < small + 137 * 2 + 80, (small, large))
    # What stays held after the window shrank is much less.
    expect("the memory given back", xdriver.wait_until(lambda: xdriver.memory_mb(pid) < small + 60,
                                                       step=0.5), (small, xdriver.memory_mb(pid)))


def main(kiv, name):
    # The server resets whenever its last client leaves, and openbox
    # connecting during a reset fails: a connection is held throughout.
    xd = xdriver.Display()
    wm = managed_windows.start_window_manager()
    folder = tempfile.mkdtemp(prefix="kiv-console-windows-")
    console = None
    try:
        console = Console(kiv, folder)
        SCENARIOS[name](console, xd)
        # Console.wait_for notes its failures there.
        expect("every wait met", not console_window.failures, console_window.failures)
    except (AssertionError, SystemExit) as failure:
        print("FAIL:", failure)
        print("screenshot:", xdriver.screenshot(name))
        return 1
    finally:
        if console:
            console.close()
        wm.kill()
        wm.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
