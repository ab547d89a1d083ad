/*
 * Ties each font! object to native Pango font descriptions, kept as handle! values in the object's
 * `state` block and counted by references, and builds the desktop's default font. face_font reuses
 * the screen font in a state the object owns, else make_font makes that state (own_state), builds
 * the fonts at 96 DPI and at the current DPI (font_from_object), stores them (store_handle) and
 * records the face among the font's users (record_user). free_font and update_font release those
 * handles; update_font then remakes the font and drops the layout caches. The default font is
 * cached in the_default together with the DPI and spec it was made for, and refresh_default_font
 * moves the open windows onto a new one.
 */
#include "gui/backend/text/fonts.h"

#include "gui/backend/text/layout_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/system_object.h"
#include "datatypes/words.h"
#include "gui/backend/control_messages.h"
#include "gui/backend/dpi.h"
#include "gui/backend/messages.h"
#include "gui/backend/resources.h"
#include "gui/backend/text/facets.h"
#include "gui/backend/text/font_style.h"
#include "gui/backend/text/shared_context.h"
#include "gui/backend/window_layer.h"
#include "runtime/externals.h"
#include "runtime/roots.h"
#include "runtime/types.h"

namespace kiv::gui::text {

namespace {

// What set_default_font found last.
FontSpec desktop_font{"Sans", 10};
// Holds one reference of this file's own; it is replaced when the DPI or the spec changes.
Font* the_default = nullptr;
FontSpec default_made_from{"", 0}; // what the default font was made for
double default_dpi = 0;
// refresh_default_font does nothing until this is true.
bool default_set = false; // set_default_font ran

bool is_block(const Cell& c) {
    return cell::type_of(c) == TYPE_BLOCK;
}

// The font's own `state` block: made anew (the old one no longer owned)
// unless it is a block that carries this font first.
Cell own_state(const Cell& font) {
    // Kept rooted while the new block is made and filled below.
    Rooted<Cell> f(font);
    Cell state = facet(font, FontFacet::state);
    // A first cell naming another font marks a block copied from that font; it is not reused, so
    // the two objects never share handles.
    if (is_block(state) && block::rs_length(state) >= 4 &&
        same_object(block::rs_head(state)[0], font))
        return state;
    if (cell::type_of(state) != TYPE_NONE) ownership::unbind(state);
    Rooted<Cell> fresh;
    block::make_at(*fresh, 4);
    block::append_value(*fresh, *f);
    // Slots 1 to 3 (screen, format, 96 DPI) start as none.
    for (int i = 0; i < 3; ++i) block::append_value(*fresh, none::value);
    set_facet(*f, FontFacet::state, *fresh);
    return *fresh;
}

// Stores a new handle into the state block, releasing the one it replaces.
void store_handle(const Cell& state, int index, Font* font) {
    Rooted<Cell> s(state);
    Rooted<Cell> h;
    make_handle(*h, font);
    Cell* slot = block::rs_head(*s) + index;
    // The old handle's externals record is removed before the slot is overwritten, so the font it
    // held loses that reference.
    if (cell::type_of(*slot) == TYPE_HANDLE) externals::remove(int32_t(slot->w3), true);
    block::written_cell(*s, index) = *h;
}

// Records the face among the font's users, once.
void record_user(const Cell& face, const Cell& font) {
    // Faces that are not objects are not recorded; update_font passes none here.
    if (cell::type_of(face) != TYPE_OBJECT) return;
    Rooted<Cell> f(font), user(face);
    Cell users = facet(font, FontFacet::parent);
    // The users block is scanned first, so a face appears in it at most once.
    if (is_block(users)) {
        int32_t n = block::rs_length(users);
        for (int32_t i = 0; i < n; ++i)
            if (same_object(block::rs_head(users)[i], face)) return;
        Rooted<Cell> list(users);
        block::append_value(*list, *user);
        return;
    }
    // With no users block yet, one holding only this face becomes `parent`.
    Rooted<Cell> list;
    block::make_at(*list, 1);
    block::append_value(*list, *user);
    set_facet(*f, FontFacet::parent, *list);
}

int32_t clamp_pixels(int64_t px) {
    // For example, 0 becomes 1 and 40000 becomes 32767.
    return int32_t(font_pixels_in_range(double(px)));
}

// The font of a font! object at a DPI.
Font* font_from_object(const Cell& font, double dpi) {
    Cell size = facet(font, FontFacet::size);
    // A size that is no integer, or is not above zero, falls back to the default spec's points.
    int64_t points = cell::type_of(size) == TYPE_INTEGER && integer::get(size) > 0
                         ? integer::get(size)
                         : default_font_spec().points;
    Cell name = facet(font, FontFacet::name);
    std::string family =
        cell::type_of(name) == TYPE_STRING ? to_utf8(name) : default_font_spec().family;
    // The DPI is rounded and the division truncates: 12 points at 96 DPI gives 1152 / 72 = 16
    // pixels, and 10 points at 120 DPI gives 1200 / 72 = 16.
    Font* made = new_font(read_font_style(facet(font, FontFacet::style)), family,
                          clamp_pixels(points * int64_t(std::lround(dpi)) / 72));
    made->antialias = read_antialias(facet(font, FontFacet::anti_alias));
    Cell angle = facet(font, FontFacet::angle);
    // Any other angle value leaves the Font's default of 0.
    if (cell::type_of(angle) == TYPE_INTEGER) made->angle = integer::get(angle);
    return made;
}

// A field of system/view/fonts: the object and the field's index (-1
// when either is missing).
struct ViewFontsField {
    Cell fonts;
    int32_t index = -1;
    // Null when the fonts object or the field is missing.
    const Cell* value() const { return index < 0 ? nullptr : object::get_values(fonts) + index; }
    void set(const Cell& v) const {
        if (index >= 0) object::store_value(fonts, uint32_t(index), v);
    }
};

// system/view/fonts; null when it is missing or no object.
std::optional<Cell> view_fonts() {
    const Cell* fonts = system_object::find({words::sym<"view">(), words::sym<"fonts">()});
    if (!fonts || cell::type_of(*fonts) != TYPE_OBJECT) return std::nullopt;
    return *fonts;
}

// The field `name` (a symbol) of system/view/fonts.
ViewFontsField fonts_field(const std::optional<Cell>& fonts, uint32_t name) {
    ViewFontsField field;
    if (!fonts) return field;
    field.fonts = *fonts;
    field.index = object::find_index(*fonts, series::word_cell(name));
    return field;
}

ViewFontsField view_fonts_field(uint32_t name) {
    return fonts_field(view_fonts(), name);
}

} // namespace

double font_pixels_in_range(double pixels) {
    // A NaN fails the comparison and so becomes 1.0; 0.5 becomes 1.
    return pixels >= 1 ? std::min(pixels, 32767.0) : 1.0;
}

Font* new_font(const FontStyle& style, const std::string& family, double pixels) {
    const PangoApi& p = pango();
    // Font starts with one reference, which the caller owns.
    Font* font = new Font;
    font->description = p.font_description_new();
    p.font_description_set_family(font->description, family.c_str());
    p.font_description_set_absolute_size(font->description, pixels * PANGO_SCALE);
    p.font_description_set_weight(font->description,
                                  style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    p.font_description_set_style(font->description,
                                 style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    font->underline = style.underline;
    font->strike = style.strike;
    // The whole pixels are kept here; the description keeps the fraction.
    font->pixels = int32_t(pixels);
    return font;
}

Font* retain_font(Font* font) {
    if (font) ++font->references;
    return font;
}

void release_font(Font* font) {
    // Null is ignored; the description and Font are freed only when the count reaches zero.
    if (!font || --font->references > 0) return;
    pango().font_description_free(font->description);
    delete font;
}

// The release for the "font" kind drops a single reference.
void delete_gdi_object(Font* font) {
    release_font(font);
}

Font* font_of(const Cell& handle) {
    if (cell::type_of(handle) != TYPE_HANDLE) return nullptr;
    // w3 holds the externals index; an entry that has been removed yields null.
    const externals::Entry* e = externals::entry(int32_t(handle.w3));
    return e ? static_cast<Font*>(e->pointer) : nullptr;
}

void make_handle(Cell& out, Font* font) {
    register_resource_kinds();
    // A null font gets externals::none and no record.
    int32_t index = font ? externals::store(font, font_kind()) : externals::none;
    handle::make_at(out, uint32_t(index), handle::font);
    out.w3 = uint32_t(index);
}

Font* make_font(const Cell& face, const Cell& font, bool screen) {
    if (!shared_context()) return nullptr;
    Rooted<Cell> f(font), user(face);
    Rooted<Cell> state(own_state(*f));
    // The screen case fills the 96 DPI slot first when it is empty, so a state holding a screen
    // font also holds a 96 DPI one.
    if (screen && !font_handle(*f, state_dip))
        store_handle(*state, state_dip, font_from_object(*f, 96));
    // When not for the screen, the 96 DPI font made here replaces the slot-3 font.
    Font* made = font_from_object(*f, screen ? current_dpi() : 96);
    store_handle(*state, screen ? state_screen : state_dip, made);
    record_user(*user, *f);
    return made;
}

void store_in_state(const Cell& font, int index, Font* made) {
    Rooted<Cell> state(own_state(font));
    store_handle(*state, index, made);
}

Font* font_handle(const Cell& font, int index) {
    Cell state = facet(font, FontFacet::state);
    // A state that is no block, or is too short for the index, gives null.
    if (!is_block(state) || block::rs_length(state) <= index) return nullptr;
    return font_of(block::rs_head(state)[index]);
}

Font* face_font(const Cell& face, const Cell& font) {
    if (!is_font(font)) return nullptr;
    Cell state = facet(font, FontFacet::state);
    // Same ownership test as own_state: a state copied from another font is not used, and
    // make_font gives this object its own.
    if (is_block(state) && block::rs_length(state) >= 4 &&
        same_object(block::rs_head(state)[0], font)) {
        if (Font* made = font_handle(font, state_screen)) {
            record_user(face, font);
            return made;
        }
    }
    return make_font(face, font, true);
}

void set_font(HWnd window, const Cell& face) {
    Font* font = is_face(face) ? face_font(face, facet(face, FaceFacet::font)) : nullptr;
    // The window gets the default font when the value is no face, its font gives nothing, or Pango
    // is missing.
    send_message(window, WM_SETFONT, reinterpret_cast<uint64_t>(font ? font : default_font()), 0);
}

void free_font(const Cell& font) {
    if (!is_font(font)) return;
    Cell state = facet(font, FontFacet::state);
    if (!is_block(state)) return;
    bool released = false;
    // Slot 0 names the owner and is skipped; only slots 1 to 3 are looked at.
    int32_t n = std::min(block::rs_length(state), 4);
    for (int i = state_screen; i < n; ++i) {
        Cell& slot = block::written_cell(state, i);
        if (cell::type_of(slot) != TYPE_HANDLE) continue;
        externals::remove(int32_t(slot.w3), true);
        slot = none::value;
        released = true;
    }
    // A state holding no handles is left in place.
    if (!released) return;
    // With `state` none, the next make_font builds a fresh block through own_state.
    ownership::unbind(state);
    set_facet(font, FontFacet::state, none::value);
}

void update_font(const Cell& font, int field) {
    // Indexed by field 0 to 5; only field 4 is not remade.
    static const bool remakes[] = {true, true, true, true, false, true};
    if (field < 0 || field >= 6 || !remakes[field] || !is_font(font)) return;
    Rooted<Cell> f(font);
    free_font(*f);
    // A none face records no user; the caches are dropped so that no layout or size made with the
    // old fonts is found again.
    make_font(none::value, *f, true);
    drop_layouts();
}

std::string font_css(const Font& font, double scale) {
    const PangoApi& p = pango();
    const char* family = p.font_description_get_family(font.description);
    std::string css = "font-family: \"";
    // Quotes and backslashes are escaped: a family My"Font gives "My\"Font".
    for (const char* c = family ? family : ""; *c; ++c) {
        if (*c == '"' || *c == '\\') css += '\\';
        css += *c;
    }
    char size[32];
    // Device pixels become toolkit pixels: 20 pixels at scale 2 gives "10"; a scale of zero or
    // less counts as 1.
    std::snprintf(size, sizeof size, "%g", double(font.pixels) / (scale > 0 ? scale : 1));
    bool upright = p.font_description_get_style(font.description) == PANGO_STYLE_NORMAL;
    css += "\"; font-size: " + std::string(size) + "px; font-weight: " +
           std::to_string(int(p.font_description_get_weight(font.description))) +
           "; font-style: " + (upright ? "normal" : "italic") + ";";
    return css;
}

FontSpec default_font_spec() {
    // Starts from the desktop setting; a string `system` and a positive integer `size` override
    // it.
    FontSpec spec = desktop_font;
    // Asked at every measure: the path to the fonts object is walked once.
    std::optional<Cell> fonts = view_fonts();
    ViewFontsField name_field = fonts_field(fonts, words::sym<"system">());
    ViewFontsField size_field = fonts_field(fonts, words::sym<"size">());
    const Cell* name = name_field.value();
    if (name && cell::type_of(*name) == TYPE_STRING) spec.family = to_utf8(*name);
    const Cell* size = size_field.value();
    if (size && cell::type_of(*size) == TYPE_INTEGER && integer::get(*size) > 0)
        spec.points = integer::get(*size);
    return spec;
}

Font* default_font() {
    FontSpec spec = default_font_spec();
    // Remade when there is none yet, or when the DPI, family or points differ from what it was
    // made for.
    if (!the_default || default_dpi != current_dpi() || spec.family != default_made_from.family ||
        spec.points != default_made_from.points) {
        // Without Pango this returns null and keeps the old default.
        if (!shared_context()) return nullptr;
        release_font(the_default); // windows given it keep their reference
        the_default =
            new_font(FontStyle{}, spec.family,
                     clamp_pixels(int64_t(spec.points) * std::lround(current_dpi()) / 72));
        default_dpi = current_dpi();
        default_made_from = spec;
    }
    return the_default;
}

void set_default_font(HWnd window) {
    if (!shared_context()) return;
    const PangoApi& p = pango();
    std::string setting = layer_running() ? backend().font_name() : std::string();
    // An empty setting, when the layer is not running or gives none, falls back to "Sans 10".
    if (setting.empty()) setting = "Sans 10";
    PangoFontDescription* d = p.font_description_from_string(setting.c_str());
    double size = double(p.font_description_get_size(d)) / PANGO_SCALE;
    // An absolute size in pixels is read as points at 96 DPI: 16 pixels gives 12 points.
    if (p.font_description_get_size_is_absolute(d)) size = size * 72 / 96;
    FontSpec spec{resolve_family(p.font_description_get_family(d)),
                  size > 0 ? int32_t(std::lround(size)) : 10};
    p.font_description_free(d);
    desktop_font = spec;
    // The family is written only when the `system` field exists; setting `size` does nothing when
    // that field is missing.
    if (view_fonts_field(words::sym<"system">()).index >= 0) {
        Rooted<Cell> text;
        string::load_at(reinterpret_cast<const uint8_t*>(spec.family.data()),
                        uint32_t(spec.family.size()), *text, string::Encoding::utf8);
        view_fonts_field(words::sym<"system">()).set(*text);
    }
    Cell points;
    integer::make_at(points, spec.points);
    view_fonts_field(words::sym<"size">()).set(points);
    release_font(the_default); // windows given it keep their reference
    // Cleared so that default_font makes a new font even when the spec and DPI match.
    the_default = nullptr;
    Font* font = default_font();
    if (window) send_message(window, WM_SETFONT, reinterpret_cast<uint64_t>(font), 0);
    // From now on refresh_default_font will redo this.
    default_set = true;
}

namespace {

// Gives the window and its children that show `old` the default font.
void replace_default(HWnd window, Font* old) {
    // The window's current font pointer is compared with the old one, and the children are then
    // visited depth-first.
    if (reinterpret_cast<Font*>(send_message(window, WM_GETFONT, 0, 0)) == old)
        send_message(window, WM_SETFONT, reinterpret_cast<uint64_t>(default_font()), 0);
    for (HWnd child : child_windows(window)) replace_default(child, old);
}

} // namespace

void refresh_default_font() {
    // The caches are dropped even before any default font was set.
    drop_layouts();
    if (!default_set) return;
    // Held while the windows change over: the last window to let it go
    // frees it.
    Font* old = retain_font(default_font());
    // No window is given here; the windows are changed over in the loop below.
    set_default_font(0);
    if (layer_running())
        for (HWnd top : top_level_windows()) replace_default(top, old);
    // Drops this function's hold; the old font is freed here unless a window still holds it.
    release_font(old);
}

} // namespace kiv::gui::text
