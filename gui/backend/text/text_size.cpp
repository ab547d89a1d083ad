#include "gui/backend/text/text_size.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "datatypes/string.h"
#include "gui/backend/faces/face.h"
#include "gui/backend/text/facets.h"
#include "gui/backend/text/layout_cache.h"
#include "gui/backend/text/layouts.h"
#include "gui/backend/text/para.h"
#include "gui/backend/text/pieces.h"
#include "gui/backend/text/shared_context.h"
#include "gui/backend/text/text_format.h"
#include "runtime/roots.h"
#include "runtime/types.h"

namespace kiv::gui::text {

namespace {

double units(int pango_units) {
    return double(pango_units) / PANGO_SCALE;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::u32string code_points(const Cell& string) {
    Cell s = string;
    uint32_t head = string::head_index(s), n = string::length(s);
    std::u32string out(n, U'\0');
    for (uint32_t i = 0; i < n; ++i) out[i] = char32_t(string::char_at(s, head + i));
    return out;
}

// The width a wrapping face wraps its text at; 0: no wrapping.
int32_t wrap_width(const Cell& face, uint32_t flags) {
    if (!(flags & para_wrap)) return 0;
    int32_t w, h;
    face_size(face, w, h);
    return w;
}

} // namespace

double layout_rows_width(PangoLayout* layout, int lines) {
    const PangoApi& p = pango();
    const char* text = p.layout_get_text(layout);
    double width = 0;
    for (int i = 0; i < lines; ++i) {
        PangoLayoutLine* line = p.layout_get_line_readonly(layout, i);
        int end = line->start_index + line->length;
        while (end > line->start_index && is_space(text[end - 1])) --end;
        if (end == line->start_index) continue;
        int* ranges = nullptr;
        int n = 0;
        p.layout_line_get_x_ranges(line, line->start_index, end, &ranges, &n);
        if (n > 0) {
            int left = ranges[0], right = ranges[1];
            for (int r = 1; r < n; ++r) {
                left = std::min(left, ranges[2 * r]);
                right = std::max(right, ranges[2 * r + 1]);
            }
            width = std::max(width, units(right - left));
        }
        p.free(ranges);
    }
    return width;
}

PangoRectangle line_extents(PangoLayout* layout, int number) {
    const PangoApi& p = pango();
    PangoLayoutIter* iter = p.layout_get_iter(layout);
    for (int i = 0; i < number && p.layout_iter_next_line(iter); ++i) {
    }
    PangoRectangle logical;
    p.layout_iter_get_line_extents(iter, nullptr, &logical);
    p.layout_iter_free(iter);
    return logical;
}

TextSize layout_text_size(PangoLayout* layout) {
    const PangoApi& p = pango();
    PangoRectangle logical;
    p.layout_get_extents(layout, nullptr, &logical);
    return {layout_rows_width(layout, p.layout_get_line_count(layout)), units(logical.height)};
}

namespace {

// The model of the text wrapped at `width` (0: not wrapped).
TextModel model_at(const Cell& face, const Cell& text, uint32_t flags, int32_t width) {
    double align = flags & 1 ? 0.5 : flags & 2 ? 1 : 0; // the rich-text bits
    return TextModel(code_points(text), format_pixels(facet(face, FaceFacet::font)), width, align);
}

} // namespace

TextModel face_text_model(const Cell& face, const Cell& text, uint32_t flags) {
    return model_at(face, text, flags, wrap_width(face, flags));
}

namespace {

void wrap_at(PangoLayout* layout, int32_t width) {
    pango().layout_set_width(layout, int(std::min<int64_t>(int64_t(width) * PANGO_SCALE, INT_MAX)));
    pango().layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
}

// The layout of text in the font, in the controls' context or the other.
PangoLayout* text_layout(const Font& format, const char* text, size_t size, bool control,
                         bool subpixel) {
    return control ? control_layout(format, text, size) : utf8_layout(format, text, size, subpixel);
}

// Lays out the pieces of a long text in a font, wrapped at a width (0: not
// wrapped), as a control draws it or not.
class PiecedSource : public PieceSource {
  public:
    PiecedSource(const Font& format, int32_t width, bool control)
        : format_(format), width_(width), control_(control) {}
    PangoLayout* lay_out(const std::string& text, size_t start, size_t end, size_t,
                         bool subpixel) override {
        PangoLayout* layout =
            text_layout(format_, text.data() + start, end - start, control_, subpixel);
        if (layout && width_) wrap_at(layout, width_);
        return layout;
    }
    uint64_t styles(size_t, size_t) override { return 0; }

  private:
    const Font& format_;
    int32_t width_;
    bool control_;
};

// What lays out the pieces of a text in a format but the text: the
// context first (pieces.h), the format, the wrapping width and whether
// in the controls' context.
std::string settings_of(Font* format, int32_t width, bool control, bool subpixel) {
    std::string settings(1, char(subpixel));
    settings.append(reinterpret_cast<const char*>(&format), sizeof format);
    settings.append(reinterpret_cast<const char*>(&width), sizeof width);
    settings += char(control);
    return settings;
}

// Whether the backend's native view of a control draws the face's text:
// base, rich-text, window and panel faces draw their own.
bool drawn_by_control(const Cell& face) {
    switch (faces::face_type(face)) {
    case faces::FaceType::base:
    case faces::FaceType::rich_text:
    case faces::FaceType::window:
    case faces::FaceType::panel:
    case faces::FaceType::screen: return false;
    default: return true;
    }
}

// The size of the text in the face's font, wrapped at `width` (0: not
// wrapped), placed as what draws the face's text places it. A text
// measured before in the same font, width and context is not shaped
// again.
TextSize measure(const Cell& face, const Cell& text, uint32_t flags, int32_t width) {
    Rooted<Cell> f(face), t(text);
    Font* format = text_model_in_use() ? nullptr : text_format(facet(face, FaceFacet::font));
    if (!format) {
        TextModel model = model_at(*f, *t, flags, width);
        return {model.width(), model.height()};
    }
    std::string utf8 = to_utf8(*t);
    bool control = drawn_by_control(*f);
    TextSize size;
    if (find_size(format, width, control, utf8, size)) return size;
    if (in_pieces(utf8, width != 0)) {
        // A long text is measured in pieces, wrapped or of many lines:
        // Pango's cost for a layout grows with the square of its lines.
        PiecedSource source(*format, width, control);
        PiecedText& pieces =
            pieced_text(settings_of(format, width, control, false), format, utf8, source, true);
        size = {pieces.width(), pieces.height()};
    } else {
        PangoLayout* layout = text_layout(*format, utf8.data(), utf8.size(), control, false);
        if (width) wrap_at(layout, width);
        size = layout_text_size(layout);
        pango().object_unref(layout);
    }
    keep_size(format, width, control, utf8, size);
    return size;
}

} // namespace

StringPieces::StringPieces(Font& format, const std::string& utf8, bool subpixel) {
    if (!in_pieces(utf8, false)) return;
    source_ = std::make_unique<PiecedSource>(format, 0, false);
    text = &pieced_text(settings_of(&format, 0, false, subpixel), &format, utf8, *source_, false);
}

TextSize face_text_size(const Cell& face, const Cell& text) {
    uint32_t flags = get_para_flags(facet(face, FaceFacet::type), facet(face, FaceFacet::para));
    return measure(face, text, flags, wrap_width(face, flags));
}

TextSize face_text_size_wrapped(const Cell& face, const Cell& text, int32_t width) {
    return measure(face, text, 0, std::max(width, 1));
}

} // namespace kiv::gui::text
