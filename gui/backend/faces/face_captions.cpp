/*
 * Draws the caption of button, toggle, check and radio faces at the prepaint stage of a
 * custom-draw notification, from the face's text layout and font colour, then tells the control to
 * skip its own drawing. Any other stage, a missing cairo context, another face type or a font
 * facet that is no font leaves drawing to the control. The caption is placed within the face's
 * size by the para alignment bits, and check and radio captions start past their box.
 */
#include "gui/backend/faces/face_captions.h"

#include "gui/backend/conversions.h"
#include "gui/backend/faces/face.h"
#include "gui/backend/gui_init.h"
#include "gui/backend/text/facets.h"
#include "gui/backend/text/layouts.h"
#include "gui/backend/text/shared_context.h"
#include "platform/cairo_api.h"
#include "runtime/roots.h"
#include "runtime/types.h"

namespace kiv::gui::faces {

namespace {

// Logical pixels a check box or radio button keeps for its box.
constexpr double box_room = 16;

// The place of content in `room` free pixels for a 2-bit alignment (near,
// centre, far).
double aligned(uint32_t alignment, double room) {
    // With a room of 40 pixels, alignment 1 gives 20, alignment 2 gives 40, and 0 or 3 give 0.
    return alignment == 1 ? room / 2 : alignment == 2 ? room : 0;
}

bool has_caption(FaceType type) {
    return type == FaceType::button || type == FaceType::toggle || type == FaceType::check ||
           type == FaceType::radio;
}

} // namespace

int64_t draw_caption(HWnd control, const Cell& face, const CustomDraw& draw) {
    FaceType type = face_type(face);
    if (draw.stage != CDDS_PREPAINT || !draw.cr || !has_caption(type) ||
        !text::is_font(facet(face, f_font)))
        return CDRF_DODEFAULT;
    // Rooted because making the layout may allocate; facets are read through kept from here on.
    Rooted<Cell> kept(face);
    // A face without string text draws nothing, and the control is still told to skip its own
    // caption.
    if (cell::type_of(facet(*kept, f_text)) != TYPE_STRING) return CDRF_SKIPDEFAULT;
    PangoLayout* layout = text::text_box_layout(*kept);
    if (!layout) return CDRF_DODEFAULT;
    const PangoApi& pango = text::pango();
    PangoRectangle logical;
    pango.layout_get_extents(layout, nullptr, &logical);
    int32_t width, height;
    text::face_size(*kept, width, height);
    double indent = type == FaceType::check || type == FaceType::radio ? box_room : 0;
    uint32_t flags = cell::type_of(facet(*kept, f_para)) == TYPE_OBJECT
                         ? text::face_para_flags(*kept)
                         : 0x5; // centred both ways
    // For a 100-pixel-wide check box with a 40-pixel caption centred: x = 16 + (100 - 16 - 40) / 2
    // = 38.
    double x = indent + aligned(flags & 3, width - indent - double(logical.width) / PANGO_SCALE);
    double y = aligned(flags >> 2 & 3, height - double(logical.height) / PANGO_SCALE);
    const CairoApi& c = *cairo_api();
    // Layout positions are in logical pixels; at 144 dpi the matrix scales them by 1.5.
    double scale = dpi_for_window(control) / 96.0;
    cairo_matrix_t scaled{scale, 0, 0, scale, 0, 0};
    c.save(draw.cr);
    c.set_matrix(draw.cr, &scaled);
    Cell font_color = text::facet(facet(*kept, f_font), text::FontFacet::color);
    Rgba ink = color_to_rgba(cell::type_of(font_color) == TYPE_TUPLE ? to_color(font_color)
                                                                     : system_metrics().text);
    c.set_source_rgba(draw.cr, ink.r, ink.g, ink.b, ink.a);
    c.move_to(draw.cr, x, y);
    pango.show_layout(draw.cr, layout);
    c.restore(draw.cr);
    // The layout made for this drawing is released once shown.
    pango.object_unref(layout);
    return CDRF_SKIPDEFAULT;
}

} // namespace kiv::gui::faces
