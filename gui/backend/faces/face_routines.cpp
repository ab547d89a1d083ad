/*
 * Script-facing view routines: each takes an argument array, reads its inputs from the leading
 * cells and writes its result back into args[0], which is set to none, unset, a logic, a point, a
 * handle or a block. Every routine first makes sure the GUI backend is initialised, then checks
 * argument types and passes the work to the OS_* layer (view updates, window creation, showing,
 * redraw, scrolling). Faces are held in Rooted cells while that layer runs.
 */
#include "gui/backend/faces/face_routines.h"

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/unset.h"
#include "gui/backend/control_models.h"
#include "gui/backend/faces/face.h"
#include "gui/backend/faces/face_free.h"
#include "gui/backend/faces/face_items.h"
#include "gui/backend/faces/face_paint.h"
#include "gui/backend/faces/face_update.h"
#include "gui/backend/faces/face_window.h"
#include "gui/backend/gui_init.h"
#include "runtime/errors.h"
#include "runtime/roots.h"
#include "runtime/types.h"

#include <algorithm>

namespace kiv::gui::faces::routines {

namespace {

// Raises a script error that carries the datatype of the offending value. It never returns, so
// callers can use it as the last branch of a type check.
[[noreturn]] void invalid_type(const Cell& value) {
    Cell type = datatype::value(cell::type_of(value));
    runtime::fire_error(runtime::Category::script, err::script::invalid_type, &type);
}

// An object given where a face is read by facet position must have the
// facets: a shorter one is refused before any of them is read.
void check_face(const Cell& value) {
    if (!is_face(value))
        runtime::fire_error(runtime::Category::script, err::script::invalid_arg, &value);
}

// Initialises the backend on first use, so any routine may be the first call made into the GUI.
void start() {
    if (!initialised()) init();
}

} // namespace

void size_text(Cell* args) {
    start();
    check_face(args[0]);
    Rooted<Cell> face(args[0]);
    Cell text = args[1];
    // A none text argument means the face's own text facet is measured instead; any other
    // non-string argument is an error.
    if (cell::type_of(text) == TYPE_NONE)
        text = facet(*face, f_text);
    else if (cell::type_of(text) != TYPE_STRING)
        invalid_type(text);
    // Reached when the face's own text facet is not a string either (for example none): the result
    // is none rather than a size.
    if (cell::type_of(text) != TYPE_STRING) {
        none::make_at(args[0]);
        return;
    }
    text::TextSize size = get_text_size(*face, text);
    point2D::make_at(args[0], size.width, size.height);
}

// Passes a facet change announced by the runtime to the face's window. Cells 5 and 6 carry, in w2,
// the index and part count of the change.
void on_change_facet(Cell* args) {
    start();
    Rooted<Cell> owner(args[0]), word(args[1]), value(args[2]), action(args[3]), added(args[4]);
    // A none value for the added item is passed on as no new value (null), not as a none cell.
    const Cell* new_value = cell::type_of(*added) == TYPE_NONE ? nullptr : &*added;
    if (is_face(*owner))
        OS_update_facet(*owner, *word, *value, *action, new_value, args[5].w2, args[6].w2);
    unset::make_at(args[0]);
}

// The second argument is read as a logic and passed through unchanged; non-faces are ignored and
// the result is none.
void destroy_view(Cell* args) {
    start();
    Rooted<Cell> face(args[0]);
    if (is_face(*face)) OS_destroy_view(*face, logic::get(args[1]));
    none::make_at(args[0]);
}

void update_view(Cell* args) {
    start();
    Rooted<Cell> value(args[0]);
    // For a block, every element is checked before any face is updated, so one bad element raises
    // its error with no view changed.
    if (cell::type_of(*value) == TYPE_BLOCK) {
        for (int32_t i = 0; i < block::rs_length(*value); ++i) {
            Cell face = block::rs_head(*value)[i];
            if (cell::type_of(face) != TYPE_OBJECT) invalid_type(face);
            check_face(face);
        }
        OS_update_views(*value);
    } else if (cell::type_of(*value) == TYPE_OBJECT) {
        check_face(*value);
        // A single screen face is accepted but not updated here.
        if (face_type(*value) != FaceType::screen) OS_update_view(*value);
    } else {
        invalid_type(*value);
    }
    none::make_at(args[0]);
}

void refresh_window(Cell* args) {
    start();
    OS_refresh_window(handle::value_of(args[0]));
    unset::make_at(args[0]);
}

void redraw(Cell* args) {
    start();
    if (HWnd window = face_window(args[0])) OS_redraw(window);
    unset::make_at(args[0]);
}

void show_window(Cell* args) {
    start();
    OS_show_window(handle::value_of(args[0]));
    none::make_at(args[0]);
}

// The face is created under the parent window whose handle is in args[1], and the new window
// handle is returned as a window handle value; no handle (0) is returned when creation fails.
void make_view(Cell* args) {
    start();
    Rooted<Cell> face(args[0]);
    HWnd window = OS_make_view(*face, handle::value_of(args[1]));
    handle::make_at(args[0], window, handle::window);
}

void draw_face(Cell* args) {
    start();
    if (HWnd window = face_window(args[0])) OS_draw_face(window, args[1]);
    unset::make_at(args[0]);
}

void update_text(Cell* args) {
    start();
    Rooted<Cell> face(args[0]);
    if (HWnd window = face_window(*face)) get_text_alt(window, *face, -1);
    none::make_at(args[0]);
}

// A field of a window's scroll bar object changed: visibility, position,
// or page and range. A page or maximum that is no integer (as a face
// leaves them before it knows its content) leaves the bar alone.
void update_scroller(Cell* args) {
    start();
    Rooted<Cell> scroller(args[0]);
    // Positions of the scroller object's values. A field index from args[1] names the one that
    // changed, and field_count is the fewest values the object must have before any is read.
    enum { position, page_size, min_size, max_size, visible, vertical, parent, field_count };
    int32_t field = integer::get(args[1]);
    none::make_at(args[0]);
    // The result is set to none first, so every early return below still answers none.
    if (object::words_count(*scroller) < field_count) return;
    auto value = [&](int index) { return Cell(object::get_values(*scroller)[index]); };
    HWnd window = face_window(value(parent));
    if (!window) return;
    // A false or none vertical value selects the horizontal bar; any value that does not count as
    // false selects the vertical one.
    uint32_t bar = logic::counts_false(value(vertical)) ? SB_HORZ : SB_VERT;
    auto integer_at = [&](int index, int32_t& out) {
        Cell v = value(index);
        if (cell::type_of(v) != TYPE_INTEGER) return false;
        out = integer::get(v);
        return true;
    };
    ScrollInfo info;
    switch (field) {
    case visible: show_scroll_bar(window, bar, !logic::counts_false(value(visible))); break;
    case position:
        info.mask = SIF_POS | SIF_DISABLENOSCROLL;
        if (integer_at(position, info.pos)) set_scroll_info(window, bar, info, true);
        break;
    case page_size:
    case max_size: {
        int32_t page = 0;
        info.mask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
        info.min = 1;
        // Range and page are set together, so a change to either one needs both to be integers.
        // The range always starts at 1, and a negative page is clamped to 0: page -3 with max 50
        // gives range 1..50 and page 0.
        if (!integer_at(page_size, page) || !integer_at(max_size, info.max)) break;
        info.page = uint32_t(std::max(page, 0));
        set_scroll_info(window, bar, info, true);
        break;
    }
    default: break;
    }
}

// Returns true only when the first argument is a face that has a window and the OS scroll by the
// pair's x and y succeeds. A non-pair offset raises an error even for a non-face.
void scroll_face(Cell* args) {
    start();
    HWnd window = is_face(args[0]) ? face_window(args[0]) : 0;
    if (cell::type_of(args[1]) != TYPE_PAIR) invalid_type(args[1]);
    logic::make_at(args[0],
                   window && OS_scroll_face(window, pair::x_of(args[1]), pair::y_of(args[1])));
}

void paint_area(Cell* args) {
    start();
    HWnd window = is_face(args[0]) ? face_window(args[0]) : 0;
    Rect area;
    if (!window || !OS_paint_area(window, area)) {
        none::make_at(args[0]);
        return;
    }
    // The painted area is returned as a block of two pairs: top-left first, then bottom-right.
    Rooted<Cell> corners;
    block::make_at(*corners, 2);
    pair::make_at(*cell::alloc_tail(*corners), area.left, area.top);
    pair::make_at(*cell::alloc_tail(*corners), area.right, area.bottom);
    args[0] = *corners;
}

} // namespace kiv::gui::faces::routines
