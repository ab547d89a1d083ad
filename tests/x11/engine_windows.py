#!/usr/bin/env python3
"""Windows the engine makes, changes and closes in GTK under openbox: kiv
(argv[1]) runs a script whose windows close themselves while they are made
or changed, or hold text at sizes past the fonts' range; this driver checks
the lines it prints, the windows on the screen, and that standard error
stays empty.

- A child's on-create that closes the window being made, and a window's
  on-create that closes the window itself: view answers none and no
  window is shown.
- A reaction that closes its own window: the change that set it off
  succeeds and the window goes.
- A panel put into its own pane and a window into its own pane are
  refused and undone; the window still closes.
- Font sizes past the fonts' range, both ways, in a text, a button, an
  area and the runs of a rich text: the window is shown and drawn with
  nothing on standard error.
- Text put into a shown area by code goes into its widget where it was
  put: a key typed after it gives the face the widget's whole text.
- Text faces sized to their text show it on one line, as far right as
  the same text in a wider face.
- A field's and an area's text the user typed, changed in place by code
  (clear, append, insert, remove, change, take, poke, reverse, uppercase,
  lowercase, trim): the widget holds the changed text, which the next
  key edits.

Run under an X server (xvfb-run) with KIV_GUI=gtk.
Usage: engine_windows.py KIV SCENARIO
"""
import sys
import time

import managed_windows
from managed_windows import ends_quietly, scenario


def only_last_shown(kiv, xd, closed, last):
    """The window `last` is shown and none of `closed`; closing `last` ends
    kiv with nothing on standard error."""
    shown = xd.window(last)
    if shown is None:
        raise AssertionError(f"{last} is not shown")
    for title in closed:
        if xd.window(title, 0) is not None:
            raise AssertionError(f"{title} is shown")
    xd.close(shown)
    ends_quietly(kiv)


@scenario(r'''Kiv []
screen: get-current-screen
w: layout [title "kiv-child-closes" button "a" on-create [unview]]
print ["child" mold view/no-wait w length? screen/pane]
w: make face! [type: 'window text: "kiv-own-closes" size: 100x100 actors: make object! [on-create: func [f e] [unview/only f]]]
print ["own" mold view/no-wait w length? screen/pane]
print "ready"
view [title "kiv-stays" button "b"]
''')
def closed_while_made(kiv, xd):
    """A window an on-create actor closes, a child's or its own, is not
    shown and view answers none"""
    kiv.expect("child none 0")
    kiv.expect("own none 0")
    kiv.expect("ready")
    only_last_shown(kiv, xd, ("kiv-child-closes", "kiv-own-closes"), "kiv-stays")


@scenario(r'''Kiv []
screen: get-current-screen
view/no-wait layout [title "kiv-reacts" g1: field "a" g2: field "a" react later [g2/text: copy g1/text unview/only g2/parent]]
print ["react" mold try [g1/text: "x"] g2/state length? screen/pane]
w: view/no-wait layout [title "kiv-holds" p: panel [button "z"]]
print ["refused" select try [append p/pane p] 'id select try [append w/pane w] 'id length? p/pane length? w/pane]
unview/all
print ["closed" length? screen/pane]
view [title "kiv-after" button "c"]
''')
def closed_while_changed(kiv, xd):
    """A reaction closing its own window lets the change succeed; a face
    refused from a pane is taken out again and the window still closes"""
    kiv.expect('react "x" none 0')
    kiv.expect("refused no-cycle bad-window 1 1")
    kiv.expect("closed 0")
    only_last_shown(kiv, xd, ("kiv-reacts", "kiv-holds"), "kiv-after")


@scenario(r'''Kiv []
foreach size [2147483647 -2147483648 -5] [
    w: view/no-wait compose/deep [
        title "kiv-sizes" text "t" font-size (size) button "b" font-size (size)
        area "a" font [size: (size)] rich-text 100x40 data [font (size) ["r"] "s"]
    ]
    to image! w
    unview
]
print "ready"
view [title "kiv-sizes-done" button "c"]
''')
def font_sizes(kiv, xd):
    """Text at sizes past the fonts' range both ways is laid out and drawn
    with nothing on standard error; a face grown from its text is no larger
    than the screen, so the windows and their pictures hold little memory"""
    kiv.expect("ready")
    managed_windows.held_little(kiv)
    only_last_shown(kiv, xd, ("kiv-sizes",), "kiv-sizes-done")


@scenario(r'''Kiv []
view/no-wait [title "kiv-appends" a: area 200x100 "ab" focus on-change [print ["area" mold face/text]]]
append a/text "é" insert next a/text "x^/" append a/text "😀"
foreach piece ["z" "é" "z"] [append a/text piece]
print "ready"
do-events
''')
def appended_text(kiv, xd):
    """Text appended and inserted by code is in the area's widget, pieces
    that follow one another put in together: a key typed at the caret the
    insertions left at the start gives the face the widget's text with the
    key"""
    kiv.expect("ready")
    window = xd.window("kiv-appends")
    end = time.monotonic() + managed_windows.xdriver.PATIENCE
    while time.monotonic() < end:
        # The key is given again until the area takes it.
        xd.focus(window)
        xd.type("Z")
        seen = [line for line in kiv.lines_until(time.monotonic() + 2) if line.startswith("area")]
        if seen:
            if seen[0] != 'area "Zax^/bé😀zéz"':
                raise AssertionError(f"the area's widget holds {seen[0]!r}")
            break
    else:
        raise AssertionError(f"the key never reached the area; printed {kiv.seen!r}")
    xd.close(window)
    managed_windows.ends_quietly(kiv)


# Each change made in place of a face's text, by F2 in the face, with the
# text the face holds after "Z" is typed at the caret the change left at
# the start, from the text typed before it.
TYPED = "Ab Cd "
EDITS = [
    ("clear s", "Z"),
    ('append s "+"', "ZAb Cd +"),
    ('insert s "<"', "Z<Ab Cd "),
    ("remove s", "Zb Cd "),
    ('change s "X"', "ZXb Cd "),
    ("take/last s", "ZAb Cd"),
    ('poke s 1 #"P"', "ZPb Cd "),
    ("reverse s", "Z dC bA"),
    ("uppercase s", "ZAB CD "),
    ("lowercase s", "Zab cd "),
    ("trim s", "ZAb Cd"),
]


@scenario(r'''Kiv []
edits: [%s]
edit: func [face event /local s] [
    if event/key = 'F2 [
        s: face/text
        do bind first edits 's
        edits: either tail? next edits [head edits] [next edits]
        print ["edited" face/extra mold face/text]
    ]
]
show-text: func [face event] [print [face/extra mold face/text]]
view/no-wait [
    title "kiv-edits"
    field 200 extra 'field focus on-change :show-text on-key-down :edit return
    a: area 200x60 extra 'area on-change :show-text on-key-down :edit
]
print ["ready" to integer! a/offset/x + 100 to integer! a/offset/y + 30]
do-events
''' % " ".join(f"[{code}]" for code, _ in EDITS))
def edited_text(kiv, xd):
    """A field's and an area's text changed in place after the user typed
    it: the widget shows the changed text and a key typed after it edits
    that text"""
    ready = next((line for line in kiv.lines_until(time.monotonic() + managed_windows.xdriver.PATIENCE)
                  if line.startswith("ready")), None)
    if ready is None:
        raise AssertionError(f"no window shown; printed {kiv.seen!r}")
    window = xd.window("kiv-edits")
    area_x, area_y = (int(v) for v in ready.split()[1:])
    for face in ("field", "area"):
        # The key is given again until the face takes it.
        end = time.monotonic() + managed_windows.xdriver.PATIENCE
        while not any(line.startswith(face) for line in kiv.lines_until(time.monotonic() + 2)):
            if time.monotonic() > end:
                raise AssertionError(f"no key reached the {face}; printed {kiv.seen!r}")
            xd.focus(window)
            if face == "area":
                xd.click(window.x + area_x, window.y + area_y)
            xd.type("q")
        for code, held in EDITS:
            # The user empties the face and types the text the change edits.
            xd.tap("End")
            for _ in range(12):
                xd.tap("BackSpace")
            xd.type(TYPED)
            kiv.expect(f'{face} "{TYPED}"')
            xd.tap("F2")
            kiv.expect(f'edited {face} "{held[1:]}"')
            xd.type("Z")
            kiv.expect(f'{face} "{held}"')
    xd.close(window)
    managed_windows.ends_quietly(kiv)


@scenario(r'''Kiv []
w: layout [
    title "kiv-fitted" below
    h1 "Heading One gyp" h1 "Heading One gyp" 520
    h4 "Heading four here is long" h4 "Heading four here is long" 420
    text "Some text at size 24" font-size 24 text "Some text at size 24" font-size 24 460
]
view/no-wait w
foreach f w/pane [
    print ["face" to integer! f/offset/x to integer! f/offset/y to integer! f/size/x to integer! f/size/y]
]
print "ready"
do-events
''')
def fitted_text(kiv, xd):
    """Text faces sized to their text show it on one line: the ink of each
    reaches as far right as that of the same text in a face wider than it"""
    faces = []
    for line in kiv.lines_until(time.monotonic() + managed_windows.xdriver.PATIENCE):
        if line == "ready":
            break
        if line.startswith("face"):
            faces.append([int(v) for v in line.split()[1:]])
    if len(faces) != 6:
        raise AssertionError(f"the faces were not shown; printed {kiv.seen!r}")
    window = xd.window("kiv-fitted")
    if not managed_windows.xdriver.wait_until(lambda: managed_windows.xdriver.settled(window)):
        raise AssertionError("the window is not drawn")
    pixels = managed_windows.xdriver.window_pixels(window)

    def ink_end(x, y, width, height):
        """The column after the rightmost dark pixel of the face, or x."""
        for column in range(x + width - 1, x - 1, -1):
            if any(sum(pixels(column, row)) < 384 for row in range(y, y + height)):
                return column + 1
        return x

    for fitted, wide in zip(faces[0::2], faces[1::2]):
        ends = ink_end(*fitted), ink_end(*wide)
        if ends[1] <= fitted[0] or abs(ends[0] - ends[1]) > 1:
            raise AssertionError(f"the text of the face {fitted} ends at {ends[0]}, "
                                 f"in a wider face at {ends[1]}")
    xd.close(window)
    managed_windows.ends_quietly(kiv)


if __name__ == "__main__":
    sys.exit(managed_windows.main(sys.argv[1], sys.argv[2]))
