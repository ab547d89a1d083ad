// The size text takes in a face, for `size-text` and the rich-text size
// query: laid out by Pango in the face's font at 96 DPI (hint metrics
// off, glyph positions unrounded), so that a size depends only on the
// font file, the text and the pixel size; or, when the text model is in
// use, by the model's arithmetic (text_model.h). A face whose para wraps
// (the wrap bit of its type) wraps the text at its width.
#pragma once

#include <cstdint>
#include <string>

#include "gui/backend/text/pieces.h"
#include "gui/backend/text/text_model.h"
#include "platform/pango_api.h"
#include "runtime/cell.h"

namespace kiv::gui::text {

struct TextSize {
    double width, height; // 96-DPI pixels
};

// The size of `text` (a string value) in the face, the type's para bits
// deciding the wrapping.
TextSize face_text_size(const Cell& face, const Cell& text);
// The same wrapped at `width` (96-DPI pixels) whatever the para says.
TextSize face_text_size_wrapped(const Cell& face, const Cell& text, int32_t width);

// The widest line of a layout, each line without its trailing white
// space, and the layout's height.
TextSize layout_text_size(PangoLayout* layout);
// The widest of the layout's first `lines` lines, as layout_text_size
// measures it.
double layout_rows_width(PangoLayout* layout, int lines);
// The logical extents of line `number` of the layout (the last line past
// them), in Pango units from the layout's top left.
PangoRectangle line_extents(PangoLayout* layout, int number);

// A long text of many lines in a format, not wrapped, laid out in pieces
// as utf8_layout lays it out whole (a draw dialect's text): `text` is
// null for a text laid out whole. The pieces live until the next text is
// laid out in pieces.
class StringPieces : public PieceLayouts {
  public:
    StringPieces(Font& format, const std::string& utf8, bool subpixel);
};

// The model of `text` in the face's font, wrapped at the face's width
// when `flags` (para bits) has the wrap bit.
TextModel face_text_model(const Cell& face, const Cell& text, uint32_t flags);

// The wrap bit of the para bits.
inline constexpr uint32_t para_wrap = 0x10;

} // namespace kiv::gui::text
