/*
 * Answers a rich-text face's metrics questions, picked by a code: caret place (0) and caret end
 * (6), caret nearest or character under a point (1, 5), line height (2), text size (3) and line
 * count (4). text_box_metrics_routine checks the face and its string text, then answers from the
 * text model when one is in use, else from the face's pieces, else from one layout of the whole
 * text. That layout is the cached one unless the face's handles mark it stale. Each path adds
 * layout_offset, so points are in face coordinates, and indexes in and out count from 1.
 */
#include "gui/backend/text/metrics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "gui/backend/text/facets.h"
#include "gui/backend/text/layouts.h"
#include "gui/backend/text/pieces.h"
#include "gui/backend/text/shared_context.h"
#include "gui/backend/text/text_size.h"
#include "runtime/errors.h"
#include "runtime/roots.h"
#include "runtime/text_index.h"
#include "runtime/types.h"

namespace kiv::gui::text {

namespace {

// Pango units to pixels: with PANGO_SCALE at 1024, 2048 units give 2.0.
double units(int pango_units) {
    return double(pango_units) / PANGO_SCALE;
}

// A 1-based index clamped to 1 .. length + 1, as a byte offset.
int byte_of_index(const std::string& text, const Cell& arg) {
    int64_t index = cell::type_of(arg) == TYPE_INTEGER ? integer::get(arg) : 1;
    size_t length = utf8::char_count(text);
    // In "héllo" (5 characters, 6 bytes) an index of 9 is cut to 6, the place after the last
    // character; 0 or a non-integer becomes 1, byte 0.
    index = std::clamp<int64_t>(index, 1, int64_t(length) + 1);
    // In a text of single bytes, characters are bytes.
    return int(length == text.size() ? size_t(index - 1)
                                     : utf8::byte_offset(text, size_t(index - 1)));
}

// Leaves x and y untouched for any other type, so the callers' zeros stand and the point is taken
// as 0x0.
bool read_point(const Cell& arg, double& x, double& y) {
    if (cell::type_of(arg) == TYPE_PAIR) {
        x = pair::x_of(arg);
        y = pair::y_of(arg);
        return true;
    }
    if (cell::type_of(arg) == TYPE_POINT2D) {
        x = point::get(arg, 0);
        y = point::get(arg, 1);
        return true;
    }
    return false;
}

// The same questions answered by the text model.
void model_metrics(const Cell& face, const TextModel& model, const Cell& arg, int32_t code,
                   Cell& out) {
    // The model's places are relative to its content; the face's alignment offset moves them into
    // the face.
    Offset o = layout_offset(face, model.width(), model.height());
    auto index = [&] {
        int64_t i = cell::type_of(arg) == TYPE_INTEGER ? integer::get(arg) : 1;
        return size_t(std::max<int64_t>(i, 1) - 1);
    };
    switch (code) {
    case 0:
    case 6: {
        TextModel::Point p = code == 0 ? model.caret(index()) : model.caret_end(index());
        point2D::make_at(out, p.x + o.x, p.y + o.y);
        return;
    }
    case 1:
    case 5: {
        double x = 0, y = 0;
        read_point(arg, x, y);
        // Code 1 gives the caret between characters nearest the point, code 5 the character under
        // it; both are turned back into 1-based indexes.
        size_t i =
            code == 1 ? model.nearest_caret(x - o.x, y - o.y) : model.char_at(x - o.x, y - o.y);
        integer::make_at(out, int32_t(i + 1));
        return;
    }
    case 2: float_::make_at(out, model.line_height()); return;
    case 3: point2D::make_at(out, model.width(), model.height()); return;
    case 4: integer::make_at(out, int32_t(model.line_count())); return;
    default: out = none::value;
    }
}

} // namespace

namespace {

// A 1-based index argument as a character from 0, at least 0.
size_t char_of_index(const Cell& arg) {
    int64_t index = cell::type_of(arg) == TYPE_INTEGER ? integer::get(arg) : 1;
    return size_t(std::max<int64_t>(index, 1) - 1);
}

// The caret, hit and line questions (codes 0, 1, 2, 5 and 6) about the
// characters from `first` laid out by `layout`, placed at `o` in the face;
// indexes in the argument and the answer count from the text's start.
void ask_layout(PangoLayout* layout, size_t first, Offset o, const Cell& arg, int32_t code,
                Cell& out) {
    const PangoApi& p = pango();
    std::string text = p.layout_get_text(layout);
    // For a piece starting at character `first`, the index is moved into the piece: with first
    // 100, index 105 becomes 5; one before the piece is held at 1, the piece's start.
    Cell local = arg;
    if (first && cell::type_of(arg) == TYPE_INTEGER)
        integer::make_at(local, int32_t(std::max<int64_t>(integer::get(arg) - int64_t(first), 1)));
    switch (code) {
    case 0:
    case 6: {
        PangoRectangle r;
        p.layout_index_to_pos(layout, byte_of_index(text, local), &r);
        // Code 6 adds the character rectangle's width and height, giving its bottom-right corner
        // rather than its top-left.
        double x = units(r.x), y = std::max(units(r.y), 0.0);
        if (code == 6) {
            x += units(r.width);
            y += units(r.height);
        }
        point2D::make_at(out, x + o.x, y + o.y);
        return;
    }
    case 1:
    case 5: {
        double x = 0, y = 0;
        // Points are read from the caller's argument, not the shifted copy; a piece's vertical
        // place is already in `o`.
        read_point(arg, x, y);
        int index = 0, trailing = 0;
        p.layout_xy_to_index(layout, int(std::lround((x - o.x) * PANGO_SCALE)),
                             int(std::lround((y - o.y) * PANGO_SCALE)), &index, &trailing);
        // A trailing hit is after the whole cluster (e + U+0301 counts 2).
        size_t chars = utf8::char_index(text, size_t(index));
        if (code == 1) chars += size_t(trailing);
        // Adding `first` back makes the answer count from the whole text's start.
        integer::make_at(out, int32_t(first + chars + 1));
        return;
    }
    case 2: {
        int line = 0, x = 0;
        p.layout_index_to_line_x(layout, byte_of_index(text, local), FALSE, &line, &x);
        float_::make_at(out, units(line_extents(layout, std::max(line, 0)).height));
        return;
    }
    default: out = none::value;
    }
}

// The same questions about a face laid out in pieces: the piece that
// holds the character or the point answers them.
void pieced_metrics(const Cell& face, FacePieces& pieces, const Cell& arg, int32_t code,
                    Cell& out) {
    PiecedText& text = *pieces.text;
    // The pieced text's extent and height give the same offset one layout of the whole text would
    // have.
    Offset o = layout_offset(face, units(text.extent()), text.height());
    size_t piece = 0;
    switch (code) {
    // Size and row count come from the pieced text as a whole, so no piece is laid out for them.
    case 3: point2D::make_at(out, text.width(), text.height()); return;
    case 4: integer::make_at(out, text.rows()); return;
    case 1:
    case 5: {
        double x = 0, y = 0;
        read_point(arg, x, y);
        piece = text.piece_at(y - o.y);
        break;
    }
    // Codes 0, 2 and 6 pick the piece holding the indexed character.
    default: piece = text.piece_of_char(char_of_index(arg));
    }
    PangoLayout* layout = pieces.layout(piece);
    if (!layout) {
        out = none::value;
        return;
    }
    const Piece& at = text.pieces[piece];
    // The piece's top moves it down to its place in the face.
    ask_layout(layout, at.first, {o.x, o.y + at.top}, arg, code, out);
    pango().object_unref(layout);
}

} // namespace

void text_box_metrics(const Cell& face, PangoLayout* layout, const Cell& arg, int32_t code,
                      Cell& out) {
    const PangoApi& p = pango();
    switch (code) {
    case 3: {
        TextSize size = layout_text_size(layout);
        point2D::make_at(out, size.width, size.height);
        return;
    }
    case 4: integer::make_at(out, p.layout_get_line_count(layout)); return;
    // A whole-text layout starts at character 0.
    default: ask_layout(layout, 0, layout_offset(face, layout), arg, code, out);
    }
}

// args[0] carries the face in and the answer out; args[2] is the question's code.
void text_box_metrics_routine(Cell* args) {
    Rooted<Cell> face(args[0]), arg(args[1]);
    int32_t code = integer::get(args[2]);
    Cell type = is_face(*face) ? facet(*face, FaceFacet::type) : none::value;
    bool rich = cell::type_of(type) == TYPE_WORD && symbol::spelled(type.w2, "rich-text");
    if (!rich) {
        Cell named = type;
        runtime::fire_error(runtime::Category::script, err::script::face_type, &named);
    }
    if (cell::type_of(facet(*face, FaceFacet::text)) != TYPE_STRING) {
        args[0] = none::value;
        return;
    }
    if (text_model_in_use()) {
        TextModel model =
            face_text_model(*face, facet(*face, FaceFacet::text), face_para_flags(*face));
        model_metrics(*face, model, *arg, code, args[0]);
        return;
    }
    FacePieces pieces(*face, false, true);
    if (pieces.text) {
        pieced_metrics(*face, pieces, *arg, code, args[0]);
        return;
    }
    Cell handles = handles_of(*face);
    // The cached layout is taken as stale when handles is not a non-empty block or holds no
    // layout; otherwise a true logic as its last value marks it stale.
    bool stale = cell::type_of(handles) != TYPE_BLOCK || block::rs_length(handles) < 1 ||
                 !cached_layout(*face);
    if (!stale) {
        Cell last = block::rs_head(handles)[block::rs_length(handles) - 1];
        stale = cell::type_of(last) == TYPE_LOGIC && logic::get(last);
    }
    PangoLayout* layout = nullptr;
    if (stale) {
        // metrics_layout hands over a reference; the cached branch takes its own, so both paths
        // end with the one unref below.
        layout = metrics_layout(*face);
    } else {
        layout = cached_layout(*face);
        if (layout) pango().object_ref(layout);
    }
    if (!layout) {
        args[0] = none::value;
        return;
    }
    text_box_metrics(*face, layout, *arg, code, args[0]);
    pango().object_unref(layout);
}

} // namespace kiv::gui::text
