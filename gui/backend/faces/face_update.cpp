/*
 * Applies a face's changed facets to its native window. Each face keeps a set of pending facet
 * bits. update_face claims those bits, clears them, and runs the matching change_* step for each
 * in the fixed order of the steps table; if a step throws, the bits not yet applied are put back.
 * OS_update_views updates several faces together: geometry (offset, size, visibility) of plain
 * child controls is held back, then gathered per parent and applied from DeferredPosition records
 * in one batch. OS_update_facet handles changes announced inside a facet's series: pane block
 * edits relink and restack child faces, and data edits go to the item code. Text inserted into
 * fields and areas is sent to the edit as only the inserted piece, and anything else falls back to
 * a full update.
 */
#include "gui/backend/faces/face_update.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "gui/backend/camera/camera.h"
#include "gui/backend/control_actions.h"
#include "gui/backend/conversions.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces/area_bars.h"
#include "gui/backend/faces/area_limit.h"
#include "gui/backend/faces/base_face.h"
#include "gui/backend/faces/caret_face.h"
#include "gui/backend/faces/dpi_bracket.h"
#include "gui/backend/faces/face.h"
#include "gui/backend/faces/face_controls.h"
#include "gui/backend/faces/face_hooks.h"
#include "gui/backend/faces/face_slots.h"
#include "gui/backend/faces/face_styles.h"
#include "gui/backend/faces/face_window.h"
#include "gui/backend/faces/group_frame.h"
#include "gui/backend/faces/tab_pages.h"
#include "gui/backend/gui_init.h"
#include "gui/backend/menus_faces.h"
#include "gui/backend/messages.h"
#include "gui/backend/text/layouts.h"
#include "gui/backend/window_layer.h"
#include "runtime/roots.h"
#include "runtime/text_index.h"
#include "runtime/types.h"

#include <string>
#include <unordered_set>

namespace kiv::gui::faces {

namespace {

// The facets whose changes can be deferred into a position batch.
constexpr uint32_t geometry_bits = bit(f_offset) | bit(f_size) | bit(f_visible);

// These types paint their own content through the layered-window path instead of being invalidated
// like native controls.
bool draws_itself(FaceType type) {
    return type == FaceType::base || type == FaceType::rich_text || type == FaceType::window ||
           type == FaceType::panel;
}

// What a face is repainted with after a change of its look.
void repaint(HWnd window, const Cell& face, FaceType type) {
    if (draws_itself(type))
        update_layered_window(window, face);
    else
        invalidate_rect(window, nullptr, true);
}

// What one update pass shares with every step. A non-null record means geometry is written into
// the record for a later batch instead of being applied at once.
struct Change {
    HWnd window;
    const Cell& face;
    FaceType type;
    DeferredPosition* record;
};

// Reads the new offset, turning a pair into a point2D in the face, and moves the window while
// keeping its current size.
void change_offset(const Change& c) {
    Cell& offset = facet(c.face, f_offset);
    if (cell::type_of(offset) == TYPE_PAIR) pair_to_point2D(offset);
    double x = 0, y = 0;
    read_point(offset, x, y);
    // For a top-level window, the DPI is switched to the one of the monitor the target rectangle
    // falls on before the offset is scaled. It is switched back to the window's own DPI after the
    // move.
    if (c.type == FaceType::window) {
        Rect r = window_rect(c.window);
        set_dpi(dpi_for_rect({int(x), int(y)}, dpi_unscale(r.width()), dpi_unscale(r.height())));
    }
    int left = dpi_scale(x), top = dpi_scale(y);
    if (get_window_proc(c.window) == base_proc)
        set_window_long(c.window, slot_last_position, top << 16 | (left & 0xFFFF));
    Rect r = rect_in_parent(c.window);
    Rect moved{left, top, left + r.width(), top + r.height()};
    // With a record, only the left and top are stored and marked moved; apply_batch sets them
    // later.
    if (c.record) {
        c.record->rect.left = moved.left, c.record->rect.top = moved.top;
        c.record->move = true;
    } else if (c.type == FaceType::window) {
        // Window offsets are client coordinates, so window_at turns them into the outer frame
        // rectangle.
        set_window_pos(c.window, window_at(c.window, {left, top}, r.width(), r.height()));
    } else {
        set_window_pos(c.window, moved);
    }
    if (c.type == FaceType::base && has_caret_face(c.window)) move_caret_of(c.window);
    if (c.type == FaceType::window) set_dpi(dpi_for_window(c.window));
    // Moved carets and tab panel pages must follow the window, since they are positioned
    // separately from it.
    if (c.type == FaceType::tab_panel) tab_panel_pages(c.window, TabPanelChange::moved);
}

// Applies a new size, keeping the current top-left corner.
void change_size(const Change& c) {
    Cell size = facet(c.face, f_size);
    // The wf_pair_size bit in the window flags records whether the size facet is a pair, so sizes
    // can be written back to the face in the same type.
    int32_t flags = get_window_long(c.window, slot_window_flags) & ~int32_t(wf_pair_size);
    if (cell::type_of(size) == TYPE_PAIR) flags |= wf_pair_size;
    set_window_long(c.window, slot_window_flags, flags);
    double width = 0, height = 0;
    read_point(size, width, height);
    Rect r = rect_in_parent(c.window);
    Rect sized{r.left, r.top, r.left + dpi_scale(width), r.top + dpi_scale(height)};
    // Right and bottom are rebuilt from the record's left and top. Offset runs before size in the
    // steps table, so a move in the same pass is already in the record.
    if (c.record) {
        c.record->rect.right = c.record->rect.left + sized.width();
        c.record->rect.bottom = c.record->rect.top + sized.height();
        c.record->size = true;
    } else if (c.type == FaceType::window) {
        set_window_pos(c.window,
                       window_at(c.window, frame_corner(c.window), sized.width(), sized.height()));
    } else {
        set_window_pos(c.window, sized);
    }
    // Text faces are repainted whole, and tab pages and a group box's frame window are resized to
    // match. The frame window always spans the group box from 0,0.
    if (c.type == FaceType::text) invalidate_rect(c.window, nullptr, true);
    if (c.type == FaceType::tab_panel) tab_panel_pages(c.window, TabPanelChange::resized);
    if (HWnd frame = c.type == FaceType::group_box ? group_frame(c.window) : 0)
        set_window_pos(frame, {0, 0, sized.width(), sized.height()});
    control_facet_changed(c.window, c.face, c.type, f_size);
}

// Layered and base windows repaint their text themselves and rich-text faces only invalidate.
// Other controls get the text as UTF-8 through WM_SETTEXT, with a non-string text sent as an empty
// string.
void change_text(const Change& c) {
    if (c.type == FaceType::base || layered(c.window)) {
        update_layered_window(c.window, c.face);
        return;
    }
    if (c.type == FaceType::rich_text) {
        invalidate_rect(c.window, nullptr, false);
        return;
    }
    Cell text = facet(c.face, f_text);
    std::string utf8 = cell::type_of(text) == TYPE_STRING ? url::utf8_text(text) : std::string();
    if (HWnd frame = c.type == FaceType::group_box ? group_frame(c.window) : 0)
        send_message(frame, WM_SETTEXT, 0, reinterpret_cast<int64_t>(utf8.c_str()));
    // The area's text limit is fitted to the new text before it is set, so the whole text is
    // accepted.
    if (c.type == FaceType::area) fit_area_limit(c.window, utf8);
    send_message(c.window, WM_SETTEXT, 0, reinterpret_cast<int64_t>(utf8.c_str()));
    control_facet_changed(c.window, c.face, c.type, f_text);
}

void change_image(const Change& c) {
    if (c.type == FaceType::base) {
        update_layered_window(c.window, c.face);
        return;
    }
    // A camera face only reports a snapshot: when its image facet is none, it is filled from the
    // camera. An image already set leaves the facet as it is.
    if (c.type == FaceType::camera) {
        if (cell::type_of(facet(c.face, f_image)) != TYPE_NONE) return;
        Rooted<Cell> image;
        camera::snapshot(c.window, *image);
        facet(c.face, f_image) = *image;
        return;
    }
    control_facet_changed(c.window, c.face, c.type, f_image);
}

void change_data(const Change& c) {
    if (c.type == FaceType::rich_text)
        invalidate_rect(c.window, nullptr, false);
    else
        control_facet_changed(c.window, c.face, c.type, f_data);
}

// A hidden top-level window being shown is marked for a first show, so that OS_show_window later
// goes through its full show path rather than only repainting.
void change_visible(const Change& c, bool show) {
    if (show && c.type == FaceType::window && !(get_style(c.window) & WS_VISIBLE))
        set_window_long(c.window, slot_first_show, 1);
    if (c.record)
        c.record->show = show ? SW_SHOW : SW_HIDE;
    else
        show_window(c.window, show ? SW_SHOW : SW_HIDE);
    if (HWnd frame = c.type == FaceType::group_box ? group_frame(c.window) : 0)
        show_window(frame, show ? SW_SHOW : SW_HIDE);
    if (c.type == FaceType::base && has_caret_face(c.window)) {
        if (show)
            create_caret_of(c.window, c.face);
        else
            drop_caret_of(c.window);
    }
    // Controls are told about visibility only when they are shown.
    if (show) control_facet_changed(c.window, c.face, c.type, f_visible);
}

// Only a logic true counts; none or any other type reads as false.
bool facet_true(const Cell& value) {
    return cell::type_of(value) == TYPE_LOGIC && logic::get(value);
}

void change_enabled(const Change& c) {
    bool enabled = facet_true(facet(c.face, f_enabled));
    // A base face with a caret hides or shows its caret along with its enabled state.
    if (c.type == FaceType::base && has_caret_face(c.window)) change_visible(c, enabled);
    enable_window(c.window, enabled);
}

void change_selected(const Change& c) {
    // A camera takes a 1-based selected integer, turned into a 0-based device index (selected 1
    // gives device 0); none stops it, and any other value does nothing.
    if (c.type == FaceType::camera) {
        Cell selected = facet(c.face, f_selected);
        if (cell::type_of(selected) == TYPE_INTEGER)
            camera::select(c.window, int64_t(integer::get(selected)) - 1);
        else if (cell::type_of(selected) == TYPE_NONE)
            camera::stop(c.window);
        return;
    }
    if (c.type != FaceType::window) {
        control_facet_changed(c.window, c.face, c.type, f_selected);
        return;
    }
    // For a window face, focus goes to the window of the selected face, or to the window itself
    // when nothing selectable is set.
    Cell selected = facet(c.face, f_selected);
    HWnd focus = is_face(selected) ? face_window(selected) : 0;
    set_focus(focus ? focus : c.window);
}

// The parsed flag bits are cached in the window's flag slot as well as passed to the control.
void change_flags(const Change& c) {
    set_window_long(c.window, slot_flag_bits, int32_t(get_flags(facet_value(c.face, f_flags))));
    control_facet_changed(c.window, c.face, c.type, f_flags);
}

void change_color(const Change& c) {
    // A colour change the control does not handle itself is shown by a full repaint.
    if (draws_itself(c.type))
        update_layered_window(c.window, c.face);
    else if (!control_facet_changed(c.window, c.face, c.type, f_color))
        invalidate_rect(c.window, nullptr, true);
}

// Tab panels manage their pages' stacking themselves. Other faces bring the windows of their pane
// faces to the top in block order.
void change_pane(const Change& c) {
    if (c.type != FaceType::tab_panel) restack_pane(facet(c.face, f_pane));
}

void change_font(const Change& c) {
    if (auto font = hooks().set_font) font(c.window, c.face);
    repaint(c.window, c.face, c.type);
}

void change_menu(const Change& c) {
    if (c.type == FaceType::window) update_menu_bar(c.window, c.face);
}

void change_draw(const Change& c) {
    if (draws_itself(c.type)) update_layered_window(c.window, c.face);
}

// One facet bit and the step that applies it. The steps table order is the order changes reach the
// window.
struct BitStep {
    Facet facet;
    void (*apply)(const Change&);
};

// The bits in the order they are applied.
constexpr BitStep steps[] = {
    {f_offset, change_offset},
    {f_size, change_size},
    {f_text, change_text},
    {f_data, change_data},
    {f_enabled, change_enabled},
    {f_visible, [](const Change& c) { change_visible(c, facet_true(facet(c.face, f_visible))); }},
    {f_selected, change_selected},
    {f_flags, change_flags},
    {f_draw, change_draw},
    {f_color, change_color},
    {f_pane, change_pane},
    {f_rate, [](const Change& c) { change_rate(c.window, facet_value(c.face, f_rate)); }},
    {f_font, change_font},
    {f_para, [](const Change& c) { repaint(c.window, c.face, c.type); }},
    {f_menu, change_menu},
    {f_image, change_image},
    {f_options, [](const Change& c) { set_cursor(c.window, facet_value(c.face, f_options)); }},
};

// A face joins a batch only when it has a window and a pending geometry bit, and its type has no
// geometry side steps that must run at once: window frames, tab pages, group frames, area, camera,
// or a base face's caret.
bool batchable(const Cell& face) {
    HWnd window = face_window(face);
    if (!window || !(pending_bits(face) & geometry_bits)) return false;
    switch (face_type(face)) {
    case FaceType::window:
    case FaceType::tab_panel:
    case FaceType::group_box:
    case FaceType::area:
    case FaceType::camera: return false;
    case FaceType::base: return !has_caret_face(window);
    default: return true;
    }
}

// Applies one group of batchable faces of one parent.
void update_group(const std::vector<Rooted<Cell>*>& group) {
    // Each face's geometry bits go into its own record, which starts from the window's current
    // rectangle in its parent. All the records are then applied together.
    PositionBatch batch;
    for (Rooted<Cell>* face : group) {
        DeferredPosition record;
        record.window = face_window(**face);
        record.rect = rect_in_parent(record.window);
        update_face(**face, 0, &record);
        batch.push_back(record);
    }
    apply_batch(batch);
}

} // namespace

// A show value below zero means visibility was left unchanged in that record.
void apply_batch(const PositionBatch& batch) {
    for (const DeferredPosition& d : batch) {
        if (d.move || d.size) set_window_pos(d.window, d.rect);
        if (d.show >= 0) show_window(d.window, uint32_t(d.show));
    }
}

void OS_update_view(const Cell& face) {
    update_face(face, 0, nullptr);
}

void update_face(const Cell& face, uint32_t skip, DeferredPosition* record) {
    // A rich-text face that is not shown has no window to update, only the
    // layout its metrics are answered from: that one is made again.
    if (face_type(face) == FaceType::rich_text &&
        cell::type_of(facet(face, f_state)) != TYPE_BLOCK) {
        text::mark_layout_stale(face);
        return;
    }
    // Faces with no window keep their pending bits.
    HWnd window = face_window(face);
    if (!window) return;
    Rooted<Cell> kept(face);
    DpiBracket dpi(window);
    // With a record, only geometry bits are claimed; otherwise every pending bit except those in
    // skip. The claimed bits are cleared before any step runs, so a step that changes facets again
    // leaves new bits pending for a later pass.
    uint32_t stored = pending_bits(*kept);
    uint32_t bits = record ? stored & geometry_bits : stored & ~skip;
    set_pending_bits(*kept, stored & ~bits);
    Change change{window, *kept, face_type(*kept), record};
    uint32_t left = bits;
    // left tracks the claimed bits not yet applied. A failing step's own bit is still in it, so
    // that bit stays pending after the rethrow.
    try {
        for (const BitStep& step : steps) {
            if (!(bits & bit(step.facet))) continue;
            step.apply(change);
            left &= ~bit(step.facet);
        }
    } catch (...) {
        set_pending_bits(*kept, pending_bits(*kept) | left);
        throw;
    }
}

// Updates a block of faces in two passes. The first pass applies each face's changes, holding back
// geometry for batchable faces. The second pass gathers consecutive batchable faces with the same
// parent and applies their geometry per group.
void OS_update_views(const Cell& faces) {
    Rooted<Cell> block(faces);
    int32_t n = block::rs_length(*block);
    // Each face is kept rooted for both passes, and a negative length is treated as empty.
    std::vector<Rooted<Cell>> kept(size_t(std::max(n, 0)));
    std::vector<bool> batched(kept.size());
    for (int32_t i = 0; i < n; ++i) {
        *kept[size_t(i)] = block::rs_head(*block)[i];
        const Cell& face = *kept[size_t(i)];
        if (!face_window(face)) continue;
        batched[size_t(i)] = batchable(face);
        update_face(face, batched[size_t(i)] ? geometry_bits : 0, nullptr);
    }
    std::vector<Rooted<Cell>*> group;
    HWnd group_parent = 0;
    // The loop runs one step past the end so that the last open group is applied. Faces A and B
    // under one parent, then C not batchable, then D give the groups {A, B} and {D}.
    for (int32_t i = 0; i <= n; ++i) {
        bool joins = i < n && batched[size_t(i)];
        HWnd parent = joins ? get_parent(face_window(*kept[size_t(i)])) : 0;
        if (!group.empty() && (!joins || parent != group_parent)) {
            update_group(group);
            group.clear();
        }
        if (!joins) continue;
        group_parent = parent;
        group.push_back(&kept[size_t(i)]);
    }
}

// Brings every window of the pane's faces to the top in block order, so later faces end up above
// earlier ones. Panes of nested tab panels are walked as well.
void restack_pane(const Cell& pane) {
    if (cell::type_of(pane) != TYPE_BLOCK) return;
    std::unordered_set<NodeId> seen;
    Rooted<Cell> kept(pane);
    auto restack = [&](auto& self, const Cell& faces) -> void {
        for (int32_t i = 0; i < block::rs_length(faces); ++i) {
            Cell face = block::rs_head(faces)[i];
            // Faces already met, by node identity, are skipped, so a face listed twice or reached
            // again through nested panes is restacked only once.
            if (!is_face(face) || !seen.insert(face.w1).second) continue;
            if (HWnd window = face_window(face)) bring_window_to_top(window);
            Cell inner = facet(face, f_pane);
            if (face_type(face) == FaceType::tab_panel && cell::type_of(inner) == TYPE_BLOCK)
                self(self, inner);
        }
    };
    restack(restack, *kept);
}

// Attaches a pane child's window to its parent face's window, or detaches it when parent is null.
void link_pane_face(const Cell& face, const Cell* parent) {
    HWnd window = face_window(face);
    if (!window) return;
    bool tab_page = parent && face_type(*parent) == FaceType::tab_panel;
    // The visible facet follows membership, true when linked and false when removed, except for
    // tab pages, whose visibility belongs to the tab panel.
    if (!tab_page) logic::make_at(facet(face, f_visible), parent != nullptr);
    if (!parent) {
        // A face taken out of its pane stays hidden until it is linked again.
        show_window(window, SW_HIDE);
        set_parent(window, 0);
        return;
    }
    // Tab pages are neither reparented nor shown here.
    if (tab_page) return;
    if (HWnd parent_window = face_window(*parent)) set_parent(window, parent_window);
    OS_show_window(window);
}

namespace {

// Text put into a field's or an area's text at one place (an insert or an
// append) goes to its edit as that insertion alone: the piece read from
// the text and the length known from it, so that each costs the piece, not
// the whole text again. False when it cannot (another kind of change,
// another series than the face's text, a place before the text's
// position, an edit whose text is not the rest): the whole text goes then.
bool is_edit_face(const Cell& face) {
    FaceType type = face_type(face);
    return type == FaceType::field || type == FaceType::area;
}

// index and part count characters of the target series and are taken as the inserted span.
bool insert_text(const Cell& face, const Cell& target, const Cell& action, int32_t index,
                 int32_t part) {
    FaceType type = face_type(face);
    if (!is_edit_face(face)) return false;
    if (!is_word(action, "inserted") && !is_word(action, "appended")) return false;
    const Cell& text = facet(face, f_text);
    if (cell::type_of(text) != TYPE_STRING || cell::type_of(target) != TYPE_STRING ||
        text.w2 != target.w2)
        return false;
    HWnd window = face_window(face);
    // The index counts from the target's position, the text's own may lie
    // elsewhere.
    index += int32_t(string::head_index(target));
    // from is where the face's text starts in the shared buffer and total is the buffer's length.
    // The inserted span must lie inside [from, total).
    int64_t from = string::head_index(text);
    int64_t total = memory::buffer_of(text.w2)->length();
    if (!window || part <= 0 || index < from || int64_t(index) + part > total) return false;
    std::string piece;
    for (int32_t i = index; i < index + part; ++i)
        piece += utf8::of_char(string::char_at(text, uint32_t(i)));
    // length is the whole text after the insertion, and the area's limit is fitted to it before
    // the piece goes in.
    int32_t length = int32_t(total - from);
    if (type == FaceType::area) fit_area_length(window, size_t(length));
    if (!insert_edit_text(window, int32_t(index - from), piece, length)) return false;
    // The text bit is dropped only after the edit accepted the piece, so a refusal still leaves
    // the full text to be sent.
    set_pending_bits(face, pending_bits(face) & ~bit(f_text));
    if (type == FaceType::area) area_scroll_bars_inserted(window, face, index, index + part);
    return true;
}

} // namespace

// Dispatches a change announced inside one facet's series, given by word and action, at index with
// part items.
void OS_update_facet(const Cell& face, const Cell& word, const Cell& value, const Cell& action,
                     const Cell* new_value, int32_t index, int32_t part) {
    Rooted<Cell> kept(face), series(value);
    // Pane edits relink only the children in index..index+part, clipped to the block: index 2 and
    // part 3 in a block of 4 touch items 2 and 3.
    if (is_word(word, "pane") && cell::type_of(*series) == TYPE_BLOCK) {
        bool removing =
            is_word(action, "remove") || is_word(action, "take") || is_word(action, "clear");
        bool adding = is_word(action, "inserted") || is_word(action, "poke") ||
                      is_word(action, "put") || is_word(action, "moved") ||
                      is_word(action, "changed");
        // Other pane actions are ignored here.
        if (!removing && !adding) return;
        int32_t length = block::rs_length(*series);
        for (int32_t i = index; i < index + part && i < length; ++i) {
            Rooted<Cell> child(block::rs_head(*series)[i]);
            if (is_face(*child)) link_pane_face(*child, removing ? nullptr : &*kept);
        }
        // Removed children are not restacked; added or moved ones are brought up in pane order.
        if (adding) restack_pane(*series);
        return;
    }
    // When the item code handled a data change, the list stays equal to the data without a full
    // update.
    if (is_word(word, "data") && update_items(*kept, *series, action, new_value, index, part))
        return;
    // An insertion into a field's or area's text is applied once made;
    // its announcement finds nothing to show yet.
    if (is_word(word, "text") && is_edit_face(*kept) &&
        (is_word(action, "append") || is_word(action, "insert")))
        return;
    if (is_word(word, "text") && insert_text(*kept, *series, action, index, part)) {
        // Other facets changed meanwhile still go.
        if (pending_bits(*kept)) OS_update_view(*kept);
        return;
    }
    // Everything not handled above goes through a full update of the face's pending bits.
    OS_update_view(*kept);
}

} // namespace kiv::gui::faces
