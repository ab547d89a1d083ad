/*
 * Makes three Pango contexts, each built once on its first call and kept for the life of the
 * process: the shared one, a subpixel twin and one for the text of controls. All three come from
 * make_context, which differs between them only in anti-aliasing and in the hinting and rounding
 * settings. The subpixel and control contexts are built only after shared_context() has produced a
 * context, so pango() never dereferences an API that failed to load. new_layout and
 * new_control_layout make layouts in these contexts, and to_utf8 turns string values into the text
 * those layouts take.
 */
#include "gui/backend/text/shared_context.h"

#include "datatypes/string.h"
#include "gui/backend/gui_init.h"
#include "runtime/memory.h"
#include "runtime/text_buffer.h"
#include "runtime/text_index.h"

namespace kiv::gui::text {

namespace {

// Text drawn here: metrics unhinted, positions unrounded.
constexpr ControlTextRendering unhinted{CAIRO_HINT_METRICS_OFF, CAIRO_HINT_STYLE_NONE, false};

PangoContext* make_context(const PangoApi& p, bool subpixel, const ControlTextRendering& glyphs) {
    load_font_config(p);
    PangoFontMap* map = p.font_map_new();
    // A missing font map gives null; the callers' static then stays null, and Pango is never tried
    // again.
    if (!map) return nullptr;
    // At 96 DPI, one point is 96/72 pixels, so font sizes come out in device-independent pixels.
    p.font_map_set_resolution(reinterpret_cast<PangoCairoFontMap*>(map), 96.0);
    PangoContext* context = p.font_map_create_context(map);
    p.object_unref(map); // the context keeps its own reference
    p.context_set_language(context, p.language_get_default());
    p.context_set_round_glyph_positions(context, glyphs.round_positions);
    cairo_font_options_t* options = p.font_options_create();
    p.font_options_set_hint_metrics(options, cairo_hint_metrics_t(glyphs.hint_metrics));
    p.font_options_set_hint_style(options, cairo_hint_style_t(glyphs.hint_style));
    // Gray anti-aliasing is used unless subpixel is asked for; subpixel text always assumes RGB
    // order.
    p.font_options_set_antialias(options,
                                 subpixel ? CAIRO_ANTIALIAS_SUBPIXEL : CAIRO_ANTIALIAS_GRAY);
    if (subpixel) p.font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    p.context_set_font_options(context, options);
    // The context has its own options by this point, so the local set can be destroyed.
    p.font_options_destroy(options);
    return context;
}

} // namespace

PangoContext* shared_context() {
    // The lambda runs once; a null result is cached like any other.
    static PangoContext* context = [] {
        const PangoApi* p = pango_api();
        return p ? make_context(*p, false, unhinted) : nullptr;
    }();
    return context;
}

PangoContext* subpixel_context() {
    static PangoContext* context = [] {
        // Checking shared_context() first ensures that pango() only runs once the API is known to
        // be loaded.
        return shared_context() ? make_context(pango(), true, unhinted) : nullptr;
    }();
    return context;
}

PangoContext* control_context() {
    static PangoContext* context = [] {
        return shared_context() ? make_context(pango(), false, control_text_rendering()) : nullptr;
    }();
    return context;
}

const PangoApi& pango() {
    return *pango_api();
}

PangoLayout* new_layout(bool subpixel) {
    PangoContext* context = subpixel ? subpixel_context() : shared_context();
    return context ? pango().layout_new(context) : nullptr;
}

PangoLayout* new_control_layout() {
    PangoContext* context = control_context();
    return context ? pango().layout_new(context) : nullptr;
}

std::string to_utf8(const Cell& value) {
    uint32_t head = string::head_index(value), n = string::length(value);
    Buffer* b = memory::buffer_of(value.w2);
    uint32_t unit = b->unit();
    // The head index counts characters, so multiplying it by the unit width gives the byte offset.
    const uint8_t* units = b->head + size_t(head) * unit;
    std::string out;
    // One byte per character is a lower bound; characters outside ASCII append more.
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (unit == 1) {
            // A run of ASCII other than NUL is its own UTF-8.
            uint32_t end = i;
            while (end < n && uint8_t(units[end] - 1) < 0x7F) ++end;
            out.append(reinterpret_cast<const char*>(units + i), end - i);
            // When the ASCII run stops short of the end, i points at a NUL or a byte of 0x80 or
            // above, which the code below turns into one character.
            if ((i = end) == n) break;
        }
        uint32_t cp = text_buffer::get_char(units + size_t(i) * unit, unit);
        // For example, a lone 0xD800 in a 2-byte buffer becomes EF BF BD, one character for one.
        bool replaced = cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
        if (cp < 0x80 && cp != 0)
            out += char(cp);
        else
            out += utf8::of_char(replaced ? 0xFFFD : cp);
    }
    return out;
}

} // namespace kiv::gui::text
