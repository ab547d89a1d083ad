/*
 * Decides whether an area face's scroll bars show by measuring its text against the client area,
 * both in logical pixels. area_scroll_bars measures the whole text, wrapped to the client width
 * when the paragraph wraps. area_scroll_bars_inserted first reads which bars the window's
 * ScrollModel records as shown. It returns early when nothing can change, or falls back to the
 * whole measurement. Otherwise it measures only the lines an insertion touched.
 */
#include "gui/backend/faces/area_bars.h"

#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "gui/backend/control_models.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces/face.h"
#include "gui/backend/text/facets.h"
#include "gui/backend/text/text_size.h"
#include "gui/backend/window_layer.h"
#include "runtime/roots.h"
#include "runtime/types.h"

namespace kiv::gui::faces {

namespace {

// True only for a para facet whose wrap facet is a logic true; any other value counts as not
// wrapping.
bool wraps(const Cell& face) {
    Cell para = facet(face, f_para);
    if (!text::is_para(para)) return false;
    Cell wrap = text::facet(para, text::ParaFacet::wrap);
    return cell::type_of(wrap) == TYPE_LOGIC && logic::get(wrap);
}

} // namespace

void area_scroll_bars(HWnd window, const Cell& face) {
    Rooted<Cell> kept(face), text(facet(face, f_text));
    bool horizontal = false, vertical = false;
    if (cell::type_of(*text) == TYPE_STRING) {
        Rect client = client_rect(window);
        // The client rectangle is in device pixels and the text sizes are logical, so it is
        // unscaled first: at a scale of 1.5 a 600-pixel client is 400 wide.
        double width = dpi_unscale(client.width()), height = dpi_unscale(client.height());
        bool wrapping = wraps(*kept);
        text::TextSize size = wrapping ? text::face_text_size_wrapped(*kept, *text, int32_t(width))
                                       : text::face_text_size(*kept, *text);
        // Wrapped lines never exceed the width, so a wrapping text never gets a horizontal bar; a
        // text exactly as tall as the client still gets the vertical one.
        horizontal = !wrapping && size.width > width;
        vertical = size.height >= height;
    }
    show_scroll_bar(window, SB_VERT, vertical);
    show_scroll_bar(window, SB_HORZ, horizontal);
}

void area_scroll_bars_inserted(HWnd window, const Cell& face, int32_t from, int32_t to) {
    Rooted<Cell> kept(face), text(facet(face, f_text));
    const ScrollModel* bars = control_model<ScrollModel>(window);
    // A window without a ScrollModel counts as having both bars hidden.
    bool vertical = bars && bars->shown[SB_VERT], horizontal = bars && bars->shown[SB_HORZ];
    bool wrapping = wraps(*kept);
    // Nothing can appear: both bars are shown, or the vertical one is and the horizontal one is
    // never needed because the text wraps.
    if (vertical && (horizontal || wrapping)) return;
    if (cell::type_of(*text) != TYPE_STRING) return;
    bool breaks = false;
    for (int32_t i = from; i < to && !breaks; ++i)
        breaks = string::char_at(*text, uint32_t(i)) == '\n';
    // Wrapping can change the line count anywhere, and a new break can push the height past the
    // client while the vertical bar is hidden, so both are measured in full.
    if (wrapping || (!vertical && breaks)) {
        area_scroll_bars(window, face);
        return;
    }
    if (horizontal) return;
    // The lines touched: from the line break before the piece to the one
    // after it; every other line is as narrow as it was.
    int32_t head = string::head_index(*text);
    // Widens the range to whole lines. For "ab\ncd" with "d" put in at 4 to 5, from goes back to 3
    // (index 2 is the break) and to stays at the end, 5, so only "cd" is measured.
    int32_t tail = int32_t(memory::buffer_of(text->w2)->length());
    while (from > head && string::char_at(*text, uint32_t(from - 1)) != '\n') --from;
    while (to < tail && string::char_at(*text, uint32_t(to)) != '\n') ++to;
    // A rooted string sized exactly to the touched lines, copied character by character.
    Rooted<Cell> lines;
    string::make_at(*lines, uint32_t(to - from));
    for (int32_t i = from; i < to; ++i)
        string::append_char(memory::buffer_of(lines->w2), string::char_at(*text, uint32_t(i)));
    double width = dpi_unscale(client_rect(window).width());
    // Only shows the bar: text put in cannot make a line narrower.
    if (text::face_text_size(*kept, *lines).width > width) show_scroll_bar(window, SB_HORZ, true);
}

} // namespace kiv::gui::faces
