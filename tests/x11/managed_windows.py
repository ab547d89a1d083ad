#!/usr/bin/env python3
"""Windows and dialogs under a window manager (openbox, started here on the
test's X server): kiv (argv[1]) runs a script that shows windows or opens a
requester; this driver waits for them, gives XTest input and decides by the
lines printed, by what the screen shows and by where the window manager put
the windows. One scenario per run (argv[2]); a screenshot is saved when it
fails.

- The font requester opens GTK's font chooser and answers the font chosen,
  also from the graphical console's Options menu.
- The file, folder and font requesters open their dialog in a script that
  has shown no window yet, and print nothing on standard error where no
  session bus can be reached.
- A disabled panel's faces take no clicks and look disabled, until it is
  enabled again.
- A modal window (`view/no-wait/flags ... 'modal`, `alert`) keeps the
  window behind it from taking clicks, and the window manager's close
  request, until it is closed; a dialog waited on from a window that the
  window manager closes meanwhile still gives its answer.
- A base face given the focus, or clicked while it has a key actor, takes
  the keys, though its window holds a button.
- A press on a slider, a button or an area moved off it before the
  release lets go at the release, and the next click and keys reach their
  faces.
- A window's offset is the corner of the frame the window manager draws,
  set and read back alike; the graphical console comes back at the place
  it was closed at.
- Faces made from one style run its actors each as their own and have a
  font each; a button's caption and a text's sit where their para puts
  them.
- A script started in the graphical console shows the window with what it
  printed while it works on without handling events.
- A text-list picks by click and by arrow keys (select, selected, change)
  and highlights no row while it has no selection; Space toggles a
  focused check box; to-image right after a text changed shows the text.
- Lists and areas too small for both their scroll bars, and faces sized
  below zero while shown, leave standard error empty.
- A face's context menu that took the right button's release leaves no
  button held: the keys and clicks after it carry their own flags only.
- Underline and strike are drawn on text faces, fields, areas and
  lists, each alone and both together.

Run under an X server (xvfb-run) with KIV_GUI=gtk.
Usage: managed_windows.py KIV SCENARIO
"""
import contextlib
import itertools
import os
import queue
import re
import subprocess
import sys
import threading
import time

import engine_input
import widgets
import xdriver
from engine_input import Kiv, centre

SCENARIOS = {}


def scenario(script, **env):
    def register(check):
        SCENARIOS[check.__name__] = (script, env, check)
        return check
    return register


def start_window_manager():
    """Starts openbox and waits until it manages the screen."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    end = time.monotonic() + xdriver.PATIENCE
    while time.monotonic() < end:
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                             capture_output=True, text=True).stdout
        if "window id" in out:
            return wm
        time.sleep(0.05)
    wm.kill()
    raise RuntimeError("openbox did not start")


def frame_corner(window):
    """The top-left corner of the frame the window manager draws around a
    top-level (its _NET_FRAME_EXTENTS: left, right, top, bottom); None
    while it has drawn none."""
    out = subprocess.run(["xprop", "-id", hex(window.id), "_NET_FRAME_EXTENTS"],
                         capture_output=True, text=True).stdout
    found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
    if not found:
        return None
    left, _, top, _ = (int(v) for v in found.groups())
    return window.x - left, window.y - top


def wait_corner(xd, title, corner, timeout=xdriver.PATIENCE):
    """Waits until the frame of the window `title` has its corner at
    `corner` (any corner: until it has a frame); answers the corner last
    seen."""
    seen = []

    def there():
        seen.append(frame_corner(xd.window(title)))
        return seen[-1] is not None and corner in (None, seen[-1])
    xdriver.wait_until(there, timeout)
    return seen[-1]


def crop(window, x, y, width, height, folder, name):
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{width}x{height}+{window.x + x}+{window.y + y}", "+repage", path],
                   check=True)
    return path


def differ(first, second, width, height):
    return xdriver.differing_pixels(first, second, (0, 0, width, height))


def viewable(window):
    """Whether the window (found before, by its id) is still shown."""
    info = subprocess.run(["xwininfo", "-id", hex(window.id)], capture_output=True,
                          text=True).stdout
    return "IsViewable" in info


def answer(xd, title, key, timeout=xdriver.PATIENCE):
    """Gives the dialog `title` the key until it goes (a key that comes
    before the dialog takes keys is lost); whether it went."""
    dialog = xd.window(title)
    end = time.monotonic() + timeout
    while dialog and time.monotonic() < end:
        xd.focus(dialog)
        xd.tap(key)
        gone_by = time.monotonic() + 2.0
        while time.monotonic() < gone_by:
            if not viewable(dialog):
                return True
            time.sleep(0.05)
    return dialog is not None and not viewable(dialog)


# Where no session bus can be reached: no address, no runtime folder, no
# dbus-launch on the PATH, and GSettings left to choose its backend.
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None, "GSETTINGS_BACKEND": None,
          "PATH": "/nonexistent"}


@scenario(r'''Kiv []
view/no-wait [title "kiv-font-owner" button "owner"]
print "ready"
f: request-font/font/mono make font! [name: "DejaVu Sans Mono" size: 12]
print either f [rejoin ["font " f/name " " f/size]] ["font none"]
''')
def font_dialog(kiv, xd):
    """request-font opens GTK's font chooser, starting from the font given;
    Return chooses it"""
    kiv.expect("ready")
    dialog = xd.window("Select Font")
    if dialog is None:
        raise AssertionError(f"no font dialog; printed {kiv.seen!r}")
    if not answer(xd, "Select Font", "Return"):
        raise AssertionError("the font dialog does not close")
    kiv.expect("font DejaVu Sans Mono 12")


# The requesters a script may call before it shows any window: the code,
# the title of the dialog it opens.
REQUESTERS = [("request-file", "Open File"), ("request-dir", "Select Folder"),
              ("request-font", "Select Font")]


def held_little(kiv, most_mb=512):
    """Fails when kiv has held more memory than `most_mb` at any time: a
    window of extreme size must not take gigabytes."""
    peak = xdriver.memory_mb(kiv.proc.pid, "VmHWM")
    if peak > most_mb:
        raise AssertionError(f"kiv held {peak} MB")


def ends_quietly(kiv):
    """Waits for kiv to end; fails when it wrote on standard error."""
    kiv.proc.wait(xdriver.PATIENCE)
    errors = kiv.proc.stderr.read()
    if errors:
        raise AssertionError(f"standard error: {errors!r}")


def requester_check(title):
    def check(kiv, xd):
        kiv.expect("ready")
        dialog = xd.window(title)
        if dialog is None:
            raise AssertionError(f"no dialog; printed {kiv.seen!r}")
        if not answer(xd, title, "Escape"):
            raise AssertionError("the dialog does not close")
        kiv.expect("answer none")
        ends_quietly(kiv)
    check.__doc__ = (f"opens its dialog ({title}) before any window was shown, answers none "
                     "when it is cancelled, and leaves standard error empty where no bus "
                     "can be reached")
    return check


for code, title in REQUESTERS:
    SCENARIOS[code.replace("-", "_")] = (f'Kiv []\nprint "ready"\nprint ["answer" mold {code}]\n',
                                         NO_BUS, requester_check(title))


def laid_out(kiv):
    """The numbers of the line "at ..." the script prints once laid out."""
    for line in kiv.lines_until(time.monotonic() + xdriver.PATIENCE):
        if line.startswith("at "):
            return [int(float(v)) for v in re.findall(r"-?[\d.]+", line)]
    raise AssertionError(f"no layout; printed {kiv.seen!r}")


def wait_look(window, area, folder, reference, same, timeout=xdriver.PATIENCE):
    """Whether the face at `area` comes to look as the picture `reference`
    (same) or clearly unlike it (not same) within the time."""
    x, y, width, height = area
    end = time.monotonic() + timeout
    while True:
        now = crop(window, x, y, width, height, folder, "now")
        if (differ(reference, now, width, height) <= width * height // 50) == same:
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(0.1)


def drawn(window, area, folder, timeout=xdriver.PATIENCE):
    """A picture of the face at `area` once it shows more than one colour."""
    end = time.monotonic() + timeout
    while True:
        picture = crop(window, *area, folder, "drawn")
        colours = subprocess.run(["identify", "-format", "%k", picture], capture_output=True,
                                 text=True).stdout
        if int(colours or 0) > 1 or time.monotonic() >= end:
            return picture
        time.sleep(0.05)


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-panel"
    p: panel [inner: button "Inner" [print "click inner"]]
    off: button "off" [p/enabled?: false print "off"]
    on: button "on" [p/enabled?: true print "on"]
] [offset: 100x100]
print ["at" p/offset + inner/offset inner/size off/offset off/size on/offset on/size]
do-events
''')
def disabled_panel(kiv, xd):
    """A disabled panel's button takes no click and looks disabled; enabled
    again, it clicks and looks as before"""
    at = laid_out(kiv)
    w = xd.window("kiv-panel")
    inner, off, on = (centre(w, *at[i:i + 4]) for i in (0, 4, 8))
    xd.move(w.x + w.width - 2, w.y + w.height - 2)  # the button is not hovered
    enabled = drawn(w, at[0:4], kiv.folder)
    xd.click(*inner)
    kiv.expect("click inner")
    for button, line, clicks in [(off, "off", False), (on, "on", True)]:
        xd.click(*button)
        kiv.expect(line)
        xd.move(w.x + w.width - 2, w.y + w.height - 2)
        if not wait_look(w, at[0:4], kiv.folder, enabled, clicks):
            raise AssertionError(f"after {line!r} the button inside the panel looks "
                                 f"{'disabled' if clicks else 'enabled'}")
        xd.click(*inner)
        if clicks:
            kiv.expect("click inner")
        else:
            kiv.absent("click inner", 1.0)


@scenario(r'''Kiv []
main: view/no-wait/options [title "kiv-main" b: button "Main" [print "main click"]] [offset: 100x100]
print ["at" b/offset b/size]
dialog: view/no-wait/flags/options [
    title "kiv-dialog" button "Close" [print "dialog closed" unview/only dialog]
] 'modal [offset: 400x100]
print ["enabled" main/enabled?]
do-events
do-events
''')
def modal_no_wait(kiv, xd):
    """A window shown modal without waiting keeps the main window from taking
    clicks; closed, the main window takes them again"""
    modal_check(kiv, xd, "kiv-dialog", lambda dialog: xd.click(*centre(dialog, 10, 10, 60, 20)),
                "dialog closed")


@scenario(r'''Kiv []
main: view/no-wait/options [title "kiv-main" b: button "Main" [print "main click"]] [offset: 100x100]
print ["at" b/offset b/size]
print ["enabled" main/enabled?]
alert "Stop"
print "alert closed"
do-events
''')
def modal_alert(kiv, xd):
    """An alert keeps the main window from taking clicks until it is
    answered"""
    modal_check(kiv, xd, "Message", lambda dialog: answer(xd, "Message", "Return"),
                "alert closed")


def modal_check(kiv, xd, title, close, closed):
    at = laid_out(kiv)
    main = xd.window("kiv-main")
    button = centre(main, *at)
    dialog = xd.window(title)
    if dialog is None:
        raise AssertionError(f"no modal window; printed {kiv.seen!r}")
    xd.click(*button)
    kiv.absent("main click", 1.0)
    close(dialog)
    kiv.expect(closed)
    xd.click(*button)
    kiv.expect("main click")


# A dialog opened from the main window's button and waited on, modal or
# not: the window manager's close request on the main window while it is
# up. The dialog's flags, and whether the main window goes at once.
PARENT_CLOSES = {"parent_close_modal": ("'modal", False), "parent_close_nested": ("[]", True)}


def parent_close_check(main_goes):
    def check(kiv, xd):
        at = laid_out(kiv)
        main = xd.window("kiv-main")
        # A click that comes before the window takes input is lost; a
        # second one, once the first took, would open a second dialog.
        end = time.monotonic() + xdriver.PATIENCE
        asked = None
        while asked is None:
            if time.monotonic() >= end:
                raise AssertionError(f"the dialog does not open; printed {kiv.seen!r}")
            xd.click(*centre(main, *at))
            asked = next((line for line in kiv.lines_until(time.monotonic() + 10)
                          if line.startswith("asked ")), None)
        yes = [int(float(v)) for v in re.findall(r"-?[\d.]+", asked)]
        dialog = xd.window("kiv-dialog")
        xd.close(main)
        # Taken, the close request would end the main window within this wait.
        if xdriver.wait_until(lambda: not viewable(main), xdriver.PATIENCE if main_goes else 1.5) != main_goes:
            raise AssertionError("the main window closed behind its modal dialog" if not main_goes
                                 else "the main window does not close")
        for line in kiv.lines_until(time.monotonic() + 1):
            if line.startswith("answer"):
                raise AssertionError(f"the dialog's wait ended while it is shown: {kiv.seen!r}")
        if not viewable(dialog):
            raise AssertionError("the dialog went with the main window")
        click_until(kiv, xd, centre(dialog, *yes), "answer yes")
        if not main_goes:
            xd.close(main)
        kiv.expect("main done")
    check.__doc__ = ("the window manager's close request on the window behind a "
                     + ("dialog closes it, and the dialog's answer still comes"
                        if main_goes else "modal dialog is ignored until the dialog is answered"))
    return check


for name, (flags, goes) in PARENT_CLOSES.items():
    SCENARIOS[name] = (r'''Kiv []
ans: none
view/no-wait/options [title "kiv-main" ask: button "Ask" [
    dialog: layout [title "kiv-dialog" yes: button "Yes" [ans: 'yes unview]]
    print ["asked" yes/offset yes/size]
    view/flags/options dialog %s [offset: 400x100]
    print ["answer" ans]
]] [offset: 100x100]
print ["at" ask/offset ask/size]
do-events
print "main done"
''' % flags, {}, parent_close_check(goes))


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-base-keys"
    one: base 100x60 focus on-key [print ["one" event/key]] on-down [print "one down"]
    two: base 100x60 on-key [print ["two" event/key]] on-down [print "two down"]
    plain: base 100x60 on-down [print "plain down"]
    b: button "R" on-key [print ["button" event/key]] [print "button click"]
] [offset: 100x100]
print ["at" one/offset one/size two/offset two/size plain/offset plain/size b/offset b/size]
do-events
''')
def base_keys(kiv, xd):
    """A base face given the focus takes the keys once its window is active,
    though the window holds a button; a click on a base face with a key
    actor gives it the keys, a click on one without leaves them where they
    were"""
    at = laid_out(kiv)
    w = xd.window("kiv-base-keys")
    one, two, plain, button = (centre(w, *at[i:i + 4]) for i in (0, 4, 8, 12))

    def keyed(key):
        """The line the key printed, given until one is printed: a key
        that comes before the window has the focus is lost."""
        end = time.monotonic() + xdriver.PATIENCE
        while time.monotonic() < end:
            xd.focus(w)
            xd.tap(key)
            for line in kiv.lines_until(time.monotonic() + 1):
                if line.endswith(" " + key):
                    return line
        raise AssertionError(f"the key {key!r} reaches no face; printed {kiv.seen!r}")
    # Each click is waited for before the key is typed.
    for click, line, key, wanted in [(None, None, "a", "one a"),
                                     (button, "button click", "b", "button b"),
                                     (two, "two down", "c", "two c"),
                                     (plain, "plain down", "d", "two d"),
                                     (one, "one down", "e", "one e")]:
        if click:
            xd.click(*click)
            kiv.expect(line)
        got = keyed(key)
        if got != wanted:
            raise AssertionError(f"the key {key!r} went to the wrong face: {got!r}, not {wanted!r}")


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-release"
    s: slider 200x24 data 0% on-change [print ["change" face/data]]
    b: button "B" [print "click"]
    return
    a: area 200x60 "one two three four five six seven eight nine ten"
    f: field 200 on-change [print ["field" face/text]] on-down [print "field down"]
] [offset: 100x100]
print ["at" s/offset s/size b/offset b/size a/offset a/size f/offset f/size]
do-events
''')
def released_off_views(kiv, xd):
    """A press on a widget moved off it before the release: the widget lets
    go at the release (a slider stops paging, a button does not click), the
    next click and the keys after it reach their faces, and nothing is
    printed on standard error"""
    at = laid_out(kiv)
    w = xd.window("kiv-release")
    slider, button, area, field = (at[i:i + 4] for i in (0, 4, 8, 12))
    typed = 0

    def pressed_off(face, start, step):
        """Presses at `start` (within the face), moves by `step` ten times,
        past its edge, and releases there."""
        x, y = w.x + face[0] + start[0], w.y + face[1] + start[1]
        xd.move(x, y)
        xd.button(True)
        for i in range(1, 11):
            xd.move(x + step[0] * i, y + step[1] * i)
        xd.button(False)

    def next_click_and_keys():
        """A click on the field and a letter typed reach it (the field may
        select its text as it takes the focus: the letter replaces it)."""
        nonlocal typed
        click_until(kiv, xd, centre(w, *field), "field down")
        letter = "abc"[typed]
        typed += 1
        xd.type(letter)
        if not any(line.startswith("field ") and line.endswith(letter)
                   for line in kiv.lines_until(time.monotonic() + xdriver.PATIENCE)):
            raise AssertionError(f"the letter {letter!r} does not reach the field: {kiv.seen!r}")
    # The slider's track at three quarters, the pointer then dragged past
    # its end; its thumb lies at the start.
    pressed_off(slider, (slider[2] * 3 // 4, slider[3] // 2), (8, 0))
    next_click_and_keys()
    for line in kiv.lines_until(time.monotonic() + 1.5):
        if line.startswith("change"):
            raise AssertionError(f"the slider goes on moving after the release: {kiv.seen!r}")
    for face, start, step in [(button, (button[2] // 2, button[3] // 2), (0, 8)),
                              (area, (10, 10), (0, 8))]:
        pressed_off(face, start, step)
        next_click_and_keys()
    if "click" in kiv.seen:
        raise AssertionError(f"a button released off it clicked: {kiv.seen!r}")
    click_until(kiv, xd, centre(w, *button), "click")
    xd.close(w)
    ends_quietly(kiv)


@scenario(r'''Kiv []
w: view/no-wait/options [
    title "kiv-offset" base 50x50 255.0.0
] [offset: 100x100]
w/actors: object [
    on-key: func [face event] [
        switch event/key [
            #"r" [print ["offset" w/offset]]
            #"m" [w/offset: 300x200 print "moved"]
            #"s" [w/offset: w/offset print "set again"]
        ]
    ]
]
print "ready"
do-events
''')
def offsets(kiv, xd):
    """A window's offset is its frame's corner: given, the frame is there and
    it reads back the same; set again, the window stays"""
    kiv.expect("ready")
    for key, line, corner in [(None, None, (100, 100)), ("m", "moved", (300, 200)),
                              ("s", "set again", (300, 200)), ("s", "set again", (300, 200))]:
        if key:
            xd.focus(xd.window("kiv-offset"))
            xd.tap(key)
            kiv.expect(line)
        seen = wait_corner(xd, "kiv-offset", corner)
        if seen != corner:
            raise AssertionError(f"the frame is at {seen}, not {corner}")
        xd.focus(xd.window("kiv-offset"))
        xd.tap("r")
        kiv.expect(f"offset {corner[0]}x{corner[1]}")


@contextlib.contextmanager
def console(kiv_path, home, *args, **env):
    """The graphical console (`args` after --gui) running with `home` for
    its HOME (where it keeps its settings), `env` added to its environment
    and its output dropped; killed at the end of the block unless it ended
    by then."""
    proc = subprocess.Popen([kiv_path, "--gui", *args], cwd=home,
                            env=dict(os.environ, HOME=home, **env), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def console_run(kiv_path, home, xd, place=None):
    """One start of the graphical console, closed by the window manager's
    close request once its frame has its corner at `place` (None: once it
    is framed); answers the frame's corner then and the saved win-pos."""
    with console(kiv_path, home) as proc:
        if xd.window("Kiv Console") is None:
            raise AssertionError("no console window")
        corner = wait_corner(xd, "Kiv Console", place)
        xd.close(xd.window("Kiv Console"))
        proc.wait(xdriver.PATIENCE)
    cfg = open(os.path.join(home, ".kiv", "Kiv-Console", "console-cfg.kiv")).read()
    pos = re.search(r"win-pos: (\([^)]*\)|\S+)", cfg).group(1)
    return corner, tuple(int(float(v)) for v in re.findall(r"-?[\d.]+", pos))


@scenario("")
def console_place(kiv, xd):
    """The graphical console comes back where it was closed: started again
    twice, its frame comes to the place it saved and it saves that place
    again"""
    home = os.path.join(kiv.folder, "home")
    os.makedirs(home)
    runs = [console_run(kiv.path, home, xd)]
    for _ in range(2):
        runs.append(console_run(kiv.path, home, xd, runs[-1][1]))
    saved = {pos for _, pos in runs}
    if len(saved) != 1:
        raise AssertionError(f"the console moves: {runs}")
    for (_, pos), (corner, _) in zip(runs, runs[1:]):
        if corner != pos:
            raise AssertionError(f"saved {pos}, the frame comes back at {corner}: {runs}")


def wait_changed(x, y, before, timeout=xdriver.PATIENCE):
    """Whether the screen pixel at x, y comes to differ from `before`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if xdriver.pixel(x, y) != before:
            return True
        time.sleep(0.05)
    return False


@scenario("")
def console_font(kiv, xd):
    """Options > Choose Font... in the graphical console opens the font
    chooser; cancelled, the console goes on and ends cleanly"""
    home = os.path.join(kiv.folder, "home")
    os.makedirs(home)
    with console(kiv.path, home) as proc:
        w = xd.window("Kiv Console")
        if w is None:
            raise AssertionError("no console window")
        # The menu bar's "Options", then its first item once the menu shows.
        item = (w.x + 90, w.y + 40)
        plain = xdriver.pixel(*item)
        xd.click(w.x + 70, w.y + 12)
        if not wait_changed(*item, plain):
            raise AssertionError("the Options menu does not open")
        xd.click(*item)
        dialog = xd.window("Select Font")
        if dialog is None:
            raise AssertionError(f"no font dialog; the console's status is {proc.poll()}")
        if not answer(xd, "Select Font", "Escape"):
            raise AssertionError("the font dialog does not close")
        xd.close(xd.window("Kiv Console"))
        if proc.wait(xdriver.PATIENCE) != 0:
            raise AssertionError(f"the console ended with status {proc.returncode}")


def dark(colour):
    """A pixel of text: the theme's dark grey, or black, or their blend
    with a light background at a glyph's edge."""
    return max(colour) < 160


def ink(window, area):
    """The dark pixels of `area` (x, y, width, height in the window) as the
    screen shows them now: their bounding box (left, top, right, bottom)
    in the area, None when there are none."""
    seen = xdriver.window_pixels(window)
    x, y, width, height = area
    points = [(i, j) for j in range(height) for i in range(width) if dark(seen(x + i, y + j))]
    if not points:
        return None
    return (min(i for i, _ in points), min(j for _, j in points),
            max(i for i, _ in points), max(j for _, j in points))


def hover(kiv, xd, x, y, line):
    """Moves the pointer to x, y and on by a pixel there, back and forth as
    a hand holds it, until the line is printed (a last move alone may wait
    for the next one)."""
    end = time.monotonic() + xdriver.PATIENCE
    for step in itertools.count():
        xd.move(x + step % 2, y)
        if line in kiv.lines_until(min(end, time.monotonic() + 0.2)):
            return
        if time.monotonic() >= end:
            raise AssertionError(f"expected {line!r}; printed {kiv.seen!r}")


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-style"
    below
    style link: text 200x30 center font-size 12 font-color 0.0.0 255.255.255 all-over
        on-down [print [face/text event/type]]
        on-over [face/font/style: either event/away? [none] ['underline] print ["over" face/text]]
    a: link "abc"
    b: link "def"
    off: base 200x30 255.255.255
] [offset: 100x100]
print ["at" a/offset a/size b/offset b/size off/offset off/size]
do-events
''')
def style_actors(kiv, xd):
    """Faces made from one style each run the style's actors as their own,
    and each has its own font: pressed, each prints its own text; the
    pointer over one underlines it and leaves the other as it was"""
    at = laid_out(kiv)
    w = xd.window("kiv-style")
    a, b, off = (at[i:i + 4] for i in (0, 4, 8))
    for face, line in [(a, "abc down"), (b, "def down")]:
        xd.click(*centre(w, *face))
        kiv.expect(line)
    # The pointer leaves b for the plain face: once b's away event has run
    # and the screen shows both captions on one bottom row (neither
    # underlined: both have no descenders), that look is the plain one.
    hover(kiv, xd, *centre(w, *off), "over def")

    def both_plain():
        looks = [ink(w, face) for face in (a, b)]
        return looks if all(looks) and looks[0][3] == looks[1][3] else None

    plain = xdriver.wait_until(both_plain)
    if not plain:
        raise AssertionError(f"the faces do not come to look plain: {ink(w, a)} {ink(w, b)}")
    hover(kiv, xd, *centre(w, *a), "over abc")
    # The underline lies below the letters, which have no descenders.
    if not xdriver.wait_until(lambda: ink(w, a)[3] > plain[0][3]):
        raise AssertionError(f"the face under the pointer is not underlined: {ink(w, a)}")
    if ink(w, b) != plain[1]:
        raise AssertionError(f"the other face of the style changed: {plain[1]} -> {ink(w, b)}")


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-para"
    below
    l: button 300x40 "L" left
    r: button 300x40 "R" right
    f: button 300x60 "F" left font-size 14
    t: text 300x60 "T" middle 255.255.255
] [offset: 100x100]
print ["at" l/offset l/size r/offset r/size f/offset f/size t/offset t/size]
do-events
''')
def para_alignment(kiv, xd):
    """A button's caption sits where its para puts it: at the left or the
    right, in the middle of its height without a vertical alignment, also
    when the face draws it; a text face's `middle` centres it vertically"""
    at = laid_out(kiv)
    w = xd.window("kiv-para")
    xd.move(w.x + w.width + 50, w.y + w.height + 50)  # nothing is hovered
    faces = dict(zip("lrft", (at[i:i + 4] for i in range(0, 16, 4))))
    # The horizontal third (0, 1, 2) where the caption's ink must lie;
    # every caption is in the middle of its face's height.
    wanted = {"l": 0, "r": 2, "f": 0, "t": None}
    for name, third in wanted.items():
        x, y, width, height = faces[name]
        box = xdriver.wait_until(lambda: ink(w, (x, y, width, height)))
        if not box:
            raise AssertionError(f"no caption in {name}")
        left, top, right, bottom = box
        if third is not None and (left + right) // 2 * 3 // width != third:
            raise AssertionError(f"{name}: the caption lies at {left}..{right} of {width}")
        # A capital's ink lies a little above the middle of its line.
        if abs((top + bottom) / 2 - height / 2) > height / 6:
            raise AssertionError(f"{name}: the caption lies at {top}..{bottom} of {height}")


# A script that prints a line, then works without handling events until
# the driver writes the file `release` (or five minutes pass); then it
# writes the file `ended`.
WORKING_SCRIPT = r'''Kiv []
folder: dirize to-kiv-file get-env "KIV_TEST_DIR"
print "first"
start: now/precise
until [any [exists? folder/release 0:05:00 < difference now/precise start]]
write folder/ended ""
'''


def ink_rows(seen, width, height):
    """The runs of rows holding dark pixels at least 5 pixels from the
    left edge (where the caret stands), top to bottom: (first, last,
    count of dark pixels)."""
    runs = []
    for j in range(height):
        count = sum(1 for i in range(5, width) if dark(seen(i, j)))
        if not count:
            continue
        if runs and runs[-1][1] == j - 1:
            runs[-1] = (runs[-1][0], j, runs[-1][2] + count)
        else:
            runs.append((j, j, count))
    return runs


@scenario("")
def script_output(kiv, xd):
    """A script started in the graphical console shows the window with its
    first line printed while it still runs, handling no events"""
    home = os.path.join(kiv.folder, "home")
    os.makedirs(home)
    script = os.path.join(kiv.folder, "working.kiv")
    with open(script, "w") as f:
        f.write(WORKING_SCRIPT)
    ended = os.path.join(kiv.folder, "ended")
    with console(kiv.path, home, "--catch", script, KIV_TEST_DIR=kiv.folder) as proc:
        w = xd.window("Kiv Console")
        if w is None:
            raise AssertionError("the console window is not shown while the script runs")

        # Painted: the console's background below the menu bar, the menu's
        # labels and under them the printed line.
        def painted():
            seen = xdriver.window_pixels(w)
            lower = [seen(i, j) for j in range(w.height // 2, w.height, 7)
                     for i in range(0, w.width, 7)]
            light = sum(1 for c in lower if min(c) > 200)
            runs = ink_rows(seen, min(w.width, 150), min(w.height, 100))
            return light > len(lower) * 9 // 10 and len(runs) >= 2 and runs[1][2] >= 15
        if not xdriver.wait_until(painted):
            raise AssertionError("the console window does not show the line printed")
        if os.path.exists(ended):
            raise AssertionError("the script ended before the window showed its line")
        open(os.path.join(kiv.folder, "release"), "w").close()
        if not xdriver.wait_until(lambda: os.path.exists(ended)):
            raise AssertionError("the script does not end")
        xd.close(xd.window("Kiv Console"))
        proc.wait(xdriver.PATIENCE)


def click_until(kiv, xd, point, line):
    """Clicks at the point until the line is printed: a click that comes
    before the window takes input is lost."""
    end = time.monotonic() + xdriver.PATIENCE
    while True:
        xd.click(*point)
        if line in kiv.lines_until(min(end, time.monotonic() + 1)):
            return
        if time.monotonic() >= end:
            raise AssertionError(f"expected {line!r}; printed {kiv.seen!r}")


def highlighted_row(window, area):
    """The row of a list drawn in the selection's colour (0 the first; rows
    as tall as the highlight), None when no row is."""
    x, y, width, height = area
    shot = widgets.Shot(window.x + x, window.y + y, width, height)
    # The middle column: clear of the frame and of a scroll bar.
    lit = [j for j in range(height) if widgets.bluish(shot.at(width // 2, j))]
    if not lit:
        return None
    return round(lit[0] / (lit[-1] - lit[0] + 1))


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-list-keys"
    tl: text-list data ["alpha" "beta" "gamma"]
        on-select [print ["select" event/picked face/selected]]
        on-change [print ["change" face/selected]]
        on-focus [print "list focused"]
] [offset: 100x100]
print ["at" tl/offset tl/size]
do-events
''')
def list_keys(kiv, xd):
    """A text-list with no selection shows no row highlighted, focused or
    not; its selection moved by a key (Space, arrows) or a click fires
    select (the old selection still set), sets selected, then fires
    change, and the highlight follows"""
    at = laid_out(kiv)
    w = xd.window("kiv-list-keys")
    lx, ly, lw, lh = at[0:4]
    # The window gives its first face the focus as it shows.
    if "list focused" not in kiv.seen:
        kiv.expect("list focused")
    # A row is some 20 pixels tall: the first at the top, the third ends
    # well above the list's bottom.
    steps = [("the focus at the start", None, [], None),
             ("a click below the rows", (lx + lw // 2, ly + lh - 10), [], None),
             ("Space", "space", ["select 1 -1", "change 1"], 0),
             ("Down", "Down", ["select 2 1", "change 2"], 1),
             ("Down", "Down", ["select 3 2", "change 3"], 2),
             ("Up", "Up", ["select 2 3", "change 2"], 1),
             ("a click on alpha", (lx + lw // 2, ly + 10), ["select 1 2", "change 1"], 0)]
    xd.focus(w)
    for step, action, lines, row in steps:
        if isinstance(action, tuple) and lines:
            # Clicked again until heard: picking the row picked is no event.
            click_until(kiv, xd, (w.x + action[0], w.y + action[1]), lines[0])
        elif isinstance(action, tuple):
            xd.click(w.x + action[0], w.y + action[1])
        elif action:
            xd.tap(action)
        for line in lines[1:] if isinstance(action, tuple) else lines:
            kiv.expect(line)
        if row is None:
            # No highlight comes (GTK's would within a frame or two).
            shown = not xdriver.wait_until(lambda: highlighted_row(w, at[0:4]) is not None,
                                           timeout=1.0)
        else:
            shown = xdriver.wait_until(lambda: highlighted_row(w, at[0:4]) == row, timeout=10)
        if not shown:
            raise AssertionError(f"after {step} row {highlighted_row(w, at[0:4])} is "
                                 f"highlighted, not {row}; printed {kiv.seen!r}")
    # Each pick made its two events, and nothing else made any.
    list(kiv.lines_until(time.monotonic() + 0.5))
    events = [line for line in kiv.seen if line.startswith(("select", "change"))]
    if events != [line for _, _, lines, _ in steps for line in lines]:
        raise AssertionError(f"events beyond the picks: {events!r}")


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-check-keys"
    f: field 80 on-focus [print "field focused"]
    ck: check "chk" data true on-change [print ["check" face/data]]
] [offset: 100x100]
print ["at" f/offset f/size ck/offset ck/size]
do-events
''')
def check_space(kiv, xd):
    """Space toggles the focused check box as a click does, whether the
    focus came by Tab or by a click: data is set and change fires"""
    at = laid_out(kiv)
    w = xd.window("kiv-check-keys")
    click_until(kiv, xd, centre(w, *at[0:4]), "field focused")
    # A check box makes no focus event: Tab's move shows in Space's toggle.
    for action, line in [("Tab", None), ("space", "check false"), ("space", "check true"),
                         ("click", "check false"), ("space", "check true")]:
        if action == "click":
            xd.click(*centre(w, *at[4:8]))
        else:
            xd.tap(action)
        if line:
            kiv.expect(line)
    kiv.absent("check false", 0.5)


@scenario(r'''Kiv []
win: layout [title "kiv-image-now" status: text 200x23 "ready"]
view/no-wait/options win [offset: 100x100]
do-events/no-wait
status/text: "changed"
do-events/no-wait
save to-file rejoin [get-env "KIV_TEST_DIR" "/now.png"] to-image win
print ["at" status/offset status/size]
do-events
''')
def image_after_change(kiv, xd):
    """to-image of a window right after a face's text changed shows the new
    text as the screen comes to show it, with nothing on standard error"""
    at = laid_out(kiv)
    w = xd.window("kiv-image-now")
    made = os.path.join(kiv.folder, "now.png")
    area = (at[0], at[1], at[2], at[3])
    shown = os.path.join(kiv.folder, "shown.png")

    def differing():
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{w.width}x{w.height}+{w.x}+{w.y}", "+repage", shown], check=True)
        return xdriver.differing_pixels(made, shown, area)
    # The screen shows the text drawn, as the picture must.
    if not xdriver.wait_until(
            lambda: ink(w, area) is not None and differing() <= at[2] * at[3] // 100, step=0.2):
        raise AssertionError(f"{differing()} pixels of the text differ from the screen")
    xd.close(w)
    ends_quietly(kiv)


@scenario(r'''Kiv []
rows: collect [repeat i 40 [keep rejoin ["row " i " of a list wider and longer than its face"]]]
view/no-wait/options [
    title "kiv-list-room"
    tl: text-list 80x60 data rows
    text-list 40x30 data rows
    area 80x60 "a line far wider than the area that shows it^/2^/3^/4^/5^/6^/7^/8^/9"
] [offset: 100x100]
print ["at" tl/offset tl/size]
do-events
''')
def list_room(kiv, xd):
    """Lists and an area too small for their rows and lines, with both
    scroll bars, show their text and leave standard error empty (no scroll
    bar is given less than its length)"""
    at = laid_out(kiv)
    w = xd.window("kiv-list-room")
    if not xdriver.wait_until(lambda: ink(w, at[0:4]) is not None):
        raise AssertionError("the list shows no rows")
    xd.close(w)
    ends_quietly(kiv)


@scenario(r'''Kiv []
view/no-wait/options [
    title "kiv-below-zero"
    b0: base 40x40 200.0.0 t0: text "text" bt: button "button" r0: rich-text "rich"
    return shrink: button "shrink" [
        foreach f reduce [b0 t0 bt r0] [f/size: -5x-5]
        print "shrunk"
    ]
] [offset: 100x100]
print ["at" shrink/offset shrink/size b0/offset b0/size]
do-events
''')
def below_zero(kiv, xd):
    """Faces drawn by the face code and controls, sized below zero while
    shown, are no longer seen and leave standard error empty (no inverted
    rectangle reaches the drawing library)"""
    at = laid_out(kiv)
    w = xd.window("kiv-below-zero")
    x, y, width, height = at[4:8]

    def red_shown():
        r, g, _ = xdriver.window_pixels(w)(x + width // 2, y + height // 2)
        return r > 150 and g < 80
    if not xdriver.wait_until(red_shown):
        raise AssertionError("the base face is not shown")
    click_until(kiv, xd, centre(w, *at[0:4]), "shrunk")
    if not xdriver.wait_until(lambda: not red_shown()):
        raise AssertionError("the base face still shows")
    xd.close(w)
    ends_quietly(kiv)


@scenario(r"""Kiv []
view/no-wait/options [
    title "kiv-menu-keys"
    box: base 240x160 200.0.0 focus with [menu: ["Copy" copy "Paste" paste]]
        on-key-down [print ["key-down" mold event/key mold event/flags]]
        on-down [print ["down" mold event/flags]]
] [offset: 100x100]
print ["at" box/offset box/size]
do-events
""")
def menu_keys(kiv, xd):
    """A face's context menu that took the right button's release (let go
    beside the menu after a hold, or a plain click) leaves no button held:
    Alt+A after it is a key-down with only alt in its flags, and a click
    one with only down"""
    at = laid_out(kiv)
    w = xd.window("kiv-menu-keys")
    x, y = centre(w, *at)
    red = (200, 0, 0)
    if not xdriver.wait_pixel(x + 10, y + 10, red):
        raise AssertionError("the face is not shown")
    xd.focus(w)
    for way, let_go in [("held, let go beside the menu", (x - 60, y - 40)),
                        ("clicked", (x, y))]:
        xd.move(x, y)
        xd.button(True, 3)
        # The menu opens at the pointer, over the face.
        if not xdriver.wait_until(lambda: xdriver.pixel(x + 10, y + 10) != red):
            raise AssertionError(f"{way}: no menu")
        xd.move(*let_go)
        xd.button(False, 3)
        # Escape closes a menu the release left open (else it reaches the face).
        xd.tap("Escape")
        if not xdriver.wait_pixel(x + 10, y + 10, red):
            raise AssertionError(f"{way}: the menu stays")
        xd.tap("Alt_L", "a")
        kiv.expect('key-down #"A" [alt]')
        xd.click(x, y + 40)
        kiv.expect("down [down]")


def line_rows(window, area):
    """Where lines run across the text in `area` (x, y, width, height in
    the window): 'strike' for a row of ink as wide as the text within the
    letters' height, 'underline' for one at their foot or below."""
    seen = xdriver.window_pixels(window)
    x, y, width, height = area
    rows = [[dark(seen(x + i, y + j)) for i in range(width)] for j in range(height)]
    inked = [i for row in rows for i, d in enumerate(row) if d]
    if not inked:
        return None
    left, right = min(inked), max(inked)

    def longest(row):
        best = run = 0
        for d in row:
            run = run + 1 if d else 0
            best = max(best, run)
        return best
    lines = [j for j, row in enumerate(rows) if longest(row) >= (right - left) * 4 // 5]
    letters = [j for j, row in enumerate(rows) if any(row) and j not in lines]
    if not letters:
        return None
    top, foot = min(letters), max(letters)
    found = set()
    for j in lines:
        found.add("strike" if top < j < foot - 1 else "underline" if j >= foot - 1 else "over")
    return found


@scenario(r"""Kiv []
view/no-wait/options [
    title "kiv-lines"
    below
    go: button "Focus"
    both: text 220x44 "llllllll" font [size: 20 style: [underline strike]]
    struck: field 220x44 "llllllll" font [size: 20 style: [strike]]
    field-both: field 220x44 "llllllll" font [size: 20 style: [underline strike]]
    area-both: area 220x60 "llllllll" font [size: 20 style: [underline strike]]
        on-focus [print "area focused"]
    list-struck: text-list 220x60 data ["llllllll"] font [size: 20 style: [strike]]
    drop-both: drop-list 220x44 data ["llllllll"] select 1 font [size: 20 style: [underline strike]]
] [offset: 100x100]
print ["at" go/offset go/size both/offset both/size struck/offset struck/size
    field-both/offset field-both/size area-both/offset area-both/size
    list-struck/offset list-struck/size drop-both/offset drop-both/size]
do-events
""")
def font_lines(kiv, xd):
    """Underline and strike drawn on a text face, fields, an area and
    lists, each alone and both together, over text typed into the area
    too, with nothing on standard error"""
    at = laid_out(kiv)
    w = xd.window("kiv-lines")
    # Inside the faces, clear of a field's frame and of a drop-list's
    # arrow (its right 40 pixels); the button has the focus, so no caret
    # shows.
    faces = [("text [underline strike]", at[4:8], {"underline", "strike"}, 0),
             ("field [strike]", at[8:12], {"strike"}, 0),
             ("field [underline strike]", at[12:16], {"underline", "strike"}, 0),
             ("area [underline strike]", at[16:20], {"underline", "strike"}, 0),
             ("text-list [strike]", at[20:24], {"strike"}, 0),
             ("drop-list [underline strike]", at[24:28], {"underline", "strike"}, 40)]

    def check(name, face, wanted, arrow=0):
        fx, fy, fw, fh = face
        area = (fx + 4, fy + 4, fw - 8 - arrow, fh - 8)
        if not xdriver.wait_until(lambda: line_rows(w, area) == wanted, step=0.2):
            raise AssertionError(f"{name} shows {line_rows(w, area)}, not {wanted}")
    for name, face, wanted, arrow in faces:
        check(name, face, wanted, arrow)
    # Typed at the end of the area's line, then the focus given back to the
    # button: the lines run under and through the new letters as well.
    ax, ay, aw, ah = at[16:20]
    inside = (ax + 4, ay + 4, aw - 8, ah - 8)
    before = ink(w, inside)
    # Keys typed before the window manager hands the window the focus are
    # lost: the click is given again until the area has taken the focus.
    click_until(kiv, xd, (w.x + ax + aw - 10, w.y + ay + 15), "area focused")
    xd.type("llllll")
    xd.click(*centre(w, *at[0:4]))
    if not xdriver.wait_until(lambda: ink(w, inside)[2] > before[2] + 20):
        raise AssertionError(f"the letters typed do not show: {before} -> {ink(w, inside)}")
    check("area typed into", at[16:20], {"underline", "strike"})
    xd.close(w)
    ends_quietly(kiv)


class Run(Kiv):
    """The scenario's kiv process (none for a scenario that starts its own),
    in the environment the scenario asks for, its standard error kept
    apart; its lines are read as they come."""

    def __init__(self, kiv, script, folder, env):
        self.path = kiv
        self.folder = folder
        full = dict(os.environ, KIV_GUI="gtk", KIV_TEST_DIR=folder)
        for name, value in env.items():
            if value is None:
                full.pop(name, None)
            else:
                full[name] = value
        self.proc = subprocess.Popen([kiv, script] if script else ["true"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=full)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()


def main(kiv_path, name):
    script, env, check = SCENARIOS[name]
    # The server resets whenever its last client leaves, as each xprop
    # asking after openbox does, and openbox connecting during a reset
    # fails: a connection is held from before openbox starts to the end.
    held = xdriver.Display()
    wm = start_window_manager()
    try:
        return engine_input.run(
            kiv_path, name, script, check,
            lambda kiv, path, folder: Run(kiv, path if script else None, folder, env))
    finally:
        wm.kill()
        wm.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
