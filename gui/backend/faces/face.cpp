/*
 * Reads and writes the parts of a face object: facets by their position among the object's values,
 * the face type through a table keyed by symbol id, and the window handle and pending bits kept in
 * the state block. It also finds the face of a window through the slot table, and reads options,
 * points and colour opacity. The type table depends on the running program's symbols, so
 * forget_face_types must clear it between starts.
 */
#include "gui/backend/faces/face.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "gui/backend/faces/face_slots.h"
#include "gui/backend/window_layer.h"
#include "runtime/slot_table.h"
#include "runtime/types.h"

#include <unordered_map>

namespace kiv::gui::faces {

namespace {

struct TypeName {
    const char* word;
    FaceType type;
};

constexpr TypeName type_names[] = {
    {"window", FaceType::window},       {"screen", FaceType::screen},
    {"base", FaceType::base},           {"rich-text", FaceType::rich_text},
    {"button", FaceType::button},       {"toggle", FaceType::toggle},
    {"check", FaceType::check},         {"radio", FaceType::radio},
    {"panel", FaceType::panel},         {"group-box", FaceType::group_box},
    {"tab-panel", FaceType::tab_panel}, {"field", FaceType::field},
    {"area", FaceType::area},           {"text", FaceType::text},
    {"text-list", FaceType::text_list}, {"drop-down", FaceType::drop_down},
    {"drop-list", FaceType::drop_list}, {"progress", FaceType::progress},
    {"slider", FaceType::slider},       {"scroller", FaceType::scroller},
    {"camera", FaceType::camera},       {"calendar", FaceType::calendar},
};

// The face types by the canonical symbol id of their word, made at the
// first lookup after the faces start. The ids belong to the running
// program's symbol table, so every start makes the table again.
std::unordered_map<uint32_t, FaceType>& types_by_symbol() {
    static std::unordered_map<uint32_t, FaceType> table;
    return table;
}

Cell* state_block(const Cell& face) {
    Cell& state = facet(face, f_state);
    return cell::type_of(state) == TYPE_BLOCK ? &state : nullptr;
}

} // namespace

// Any object with at least facet_count words counts as a face, which is what lets facet index its
// values by position.
bool is_face(const Cell& value) {
    return cell::type_of(value) == TYPE_OBJECT && object::words_count(value) >= facet_count;
}

Cell& facet(const Cell& face, Facet f) {
    // The const_cast gives a writable reference; the caller must already know the value is a face.
    return const_cast<Cell&>(object::get_values(face)[f]);
}

Cell facet_word(const Cell& face, Facet f) {
    // The word is copied from the object's context, and its header is forced to a plain word
    // whatever kind the context held.
    Cell word = *context::word_at(face.w1, f);
    word.header = TYPE_WORD;
    return word;
}

bool is_word(const Cell& value, const char* name) {
    if (!word::any_word(cell::type_of(value))) return false;
    return symbol::spelled(value.w2, name);
}

// With pairs true, only even positions are keys and an odd-length block is rejected; otherwise
// every position is tried. In [cursor hand caret f], pairs checks positions 0 and 2. The bound i +
// 1 < n makes sure a value follows the key.
bool option_value(const Cell& options, const char* key, bool pairs, Cell& value) {
    Cell block = options;
    if (cell::type_of(block) != TYPE_BLOCK) return false;
    int32_t n = block::rs_length(block);
    if (pairs && n % 2) return false;
    for (int32_t i = 0; i + 1 < n; i += pairs ? 2 : 1) {
        Cell word = block::rs_head(block)[i];
        if (!is_word(word, key)) continue;
        value = block::rs_head(block)[i + 1];
        return true;
    }
    return false;
}

// Clearing the table makes the next face_type rebuild it with the current program's symbol ids.
void forget_face_types() {
    types_by_symbol().clear();
}

FaceType face_type(const Cell& face) {
    Cell type = facet(face, f_type);
    if (!word::any_word(cell::type_of(type))) return FaceType::other;
    auto& table = types_by_symbol();
    // The table is built lazily on the first lookup; a type that is not a word, or is an unknown
    // word, gives other.
    if (table.empty())
        for (const TypeName& t : type_names)
            table.emplace(symbol::resolve(symbol::intern(t.word)), t.type);
    auto found = table.find(symbol::resolve(type.w2));
    return found == table.end() ? FaceType::other : found->second;
}

HWnd face_window(const Cell& face) {
    if (!is_face(face)) return 0;
    Cell* state = state_block(face);
    // The state block holds the window handle first and the pending bits second; a missing or
    // mistyped entry reads as 0.
    if (!state || block::rs_length(*state) < 1) return 0;
    Cell h = block::rs_head(*state)[0];
    return cell::type_of(h) == TYPE_HANDLE ? handle::value_of(h) : 0;
}

uint32_t pending_bits(const Cell& face) {
    Cell* state = state_block(face);
    if (!state || block::rs_length(*state) < 2) return 0;
    Cell bits = block::rs_head(*state)[1];
    return cell::type_of(bits) == TYPE_INTEGER ? uint32_t(integer::get(bits)) : 0;
}

void set_pending_bits(const Cell& face, uint32_t bits) {
    Cell* state = state_block(face);
    // Nothing is written if the state block has no second cell.
    if (state && block::rs_length(*state) >= 2)
        integer::make_at(block::written_cell(*state, 1), int32_t(bits));
}

bool window_face(HWnd window, Cell& out) {
    int32_t handle = get_window_long(window, slot_face);
    // slot_face holds a slot table index, with 0 meaning the window has no face.
    Cell* face = handle ? slot_table::get(uint32_t(handle)) : nullptr;
    if (!face || !is_face(*face)) return false;
    out = *face;
    return true;
}

bool read_point(const Cell& value, double& x, double& y) {
    switch (cell::type_of(value)) {
    // Pair coordinates are read as signed 32-bit values.
    case TYPE_PAIR: x = int32_t(value.w2), y = int32_t(value.w3); return true;
    case TYPE_POINT2D: x = point::get(value, 0), y = point::get(value, 1); return true;
    default: return false;
    }
}

// A tuple counts as opaque with fewer than 4 values or an alpha byte of 0; a value that is not a
// tuple never does.
bool opaque_color(const Cell& color) {
    return cell::type_of(color) == TYPE_TUPLE &&
           (tuple::size_of(color) < 4 || tuple::byte_at(color, 3) == 0);
}

} // namespace kiv::gui::faces
