#include "gui/backend/faces/face_items.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "gui/backend/control_messages.h"
#include "gui/backend/control_models.h"
#include "gui/backend/faces/face_controls.h"
#include "gui/backend/faces/face_slots.h"
#include "gui/backend/faces/face_window.h"
#include "gui/backend/messages.h"
#include "gui/backend/window_layer.h"
#include "runtime/roots.h"
#include "runtime/text_index.h"
#include "runtime/types.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv::gui::faces {

namespace {

// The texts of the item values of a data block (none for other values),
// with their positions in the block.
struct Items {
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
};

Items items_of(const Cell& data) {
    Items items;
    uint32_t type = cell::type_of(data);
    if (type != TYPE_BLOCK && type != TYPE_HASH) return items;
    for (int32_t i = 0; i < block::rs_length(data); ++i) {
        Cell value = block::rs_head(data)[i];
        if (!is_item(value)) continue;
        items.texts.push_back(url::utf8_text(value));
        items.positions.push_back(i);
    }
    return items;
}

// The width of the widest of the control's items from `first` to `last`
// (exclusive) in the face's font, measured from their values in `data` at
// the indexes the items keep.
double widest_item(const Cell& face, const Cell& data, HWnd window, size_t first, size_t last) {
    Rooted<Cell> f(face), d(data);
    double widest = 0;
    for (size_t i = first; i < last; ++i) {
        const ItemListModel* m = control_model<ItemListModel>(window);
        Cell value = block::rs_head(*d)[m->items[i].data];
        widest = std::max(widest, get_text_size(*f, value).width);
    }
    return widest;
}

// What the items of a list or combo box follow: the face's data block (its
// node and head) and the length that block has once every change announced
// so far is made. Each item keeps the index of its value in the block as
// its item data, so that a change announced at an index finds its items
// without reading the block. A change that does not fit the record brings
// the items to the block whole.
struct Follow {
    NodeId node;
    uint32_t head;
    int32_t length;
};
std::unordered_map<HWnd, Follow> follows;
// The table's size after its last pruning of windows gone.
size_t pruned_size = 0;

void record_follow(HWnd window, const Cell& data, const Items& items, bool combo) {
    const uint32_t set_data = combo ? uint32_t(CB_SETITEMDATA) : uint32_t(LB_SETITEMDATA);
    for (size_t i = 0; i < items.positions.size(); ++i)
        send_message(window, set_data, i, items.positions[i]);
    if (follows.size() >= 2 * pruned_size + 16) {
        std::erase_if(follows, [](const auto& entry) { return !is_window(entry.first); });
        pruned_size = follows.size();
    }
    uint32_t type = cell::type_of(data);
    if (type == TYPE_BLOCK || type == TYPE_HASH)
        follows[window] = {data.w2, data.w1, block::rs_length(data)};
    else
        follows.erase(window);
}

// The index of the first item whose value lies at `index` of the block or
// after it.
size_t first_item_from(const ItemListModel& m, int64_t index) {
    auto at = std::partition_point(m.items.begin(), m.items.end(),
                                   [&](const ListItem& item) { return item.data < index; });
    return size_t(at - m.items.begin());
}

// Moves the block indexes the items from `first` on keep by `by`.
void shift_items(HWnd window, bool combo, const ItemListModel& m, size_t first, int64_t by) {
    const uint32_t set_data = combo ? uint32_t(CB_SETITEMDATA) : uint32_t(LB_SETITEMDATA);
    for (size_t i = first; i < m.items.size(); ++i)
        send_message(window, set_data, i, m.items[i].data + by);
}

// The list's longest item in characters (kept in the extra slot) and its
// horizontal extent: over the items [first, last) inserted and what was
// there, or over every item when `all`.
void fit_list(HWnd window, const Cell& face, const Cell& data, size_t first, size_t last,
              bool all) {
    const ItemListModel* m = control_model<ItemListModel>(window);
    size_t longest = all ? 0 : size_t(std::max(get_window_long(window, slot_extra), 0));
    if (all) first = 0, last = m->items.size();
    for (size_t i = first; i < last; ++i)
        longest = std::max(longest, utf8::char_count(m->items[i].text));
    set_window_long(window, slot_extra, int32_t(longest));
    double widest = widest_item(face, data, window, first, last);
    if (!all)
        widest = std::max(widest, double(send_message(window, LB_GETHORIZONTALEXTENT, 0, 0)) - 4);
    send_message(window, LB_SETHORIZONTALEXTENT, uint64_t(std::max(0.0, widest) + 4), 0);
}

// A list's items changed in place as a change announced on its data says,
// when the items follow the data as recorded: values inserted (announced
// once made) become items at their place, values about to be removed lose
// theirs, an item string changed is shown again. A text list's longest
// item and extent grow with what is put in, measured alone; what goes
// leaves them, as a list box's extent stays until it is set again (the
// items brought to the data whole measure them all). False when the
// change is not one of these or does not fit the record.
bool follow_change(HWnd window, const Cell& face, bool combo, const Cell& series,
                   const Cell& action, int32_t index, int32_t part) {
    const ItemListModel* m = control_model<ItemListModel>(window);
    Rooted<Cell> data(facet(face, f_data));
    auto found = follows.find(window);
    bool sorted = get_style(window) & (combo ? uint32_t(CBS_SORT) : uint32_t(LBS_SORT));
    uint32_t type = cell::type_of(*data);
    if (!m || sorted || found == follows.end() || (type != TYPE_BLOCK && type != TYPE_HASH) ||
        found->second.node != data->w2 || found->second.head != data->w1 || part < 0)
        return false;
    Follow& follow = found->second;
    const uint32_t insert = combo ? uint32_t(CB_INSERTSTRING) : uint32_t(LB_INSERTSTRING);
    const uint32_t remove = combo ? uint32_t(CB_DELETESTRING) : uint32_t(LB_DELETESTRING);
    const uint32_t set_data = combo ? uint32_t(CB_SETITEMDATA) : uint32_t(LB_SETITEMDATA);
    int32_t length = block::rs_length(*data);
    // Puts the item of the value at `at` of the data in at item `i`.
    auto put_item = [&](size_t i, int64_t at) {
        std::string text = url::utf8_text(block::rs_head(*data)[at]);
        send_message(window, insert, i, reinterpret_cast<int64_t>(text.c_str()));
        send_message(window, set_data, i, at);
    };
    if (is_item(series) && series.w2 != data->w2) {
        // An item string changed: its index in the data was found for it
        // from the data's head.
        int64_t at = int64_t(index) - data->w1;
        if (at < 0 || at >= length || follow.length != length) return false;
        size_t i = first_item_from(*m, at);
        if (i == m->items.size() || m->items[i].data != at ||
            block::rs_head(*data)[at].w2 != series.w2)
            return false;
        send_message(window, remove, i, 0);
        put_item(i, at);
        if (!combo) fit_list(window, face, *data, i, i + 1, false);
        return true;
    }
    if (series.w2 != data->w2) return false;
    // The index counts from the series' position, the data's may lie
    // elsewhere.
    int64_t at = int64_t(series.w1) + index - data->w1;
    if (is_word(action, "appended") || is_word(action, "inserted")) {
        if (follow.length + int64_t(part) != length || at < 0 || at > follow.length) return false;
        size_t first = first_item_from(*m, at), i = first;
        shift_items(window, combo, *m, first, part);
        for (int64_t k = at; k < at + part; ++k)
            if (is_item(block::rs_head(*data)[k])) put_item(i++, k);
        follow.length = length;
        if (!combo) fit_list(window, face, *data, first, i, false);
        return true;
    }
    if (is_word(action, "remove") || is_word(action, "take") || is_word(action, "clear")) {
        if (follow.length != length || at < 0 || at + int64_t(part) > length) return false;
        // Announced before the removal: the values going are still there.
        size_t from = first_item_from(*m, at), to = first_item_from(*m, at + part);
        for (size_t i = from; i < to; ++i) send_message(window, remove, from, 0);
        shift_items(window, combo, *m, from, -int64_t(part));
        follow.length = length - part;
        return true;
    }
    return false;
}

// Brings the control's items to `items` by the fewest inserts and deletes
// the common head and tail allow (an append adds one item, not the whole
// list again): the index range [first, last) of `items` that was inserted.
// A sorted control places what it is given itself: it is filled afresh.
std::pair<size_t, size_t> set_items(HWnd window, bool combo, const Items& items, bool& removed) {
    const ItemListModel* m = control_model<ItemListModel>(window);
    const uint32_t reset = combo ? uint32_t(CB_RESETCONTENT) : uint32_t(LB_RESETCONTENT);
    const uint32_t insert = combo ? uint32_t(CB_INSERTSTRING) : uint32_t(LB_INSERTSTRING);
    const uint32_t remove = combo ? uint32_t(CB_DELETESTRING) : uint32_t(LB_DELETESTRING);
    const auto& want = items.texts;
    size_t head = 0, tail = 0, have = 0;
    bool sorted = get_style(window) & (combo ? uint32_t(CBS_SORT) : uint32_t(LBS_SORT));
    if (m && !sorted) {
        have = m->items.size();
        while (head < have && head < want.size() && m->items[head].text == want[head]) ++head;
        while (tail < have - head && tail < want.size() - head &&
               m->items[have - 1 - tail].text == want[want.size() - 1 - tail])
            ++tail;
    } else {
        send_message(window, reset, 0, 0);
    }
    removed = have - head - tail > 0;
    for (size_t i = head; i < have - tail; ++i) send_message(window, remove, head, 0);
    for (size_t i = head; i < want.size() - tail; ++i)
        send_message(window, insert, sorted ? uint64_t(-1) : i,
                     reinterpret_cast<int64_t>(want[i].c_str()));
    return {head, want.size() - tail};
}

int32_t selected_index(const Cell& face) {
    Cell selected = facet(face, f_selected);
    if (cell::type_of(selected) != TYPE_INTEGER) return -2;
    return std::max(integer::get(selected) - 1, -1);
}

void show_page(const Cell& page, bool show) {
    HWnd window = face_window(page);
    if (!window) return;
    logic::make_at(facet(page, f_visible), show);
    show_window(window, show ? SW_SHOW : SW_HIDE);
    if (show) bring_window_to_top(window);
}

Cell pane_face(const Cell& face, int32_t index) {
    Cell pane = facet(face, f_pane);
    if (cell::type_of(pane) != TYPE_BLOCK || index < 0 || index >= block::rs_length(pane))
        return Cell{TYPE_NONE, 0, 0, 0};
    return block::rs_head(pane)[index];
}

} // namespace

bool is_item(const Cell& value) {
    return is_text_type(cell::type_of(value));
}

namespace {

// The control's items brought to the data whole, by the fewest inserts
// and deletes, and recorded as following it: the range of the items
// inserted, and whether any went.
std::pair<size_t, size_t> sync_items(HWnd window, const Cell& data, bool combo, bool& removed) {
    Items items = items_of(data);
    auto range = set_items(window, combo, items, removed);
    record_follow(window, data, items, combo);
    return range;
}

void select_list_item(HWnd window, const Cell& face) {
    int32_t index = selected_index(face);
    if (index == -2)
        integer::make_at(facet(face, f_selected), -1);
    else
        send_message(window, LB_SETCURSEL, uint64_t(int64_t(index)), 0);
}

} // namespace

void init_text_list(HWnd window, const Cell& face) {
    Rooted<Cell> data(facet(face, f_data));
    bool removed = false;
    auto [first, last] = sync_items(window, *data, false, removed);
    // Only the items inserted are measured, unless some went.
    fit_list(window, face, *data, first, last, removed);
    select_list_item(window, face);
}

namespace {

// A combo box's text, or its selected item.
void show_combo_choice(HWnd window, const Cell& face, FaceType type) {
    bool has_text = cell::type_of(facet(face, f_text)) == TYPE_STRING;
    if (!has_text || type == FaceType::drop_list) {
        int32_t index = selected_index(face);
        if (index != -2) send_message(window, CB_SETCURSEL, uint64_t(int64_t(index)), 0);
        return;
    }
    std::string text = url::utf8_text(facet(face, f_text));
    send_message(window, WM_SETTEXT, 0, reinterpret_cast<int64_t>(text.c_str()));
}

} // namespace

void init_combo(HWnd window, const Cell& face, FaceType type) {
    Rooted<Cell> data(facet(face, f_data));
    if (cell::type_of(*data) == TYPE_BLOCK || cell::type_of(*data) == TYPE_HASH) {
        bool removed = false;
        sync_items(window, *data, true, removed);
    }
    show_combo_choice(window, face, type);
}

void select_item(HWnd window, const Cell& face, FaceType type) {
    int32_t index = selected_index(face);
    if (index == -2) return;
    send_message(window, type == FaceType::text_list ? LB_SETCURSEL : CB_SETCURSEL,
                 uint64_t(int64_t(index)), 0);
}

void set_tabs(HWnd window, const Cell& face) {
    send_message(window, TCM_DELETEALLITEMS, 0, 0);
    Cell data = facet(face, f_data);
    int32_t count = 0;
    if (cell::type_of(data) == TYPE_BLOCK)
        for (int32_t i = 0; i < block::rs_length(data); ++i) {
            Cell value = block::rs_head(data)[i];
            if (cell::type_of(value) != TYPE_STRING) continue;
            std::string text = url::utf8_text(value);
            TabItem tab{TCIF_TEXT, text.c_str()};
            send_message(window, TCM_INSERTITEM, uint64_t(count++),
                         reinterpret_cast<int64_t>(&tab));
        }
    Cell selected = facet(face, f_selected);
    if (cell::type_of(selected) == TYPE_INTEGER && count > 0) {
        int32_t index = std::clamp(integer::get(selected), 1, count);
        integer::make_at(facet(face, f_selected), index);
        send_message(window, TCM_SETCURSEL, uint64_t(index - 1), 0);
    } else {
        integer::make_at(facet(face, f_selected), 1);
    }
}

void select_tab(HWnd window, const Cell& face) {
    int32_t index = selected_index(face);
    if (index < 0) return;
    int32_t previous = int32_t(send_message(window, TCM_GETCURSEL, 0, 0));
    send_message(window, TCM_SETCURSEL, uint64_t(index), 0);
    Rooted<Cell> kept(face);
    show_page(pane_face(*kept, index), true);
    if (previous >= 0 && previous != index) show_page(pane_face(*kept, previous), false);
}

void show_tab_page(const Cell& face, int32_t index) {
    Rooted<Cell> kept(face);
    int32_t previous = selected_index(*kept);
    show_page(pane_face(*kept, index), true);
    if (previous >= 0 && previous != index) show_page(pane_face(*kept, previous), false);
}

void show_selected_page(const Cell& face) {
    int32_t index = selected_index(face);
    if (index >= 0) show_page(pane_face(face, index), true);
}

void get_text_alt(HWnd window, const Cell& face, int32_t index) {
    std::string text;
    if (index < 0) {
        text = get_window_text(window);
    } else {
        int64_t length = send_message(window, CB_GETLBTEXTLEN, uint64_t(index), 0);
        if (length < 0) return;
        text.resize(size_t(length) + 1);
        send_message(window, CB_GETLBTEXT, uint64_t(index), reinterpret_cast<int64_t>(text.data()));
        text.resize(size_t(length));
    }
    Rooted<Cell> kept(face), value;
    string::load_at(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), *value,
                    string::Encoding::utf8);
    facet(*kept, f_text) = *value;
}

bool update_items(const Cell& face, const Cell& series, const Cell& action, const Cell*,
                  int32_t index, int32_t part) {
    HWnd window = face_window(face);
    FaceType type = face_type(face);
    switch (type) {
    case FaceType::text_list:
        if (follow_change(window, face, false, series, action, index, part))
            select_list_item(window, face);
        else
            init_text_list(window, face);
        return true;
    case FaceType::drop_down:
    case FaceType::drop_list:
        if (part == 0) return true;
        if (follow_change(window, face, true, series, action, index, part))
            show_combo_choice(window, face, type);
        else
            init_combo(window, face, type);
        return true;
    case FaceType::tab_panel: set_tabs(window, face); return true;
    default: return false;
    }
}

} // namespace kiv::gui::faces
