// Text layouts: a string in a text format, and the layout of a `text` or
// `rich-text` face (its font, para, size, tab and line-spacing settings
// and style runs), which drawing and the metrics queries share. A
// rich-text face keeps its layout in its `handles` block:
// [layout text-copy none stale?], the layout a handle! under the kind
// "com-object", replaced in place when the face is laid out again.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/backend/text/fonts.h"
#include "gui/backend/text/pieces.h"
#include "platform/pango_api.h"
#include "runtime/cell.h"

namespace kiv::gui::text {

// A string's layout in the format, the format's underline and strike-out
// over the whole text. The caller owns the reference; null without Pango.
// `subpixel`: made in the subpixel context, for an opaque window.
PangoLayout* string_layout(const Font& format, const Cell& string, bool subpixel = false);
// The same of `size` bytes of UTF-8 text.
PangoLayout* utf8_layout(const Font& format, const char* text, size_t size, bool subpixel);
// The same in the controls' context, for the text of a control.
PangoLayout* control_layout(const Font& format, const char* text, size_t size);

// A face's layout; the caller owns a reference (a rich-text face's cache
// holds another, the one the metrics read). A style error leaves no
// cached layout and goes on.
PangoLayout* text_box_layout(const Cell& face, bool subpixel = false);

// A face's layout for its metrics, which are the same in either context:
// the one kept for drawing the face on an opaque window serves when no
// grayscale one is kept, so that a long text drawn and measured (a long
// console line at every repaint) is laid out once, not once for each
// and each time the other pushes it out of the kept layouts.
PangoLayout* metrics_layout(const Cell& face);

// A face whose text is laid out in pieces (pieces.h): a text of more than
// piece_threshold bytes wrapped at the face's width, or of more than one
// line; `text` is null for any other face. `metrics`: pieces kept in
// either context serve. The face stays rooted while this lives; the
// pieces, until the next face is laid out in pieces.
class FacePieces : public PieceLayouts {
  public:
    FacePieces(const Cell& face, bool subpixel, bool metrics);
};

// The bytes of face texts given new layouts so far: what was laid out
// rather than found among the kept layouts (a test watches it).
size_t face_text_laid_out();

// The style runs of a rich-text face's `data` applied to the layout of
// its text: a pair (start x length, in characters from 1) opens a run,
// the values after it style it. Runs reaching outside the text are cut
// to it. A value that styles nothing raises draw-invalid at it. The
// layout's text may be a piece of the styled text starting at character
// `first` (from 0).
void parse_text_styles(PangoLayout* layout, const Cell& styles, size_t first = 0);

// The background colours of runs, painted behind the text: UTF-8 byte
// ranges of the layout's text.
struct Backdrop {
    int32_t start, end;
    uint32_t color;
};
const std::vector<Backdrop>* backdrops_of(PangoLayout* layout);
// Fills each backdrop's rectangles (the lines' x ranges of its run) with
// its colour, the layout drawn at x, y: left, top and width rounded by
// adding 0.5, height by adding 0.99, then truncating.
void paint_backdrops(cairo_t* cr, PangoLayout* layout, double x, double y);

// Where a face's layout lies in the face: Pango aligns lines within the
// layout's width, which only a wrapping layout has, and has no vertical
// alignment, so both come from moving the layout by part of the free room.
struct Offset {
    double x, y;
};
Offset layout_offset(const Cell& face, PangoLayout* layout);
// The same for content of the given size.
Offset layout_offset(const Cell& face, double width, double height);

// The face's size rounded to whole pixels (x + 0.5 truncated); 0x0
// without a pair or point.
void face_size(const Cell& face, int32_t& w, int32_t& h);
// The para bits a face's layout takes (layout_para_flags of its type).
uint32_t face_para_flags(const Cell& face);

// The layout cached by a rich-text face's `handles`, or null.
PangoLayout* cached_layout(const Cell& face);
// Marks the cached layout of a rich-text face stale, so that the next
// metrics question lays the face out again; nothing when it has none.
void mark_layout_stale(const Cell& face);
// The face's `handles` value (none when it has no such field).
Cell handles_of(const Cell& face);

} // namespace kiv::gui::text
