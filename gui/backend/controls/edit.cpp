// EDIT: single- and multi-line text with a selection counted in characters
// of the LF text, typing, pasting, caret keys, a text limit on what the
// user puts in, a hint, tab stops, and the EN_* notifications.
#include "gui/backend/controls/control_state.h"
#include "gui/backend/message_loop.h"
#include "runtime/text_index.h"

#include <algorithm>
#include <cctype>

namespace kiv::gui {

using namespace controls;

namespace controls {

namespace {

// Orders the ends so start <= end: (5, 2) becomes (2, 5), losing which end held the caret.
Selection normalised(Selection s) {
    return {std::min(s.start, s.end), std::max(s.start, s.end)};
}

int32_t char_length(const std::string& text) {
    return int32_t(utf8::char_count(text));
}

// Replaces the selected characters of `text` with `insert`; the caret
// goes after it.
void replace(std::string& text, Selection& sel, const std::string& insert) {
    sel = normalised(sel);
    // Character indexes become byte offsets before the byte-wise replace.
    size_t from = utf8::byte_offset(text, size_t(sel.start));
    size_t to = utf8::byte_offset(text, size_t(sel.end));
    text.replace(from, to - from, insert);
    // The caret is counted in characters: replacing 2..5 with a two-byte character leaves the
    // caret at 3.
    sel.start = sel.end = sel.start + char_length(insert);
}

// Only ES_NUMBER restricts input, and then to ASCII digits.
bool is_edit_style_allowed(uint32_t style, uint32_t c) {
    if (style & ES_NUMBER) return c >= '0' && c <= '9';
    return true;
}

// Only ASCII changes case, and ES_UPPERCASE wins when both case styles are set.
uint32_t cased(uint32_t style, uint32_t c) {
    if (c >= 0x80) return c;
    if (style & ES_UPPERCASE) return uint32_t(std::toupper(int(c)));
    if (style & ES_LOWERCASE) return uint32_t(std::tolower(int(c)));
    return c;
}

// Where a caret key takes the caret (-1: not a caret key).
int32_t caret_target(uint32_t vk, const std::string& text, int32_t caret) {
    int32_t length = char_length(text);
    switch (vk) {
    // Left at 0 and Right at the end stay put. Home and End go to the ends of the whole text, not
    // of the line.
    case VK_LEFT: return std::max(0, caret - 1);
    case VK_RIGHT: return std::min(length, caret + 1);
    case VK_HOME: return 0;
    case VK_END: return length;
    default: return -1;
    }
}

// True for a UTF-8 continuation byte (top bits 10); an index past the end is false.
bool continues_char(std::string_view text, size_t at) {
    return at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80;
}

// An edit turns `before` into `after` by keeping `head` bytes at the start
// and `tail` bytes at the end (whole characters) and putting new ones
// between them.
struct Splice {
    size_t head, tail;
};

// The longest common byte prefix, backed off to a character boundary in both strings. Then the
// longest common suffix within what the shorter string has left, backed off to start on a
// character boundary of `after`. For "abcd" becoming "abXcd", head is 2 and tail is 2.
Splice splice_of(std::string_view before, std::string_view after) {
    size_t shorter = std::min(before.size(), after.size());
    size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    while (continues_char(before, head) || continues_char(after, head)) --head;
    size_t tail = 0;
    // The bound keeps prefix and suffix from overlapping inside the shorter string.
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    while (tail > 0 && continues_char(after, after.size() - tail)) --tail;
    return {head, tail};
}

} // namespace

// Passes an edit unchanged when the result is within the limit or is no longer than before, so
// text already over the limit can still shrink. Otherwise it keeps only as many new characters as
// the limit leaves room for, with the caret after them. Example: limit 5, "abc" becomes "abcxyz";
// head 3, tail 0, removed 0, kept 3, room 2, so the text is "abcxy" with the caret at 5.
bool fit_to_limit(std::string_view before, std::string& after, Selection& sel, uint32_t limit) {
    size_t length = utf8::char_count(after), was = utf8::char_count(before);
    if (length <= limit || length <= was) return true;
    Splice s = splice_of(before, after);
    std::string_view put = std::string_view(after).substr(s.head, after.size() - s.tail - s.head);
    size_t removed = utf8::char_count(before.substr(s.head, before.size() - s.tail - s.head));
    size_t kept = was - removed;
    // When the kept characters already reach the limit, room is 0 rather than wrapping round.
    size_t room = limit > kept ? limit - kept : 0;
    std::string_view fits = put.substr(0, utf8::byte_offset(put, room));
    // False only when the edit would neither add nor remove anything.
    if (fits.empty() && removed == 0) return false;
    std::string text(before.substr(0, s.head));
    text += fits;
    text += before.substr(before.size() - s.tail);
    int32_t caret = int32_t(utf8::char_count(before.substr(0, s.head)) + utf8::char_count(fits));
    after = std::move(text);
    sel = {caret, caret};
    return true;
}

// Applies one typed character to `text` and `sel`, answering whether the text changed. 8
// (Backspace) deletes the selection or the character before the caret. 13 inserts LF only in a
// multi-line edit. Other control characters, DEL and what ES_NUMBER refuses are dropped. A
// read-only edit refuses everything.
bool typed_text(uint32_t style, std::string& text, Selection& sel, uint32_t c) {
    if (style & ES_READONLY) return false;
    if (c == 8) {
        sel = normalised(sel);
        if (sel.start == sel.end) {
            if (sel.start == 0) return false;
            sel.start -= 1;
        }
        replace(text, sel, "");
        return true;
    }
    if (c == 13 && (style & ES_MULTILINE)) {
        replace(text, sel, "\n");
        return true;
    }
    if (c < 0x20 || c == 0x7F || !is_edit_style_allowed(style, c)) return false;
    replace(text, sel, utf8::of_char(cased(style, c)));
    return true;
}

// Delete removes the selection or the character after the caret, and sets `edited`. Caret keys
// move from sel.end; Shift keeps sel.start as the other end. Answers false for other keys, or for
// Delete at the end with nothing selected.
bool key_in_text(uint32_t vk, bool shift, std::string& text, Selection& sel, bool& edited) {
    edited = false;
    if (vk == VK_DELETE) {
        sel = normalised(sel);
        if (sel.start == sel.end) {
            if (sel.end >= char_length(text)) return false;
            sel.end += 1;
        }
        replace(text, sel, "");
        edited = true;
        return true;
    }
    int32_t target = caret_target(vk, text, sel.end);
    if (target < 0) return false;
    sel = {shift ? sel.start : target, target};
    return true;
}

// An index below 0 or past the end becomes the end: (-1, 3) on "hello" gives (5, 3). The result is
// not normalised.
Selection clamped_selection(const std::string& text, int64_t start, int64_t end) {
    int32_t length = char_length(text);
    auto clamp = [&](int64_t i) { return i < 0 || i > length ? length : int32_t(i); };
    return {clamp(start), clamp(end)};
}

// Joins UTF-16 halves that arrive as separate WM_CHARs. A high half is stored and answers 0, so
// nothing is typed yet; the low half then yields the code point, e.g. 0xD83D then 0xDE00 gives
// 0x1F600. A low half with no stored high answers 0. Any other character clears the stored half.
uint32_t join_surrogates(uint32_t& high, uint32_t c) {
    if (c >= 0xD800 && c <= 0xDBFF) {
        high = c;
        return 0;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!high) return 0;
        c = (((high & 0x3FF) << 10) | (c & 0x3FF)) + 0x10000;
    }
    high = 0;
    return c;
}

} // namespace controls

namespace {

// Stores the normalised selection and tells the mirror only when it differs.
void set_selection(HWnd w, EditModel& m, Selection sel) {
    Selection wanted = normalised(sel);
    if (wanted == m.selection) return;
    m.selection = wanted;
    control_changed(w, ControlChange::selection);
}

// Writes start and end through the optional uint32_t pointers in wParam and lParam, and answers
// both packed by make_long.
int64_t get_selection(const EditModel& m, uint64_t wparam, int64_t lparam) {
    if (wparam) *reinterpret_cast<uint32_t*>(wparam) = uint32_t(m.selection.start);
    if (lparam) *reinterpret_cast<uint32_t*>(lparam) = uint32_t(m.selection.end);
    return make_long(m.selection.start, m.selection.end);
}

// Ctrl+V and Shift+Insert paste, as WM_PASTE sent to the control itself.
bool is_paste_key(uint32_t message, uint64_t wparam) {
    // 22 is the character Ctrl+V produces. Shift+Insert counts only while Ctrl is up.
    if (message == WM_CHAR) return wparam == 22;
    return message == WM_KEYDOWN && wparam == VK_INSERT && get_key_state(VK_SHIFT) < 0 &&
           get_key_state(VK_CONTROL) >= 0;
}

// The clipboard's text put in place of the selection, as the user's edit
// (a single line stops at the first line break).
void paste(HWnd w, const EditModel& m) {
    uint32_t style = get_style(w);
    ClipData clip;
    if ((style & ES_READONLY) || !layer_running() || !backend().clipboard_read(clip) ||
        clip.kind != ClipData::Kind::text)
        return;
    std::string put = clip.text;
    // A single line keeps text up to the first CR or LF; with neither, npos keeps it all.
    if (!(style & ES_MULTILINE)) put = put.substr(0, put.find_first_of("\r\n"));
    std::string text = get_window_text(w);
    Selection sel = m.selection;
    replace(text, sel, put);
    // Going through user_edit applies the limit, the modified flag and EN_CHANGE just as typing
    // does.
    user_edit(w, text, sel);
}

// A click only takes the focus. In a single-line edit, character 1 (Ctrl+A) selects everything. A
// key that changed the text goes to user_edit; one that only moved the caret goes to
// user_select_text.
int64_t edit_input(HWnd w, EditModel& m, uint32_t message, uint64_t wparam) {
    uint32_t style = get_style(w);
    std::string text = get_window_text(w);
    Selection sel = m.selection;
    if (message == WM_LBUTTONDOWN) {
        take_focus(w);
        return 0;
    }
    if (message == WM_CHAR) {
        // 0 means the character waits for its second UTF-16 half.
        uint32_t c = join_surrogates(m.high_surrogate, uint32_t(wparam));
        if (c == 1 && !(style & ES_MULTILINE)) {
            user_select_text(w, {0, char_length(text)});
            return 0;
        }
        if (c && typed_text(style, text, sel, c)) user_edit(w, text, sel);
        return 0;
    }
    bool shift = get_key_state(VK_SHIFT) < 0;
    bool edited = false;
    if (message == WM_KEYDOWN && key_in_text(uint32_t(wparam), shift, text, sel, edited)) {
        // key_in_text deletes even in a read-only edit, so read-only is checked here. A refused
        // Delete also leaves the selection untouched.
        if (edited && !(style & ES_READONLY))
            user_edit(w, text, sel);
        else if (!edited)
            user_select_text(w, sel);
    }
    return 0;
}

} // namespace

namespace controls {

int64_t edit_proc(HWnd w, uint32_t message, uint64_t wparam, int64_t lparam) {
    EditModel* m = proc_model<EditModel>(w, message);
    // A window with no edit model gets only default handling.
    if (!m) return def_window_proc(w, message, wparam, lparam);
    bool multiline = get_style(w) & ES_MULTILINE;
    switch (message) {
    case EM_SETSEL:
        // A wParam of -1 (as 32 bits) collapses the selection to a caret at its end. Other values
        // are clamped, so any negative or too-large index means the end of the text.
        if (int64_t(int32_t(wparam)) == -1)
            set_selection(w, *m, {m->selection.end, m->selection.end});
        else
            set_selection(w, *m,
                          clamped_selection(get_window_text(w), int32_t(wparam), int32_t(lparam)));
        return 0;
    case EM_GETSEL: return get_selection(*m, wparam, lparam);
    case EM_GETMODIFY: return m->modified;
    case EM_SETMODIFY: m->modified = wparam != 0; return 0;
    case EM_GETLINECOUNT: {
        std::string text = get_window_text(w);
        // Counts LF plus one, so empty multi-line text has 1 line; a single-line edit always
        // answers 1.
        return multiline ? 1 + std::count(text.begin(), text.end(), '\n') : 1;
    }
    case EM_SETLIMITTEXT:
        // A wParam of 0 asks for the largest limit: 0xFFFFFFFF multi-line, 0x7FFFFFFE single-line.
        // The limit bounds only user edits (through user_edit), not WM_SETTEXT.
        m->limit = wparam ? uint32_t(wparam) : multiline ? 0xFFFFFFFF : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT: return int64_t(m->limit);
    case EM_SETCUEBANNER:
        m->cue = text_param(lparam);
        control_changed(w, ControlChange::look);
        return 1;
    case EM_GETCUEBANNER:
        // lParam is the buffer size in bytes, zero included. The hint is cut to lParam - 1 bytes
        // so the zero copy_out writes still fits.
        if (!wparam || lparam <= 0) return 0;
        copy_out(m->cue.substr(0, size_t(lparam - 1)), int64_t(wparam));
        return 1;
    case EM_SETTABSTOPS: {
        const int32_t* stops = reinterpret_cast<const int32_t*>(lparam);
        // wParam counts the int32_t stops at lParam; a null lParam clears them.
        m->tab_stops.assign(stops, stops ? stops + wparam : stops);
        control_changed(w, ControlChange::look);
        return 1;
    }
    case EM_SETPASSWORDCHAR:
        m->password_char = uint32_t(wparam);
        control_changed(w, ControlChange::look);
        return 1;
    case EM_GETPASSWORDCHAR: return m->password_char;
    case EM_SETREADONLY:
        // typed_text, paste and edit_input read the style afresh each time, so the change takes
        // effect at once.
        set_style(w, wparam ? get_style(w) | ES_READONLY : get_style(w) & ~uint32_t(ES_READONLY));
        control_changed(w, ControlChange::look);
        return 1;
    case WM_SETTEXT: {
        int64_t result = control_default(w, message, wparam, lparam, {});
        // The model is looked up again after the default handling has told the backend; if the
        // window has lost it, only the result is returned.
        m = control_model<EditModel>(w);
        if (!m) return result;
        // Text set by code resets the selection to the start and clears the modified flag.
        m->length = lparam ? char_length(reinterpret_cast<const char*>(lparam)) : 0;
        m->selection = {0, 0};
        m->modified = false;
        control_changed(w, ControlChange::selection);
        // A single-line edit tells its parent of every change of text.
        if (!multiline) notify_command(w, EN_CHANGE);
        return result;
    }
    case WM_PASTE: paste(w, *m); return 0;
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN: {
        // Paste keys become a WM_PASTE sent to the control itself, so every paste goes through
        // that one case; a disabled control does not paste.
        if (is_paste_key(message, wparam) && is_enabled(w)) {
            send_message(w, WM_PASTE, 0, 0);
            return 0;
        }
        if (input_elsewhere(w, message, wparam, lparam)) return 0;
        return edit_input(w, *m, message, wparam);
    }
    default:
        // EN_SETFOCUS and EN_KILLFOCUS are positive, so focus changes reach the parent as
        // WM_COMMAND.
        return control_default(w, message, wparam, lparam,
                               {int32_t(EN_SETFOCUS), int32_t(EN_KILLFOCUS)});
    }
}

} // namespace controls

// A combo box keeps its edit's selection in its ItemListModel. Any other window answers {0, 0}.
Selection edit_selection(HWnd edit) {
    if (EditModel* m = control_model<EditModel>(edit)) return m->selection;
    if (ItemListModel* m = control_model<ItemListModel>(edit)) return m->edit_selection;
    return {};
}

// Clamped to the current text, then stored in whichever model the window has. An edit is told only
// on a change; a combo box is always told.
void user_select_text(HWnd edit, Selection selection) {
    std::string text = get_window_text(edit);
    Selection sel = clamped_selection(text, selection.start, selection.end);
    if (EditModel* m = control_model<EditModel>(edit)) set_selection(edit, *m, sel);
    if (ItemListModel* m = control_model<ItemListModel>(edit)) {
        m->edit_selection = normalised(sel);
        control_changed(edit, ControlChange::selection);
    }
}

// Puts `piece` in at character `at`, where `length` is the total character count after the
// insertion. The model's count (worked out here when still -1) must equal `length` minus the
// piece's characters: with 10 characters and a 3-character piece, `length` must be 13 and `at`
// 0..10. Otherwise it answers false and changes nothing. As with code-set text, the selection is
// reset and the modified flag cleared.
bool insert_edit_text(HWnd edit, int32_t at, std::string_view piece, int32_t length) {
    EditModel* m = control_model<EditModel>(edit);
    if (!m) return false;
    if (m->length < 0) m->length = char_length(get_window_text(edit));
    int32_t added = int32_t(utf8::char_count(piece));
    if (m->length != length - added || at < 0 || at > m->length) return false;
    // At the end the place in bytes is the text's size: no walk over it.
    size_t byte = at == m->length ? SIZE_MAX : utf8::byte_offset(get_window_text(edit), size_t(at));
    insert_window_text(edit, byte, piece);
    m->length = length;
    m->inserted = {at, std::string(piece)};
    m->selection = {0, 0};
    m->modified = false;
    // One notice: the views put the piece in and the caret at the start.
    control_changed(edit, ControlChange::inserted);
    if (!(get_style(edit) & ES_MULTILINE)) notify_command(edit, EN_CHANGE);
    return true;
}

// Takes in text the user changed. It fits the text to the limit, then stores it through
// def_window_proc, bypassing the procedure's WM_SETTEXT case with its selection reset. An edit is
// then marked modified and sends EN_CHANGE; a combo clears its current item and sends
// CBN_EDITCHANGE. A destroyed window is ignored.
void user_edit(HWnd edit, std::string_view text, Selection selection) {
    if (!is_window(edit)) return;
    std::string now(text);
    EditModel* limited = control_model<EditModel>(edit);
    // Only an edit has a limit; a combo box's text passes unchecked.
    if (limited && !fit_to_limit(get_window_text(edit), now, selection, limited->limit)) {
        // Refused: a view that shows the edit already goes back.
        control_changed(edit, ControlChange::text);
        control_changed(edit, ControlChange::selection);
        return;
    }
    def_window_proc(edit, WM_SETTEXT, 0, reinterpret_cast<int64_t>(now.c_str()));
    control_changed(edit, ControlChange::text);
    // Clamped against the stored text, which fit_to_limit may have shortened.
    Selection sel = normalised(clamped_selection(now, selection.start, selection.end));
    if (EditModel* m = control_model<EditModel>(edit)) {
        m->length = char_length(now);
        m->selection = sel;
        m->modified = true;
        control_changed(edit, ControlChange::selection);
        // The user's edit is input, also when a backend reports it after
        // the key's dispatch: its notice goes out as during a dispatch,
        // which tells it from text set by code.
        Msg typed{edit, WM_CHAR, 0, 0, get_message_time(), get_message_pos(), 0};
        // Puts the loop's current message back when the scope ends.
        struct Restore {
            const Msg*& current;
            const Msg* outer;
            ~Restore() { current = outer; }
        } restore{loop_state().current, loop_state().current};
        // Inside a dispatch the real message stays current; only outside one does the made-up
        // WM_CHAR stand in.
        if (!restore.outer) restore.current = &typed;
        notify_command(edit, EN_CHANGE);
    } else if (ItemListModel* m = control_model<ItemListModel>(edit)) {
        m->edit_selection = sel;
        // Typing in a combo box's edit deselects its list item.
        m->current = -1;
        control_changed(edit, ControlChange::current);
        notify_command(edit, CBN_EDITCHANGE);
    }
}

} // namespace kiv::gui
