#include "gui/backend/faces/face_items.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/ownership.h"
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

// The control that shows a face's items and the messages that keep them:
// a list box's, a combo box's or a tab control's. Each item keeps the
// index of its value in the face's data: a list item as its item data, a
// tab as its value.
class ItemControl {
  public:
    enum class Kind { list, combo, tabs };
    ItemControl(HWnd window, Kind kind) : window_(window), kind_(kind) {}
    HWnd window() const { return window_; }
    Kind kind() const { return kind_; }
    // Tabs are made of the data's strings alone.
    bool takes(const Cell& value) const {
        return kind_ == Kind::tabs ? cell::type_of(value) == TYPE_STRING : is_item(value);
    }
    // A sorted list places the items it is given itself.
    bool sorted() const {
        uint32_t style = get_style(window_);
        return kind_ == Kind::list ? (style & LBS_SORT) != 0
                                   : kind_ == Kind::combo && (style & CBS_SORT) != 0;
    }
    size_t count() const {
        return size_t(std::max<int64_t>(
            send_message(window_, pick(TCM_GETITEMCOUNT, CB_GETCOUNT, LB_GETCOUNT), 0, 0), 0));
    }
    int64_t index_of(size_t i) const {
        if (kind_ != Kind::tabs)
            return send_message(window_, pick(0, CB_GETITEMDATA, LB_GETITEMDATA), i, 0);
        TabItem tab{TCIF_PARAM};
        send_message(window_, TCM_GETITEM, i, reinterpret_cast<int64_t>(&tab));
        return tab.param;
    }
    void set_index(size_t i, int64_t at) const {
        if (kind_ != Kind::tabs) {
            send_message(window_, pick(0, CB_SETITEMDATA, LB_SETITEMDATA), i, at);
            return;
        }
        TabItem tab{TCIF_PARAM};
        tab.param = at;
        send_message(window_, TCM_SETITEM, i, reinterpret_cast<int64_t>(&tab));
    }
    // Puts in at item `i` the item of a value's text, found at `at` in
    // the data.
    void insert(size_t i, const std::string& text, int64_t at) const {
        if (kind_ != Kind::tabs) {
            send_message(window_, pick(0, CB_INSERTSTRING, LB_INSERTSTRING), i,
                         reinterpret_cast<int64_t>(text.c_str()));
            set_index(i, at);
            return;
        }
        TabItem tab{TCIF_TEXT | TCIF_PARAM, text.c_str()};
        tab.param = at;
        send_message(window_, TCM_INSERTITEM, i, reinterpret_cast<int64_t>(&tab));
    }
    void remove(size_t i) const {
        send_message(window_, pick(TCM_DELETEITEM, CB_DELETESTRING, LB_DELETESTRING), i, 0);
    }

  private:
    uint32_t pick(uint32_t tabs, uint32_t combo, uint32_t list) const {
        return kind_ == Kind::tabs ? tabs : kind_ == Kind::combo ? combo : list;
    }
    HWnd window_;
    Kind kind_;
};

// The texts of the values of a data block its control takes as items (none
// for other values), with their positions in the block.
struct Items {
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
};

Items items_of(const Cell& data, const ItemControl& control) {
    Items items;
    uint32_t type = cell::type_of(data);
    if (type != TYPE_BLOCK && type != TYPE_HASH) return items;
    for (int32_t i = 0; i < block::rs_length(data); ++i) {
        Cell value = block::rs_head(data)[i];
        if (!control.takes(value)) continue;
        items.texts.push_back(url::utf8_text(value));
        items.positions.push_back(i);
    }
    return items;
}

// The width of the widest of a list's items from `first` to `last`
// (exclusive) in the face's font, measured from their values in `data` at
// the indexes the items keep.
double widest_item(const Cell& face, const Cell& data, const ItemControl& list, size_t first,
                   size_t last) {
    Rooted<Cell> f(face), d(data);
    double widest = 0;
    for (size_t i = first; i < last; ++i)
        widest = std::max(widest, get_text_size(*f, block::rs_head(*d)[list.index_of(i)]).width);
    return widest;
}

// What the items of a control follow: the face's data block (its node and
// head) and the length that block has once every change announced so far
// is made. A change announced at an index finds its items through the
// indexes they keep, without reading the block; a change that does not
// fit the record brings the items to the block whole.
struct Follow {
    NodeId node;
    uint32_t head;
    int32_t length;
};
std::unordered_map<HWnd, Follow> follows;
// The table's size after its last pruning of windows gone.
size_t pruned_size = 0;

// Records the control's items as following `data` as it is now, each
// item already keeping its value's index.
void record_follow(const ItemControl& control, const Cell& data) {
    if (follows.size() >= 2 * pruned_size + 16) {
        std::erase_if(follows, [](const auto& entry) { return !is_window(entry.first); });
        pruned_size = follows.size();
    }
    uint32_t type = cell::type_of(data);
    if (type == TYPE_BLOCK || type == TYPE_HASH)
        follows[control.window()] = {data.w2, data.w1, block::rs_length(data)};
    else
        follows.erase(control.window());
}

// The index of the first item whose value lies at `index` of the block or
// after it.
size_t first_item_from(const ItemControl& control, int64_t index) {
    size_t low = 0, high = control.count();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (control.index_of(middle) < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Moves the block indexes the items from `first` on keep by `by`.
void shift_items(const ItemControl& control, size_t first, int64_t by) {
    for (size_t i = first, n = control.count(); i < n; ++i)
        control.set_index(i, control.index_of(i) + by);
}

// The list's longest item in characters (kept in the extra slot) and its
// horizontal extent: over the items [first, last) inserted and what was
// there, or over every item when `all`.
void fit_list(const ItemControl& list, const Cell& face, const Cell& data, size_t first,
              size_t last, bool all) {
    HWnd window = list.window();
    const ItemListModel* m = control_model<ItemListModel>(window);
    size_t longest = all ? 0 : size_t(std::max(get_window_long(window, slot_extra), 0));
    if (all) first = 0, last = m->items.size();
    for (size_t i = first; i < last; ++i)
        longest = std::max(longest, utf8::char_count(m->items[i].text));
    set_window_long(window, slot_extra, int32_t(longest));
    double widest = widest_item(face, data, list, first, last);
    if (!all)
        widest = std::max(widest, double(send_message(window, LB_GETHORIZONTALEXTENT, 0, 0)) - 4);
    send_message(window, LB_SETHORIZONTALEXTENT, uint64_t(std::max(0.0, widest) + 4), 0);
}

// A control's items changed in place as a change announced on its data
// says, when the items follow the data as recorded: values inserted
// become items at their place once the insertion is made, values about to
// be removed lose theirs, an item string changed is shown again. A text
// list's longest item and extent grow with what is put in, measured alone;
// what goes leaves them, as a list box's extent stays until it is set
// again (the items brought to the data whole measure them all). False when
// the change is not one of these or does not fit the record.
bool follow_change(const ItemControl& control, const Cell& face, const Cell& series,
                   const Cell& action, int32_t index, int32_t part) {
    Rooted<Cell> data(facet(face, f_data));
    auto found = follows.find(control.window());
    uint32_t type = cell::type_of(*data);
    if (control.sorted() || found == follows.end() || (type != TYPE_BLOCK && type != TYPE_HASH) ||
        found->second.node != data->w2 || found->second.head != data->w1 || part < 0)
        return false;
    Follow& follow = found->second;
    bool list = control.kind() == ItemControl::Kind::list;
    int32_t length = block::rs_length(*data);
    if (control.takes(series) && series.w2 != data->w2) {
        // An item string changed: its index in the data was found for it
        // from the data's head.
        int64_t at = int64_t(index) - data->w1;
        if (at < 0 || at >= length || follow.length != length) return false;
        size_t i = first_item_from(control, at);
        if (i == control.count() || control.index_of(i) != at ||
            block::rs_head(*data)[at].w2 != series.w2)
            return false;
        control.remove(i);
        control.insert(i, url::utf8_text(block::rs_head(*data)[at]), at);
        if (list) fit_list(control, face, *data, i, i + 1, false);
        return true;
    }
    if (series.w2 != data->w2) return false;
    // The index counts from the series' position, the data's may lie
    // elsewhere.
    int64_t at = int64_t(series.w1) + index - data->w1;
    // Values about to go in are taken when their insertion is done.
    if (is_word(action, "append") || is_word(action, "insert")) return follow.length == length;
    if (is_word(action, "appended") || is_word(action, "inserted")) {
        if (follow.length + int64_t(part) != length || at < 0 || at > follow.length) return false;
        size_t first = first_item_from(control, at), i = first;
        shift_items(control, first, part);
        for (int64_t k = at; k < at + part; ++k)
            if (control.takes(block::rs_head(*data)[k]))
                control.insert(i++, url::utf8_text(block::rs_head(*data)[k]), k);
        follow.length = length;
        if (list) fit_list(control, face, *data, first, i, false);
        return true;
    }
    if (is_word(action, "remove") || is_word(action, "take") || is_word(action, "clear")) {
        if (follow.length != length || at < 0 || at + int64_t(part) > length) return false;
        // Announced before the removal: the values going are still there.
        size_t from = first_item_from(control, at), to = first_item_from(control, at + part);
        for (size_t i = from; i < to; ++i) control.remove(from);
        shift_items(control, from, -int64_t(part));
        follow.length = length - part;
        return true;
    }
    return false;
}

// Brings the control's items to `items` by the fewest inserts and deletes
// the common head and tail allow (an append adds one item, not the whole
// list again): the index range [first, last) of `items` that was inserted.
// A sorted control places what it is given itself: it is filled afresh.
std::pair<size_t, size_t> set_items(const ItemControl& control, const Items& items, bool& removed) {
    HWnd window = control.window();
    bool combo = control.kind() == ItemControl::Kind::combo;
    const ItemListModel* m = control_model<ItemListModel>(window);
    const uint32_t reset = combo ? uint32_t(CB_RESETCONTENT) : uint32_t(LB_RESETCONTENT);
    const uint32_t insert = combo ? uint32_t(CB_INSERTSTRING) : uint32_t(LB_INSERTSTRING);
    const uint32_t remove = combo ? uint32_t(CB_DELETESTRING) : uint32_t(LB_DELETESTRING);
    const auto& want = items.texts;
    size_t head = 0, tail = 0, have = 0;
    bool sorted = control.sorted();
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

// A list's or combo box's items brought to the data whole, by the fewest
// inserts and deletes, and recorded as following it: the range of the
// items inserted, and whether any went.
std::pair<size_t, size_t> sync_items(const ItemControl& control, const Cell& data, bool& removed) {
    Items items = items_of(data, control);
    auto range = set_items(control, items, removed);
    for (size_t i = 0; i < items.positions.size(); ++i) control.set_index(i, items.positions[i]);
    record_follow(control, data);
    return range;
}

// The list's selected item chosen; a selected facet that is no integer
// becomes -1.
void select_list_item(HWnd window, const Cell& face) {
    if (selected_index(face) == -2)
        integer::make_at(facet(face, f_selected), -1);
    else
        select_item(window, face, FaceType::text_list);
}

} // namespace

void init_text_list(HWnd window, const Cell& face) {
    ItemControl list{window, ItemControl::Kind::list};
    Rooted<Cell> data(facet(face, f_data));
    bool removed = false;
    auto [first, last] = sync_items(list, *data, removed);
    // Only the items inserted are measured, unless some went.
    fit_list(list, face, *data, first, last, removed);
    select_list_item(window, face);
}

namespace {

// A combo box's text, or its selected item.
void show_combo_choice(HWnd window, const Cell& face, FaceType type) {
    bool has_text = cell::type_of(facet(face, f_text)) == TYPE_STRING;
    if (!has_text || type == FaceType::drop_list) {
        select_item(window, face, type);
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
        sync_items({window, ItemControl::Kind::combo}, *data, removed);
    } else {
        // The items stay as they were, following no data.
        follows.erase(window);
    }
    show_combo_choice(window, face, type);
}

void select_item(HWnd window, const Cell& face, FaceType type) {
    int32_t index = selected_index(face);
    if (index == -2) return;
    send_message(window, type == FaceType::text_list ? LB_SETCURSEL : CB_SETCURSEL,
                 uint64_t(int64_t(index)), 0);
}

namespace {

// The tab of the selected facet chosen, the facet brought within the
// tabs (the first tab when it is no integer).
void select_current_tab(HWnd window, const Cell& face) {
    int32_t count = int32_t(send_message(window, TCM_GETITEMCOUNT, 0, 0));
    Cell selected = facet(face, f_selected);
    if (cell::type_of(selected) == TYPE_INTEGER && count > 0) {
        int32_t index = std::clamp(integer::get(selected), 1, count);
        integer::make_at(facet(face, f_selected), index);
        send_message(window, TCM_SETCURSEL, uint64_t(index - 1), 0);
    } else {
        integer::make_at(facet(face, f_selected), 1);
    }
}

} // namespace

void set_tabs(HWnd window, const Cell& face) {
    ItemControl tabs{window, ItemControl::Kind::tabs};
    send_message(window, TCM_DELETEALLITEMS, 0, 0);
    Rooted<Cell> data(facet(face, f_data));
    Items items;
    if (cell::type_of(*data) == TYPE_BLOCK) items = items_of(*data, tabs);
    for (size_t i = 0; i < items.positions.size(); ++i)
        tabs.insert(i, items.texts[i], items.positions[i]);
    record_follow(tabs, *data);
    select_current_tab(window, face);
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
    // The new text is the face's as one set by code is: changes made in it
    // in place reach the control, and the old one reports to it no more.
    ownership::unbind(facet(*kept, f_text));
    facet(*kept, f_text) = *value;
    ownership::set(*value, *kept, facet_word(*kept, f_text));
}

bool update_items(const Cell& face, const Cell& series, const Cell& action, const Cell*,
                  int32_t index, int32_t part) {
    HWnd window = face_window(face);
    FaceType type = face_type(face);
    switch (type) {
    case FaceType::text_list:
        if (follow_change({window, ItemControl::Kind::list}, face, series, action, index, part))
            select_list_item(window, face);
        else
            init_text_list(window, face);
        return true;
    case FaceType::drop_down:
    case FaceType::drop_list:
        if (part == 0) return true;
        if (follow_change({window, ItemControl::Kind::combo}, face, series, action, index, part))
            show_combo_choice(window, face, type);
        else
            init_combo(window, face, type);
        return true;
    case FaceType::tab_panel:
        if (follow_change({window, ItemControl::Kind::tabs}, face, series, action, index, part))
            select_current_tab(window, face);
        else
            set_tabs(window, face);
        return true;
    default: return false;
    }
}

} // namespace kiv::gui::faces
