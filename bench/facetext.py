# facetext: the same as facetext.kiv with Pango through PangoCairo: the
# text of n lines of 5 to 44 characters, centred, at 2,000, 4,000 and
# then 8,000 lines, laid out whole and drawn into a 300x200 image; then
# laid out again and measured, and asked the caret of its last character
# and the character under a point near its end. Prints the milliseconds
# per size of each step as facetext.kiv does.
import sys
import time

import cairo
import gi

gi.require_foreign("cairo")
gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402


def ms(a, b):
    return round((b - a) * 1000, 1)


def layout_of(cr, text):
    layout = PangoCairo.create_layout(cr)
    layout.set_font_description(Pango.FontDescription.from_string("Sans 9"))
    layout.set_alignment(Pango.Alignment.CENTER)
    layout.set_text(text, -1)
    return layout


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [2000, 4000, 8000]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 300, 200)
    for n in sizes:
        text = "".join("w" * (i % 40 + 5) + "\n" for i in range(1, n + 1))
        cr = cairo.Context(surface)
        t0 = time.perf_counter()
        PangoCairo.show_layout(cr, layout_of(cr, text))
        surface.flush()
        t1 = time.perf_counter()
        layout = layout_of(cr, text)
        _, height = layout.get_pixel_size()
        layout.index_to_pos(len(text.encode()))
        _, index, _ = layout.xy_to_index(150 * Pango.SCALE, (height - 20) * Pango.SCALE)
        t2 = time.perf_counter()
        print(n, "lines drawn", ms(t0, t1), "asked", ms(t1, t2), "size", height > n * 10,
              "index", index > n * 20)


main()
