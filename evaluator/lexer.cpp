// The scan loop, the structural scanners, the value buffer, chained scans,
// trace events and syntax errors.
#include "evaluator/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/map.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/session.h"
#include "runtime/throw.h"
#include "runtime/types.h"
#include "runtime/unicode.h"

namespace kiv::lexer {

// Filled by throw_error and raise_not_done just before they fire their error, so whoever handles
// the error can read the line, the near text, the id and the datatype involved.
ErrorReport last_report;

namespace {

using P = const uint8_t*;

// Starting and minimum size of the value stack; grow_buffer doubles from it.
constexpr uint32_t initial_values = 1000;
// Size of the shared buffer into which string input is encoded as UTF-8; a text that does not fit
// gets a buffer of its own in load_characters.
constexpr uint32_t utf8_buffer_size = 100000;
// Most bytes of input quoted as the near text of a syntax error.
constexpr size_t near_limit = 30;

// One stack for every scan in the chain: each State owns the cells from its head to its tail, and
// the markers of open series sit among the values they enclose.
std::vector<Cell> values;
std::vector<uint8_t> utf8_buffer;
// Bytes of utf8_buffer in use; load_characters takes room above this mark and puts it back when
// its scan ends.
size_t utf8_fill = 0;
// First scan of the chain of running scans; the scans after it are reached through link, and mark
// walks this chain.
State* chain_head = nullptr;
// Registers these globals with the session; the bool only exists so that the call runs at static
// initialisation.
[[maybe_unused]] const bool kept_in_snapshot =
    session::keep(last_report, values, utf8_fill, chain_head);

// Unicode spaces: one bit per code point, bit 0x80 >> (cp mod 8) of byte cp / 8.
constexpr std::array<uint8_t, 8290> make_space_bits() {
    // 8290 bytes cover code points below 66320, and is_unicode_space bounds-checks, so larger code
    // points answer false. For 0x2028 (8232) the bit is 0x80 in byte 1029.
    std::array<uint8_t, 8290> bits{};
    constexpr uint32_t spaces[] = {0x85,   0xA0,   0x1680, 0x2028, 0x2029,
                                   0x202F, 0x205F, 0x3000, 0x180E, 0x200B};
    for (uint32_t cp : spaces) bits[cp / 8] |= uint8_t(0x80 >> (cp % 8));
    // The run of spaces from U+2000 to U+200A is set as a range.
    for (uint32_t cp = 0x2000; cp <= 0x200A; ++cp) bits[cp / 8] |= uint8_t(0x80 >> (cp % 8));
    return bits;
}
constexpr auto space_bits = make_space_bits();

// The datatype each final kind yields, indexed by final minus first_final. Structural kinds hold
// 0, so a st.type of 0 marks a structural token and stops the single-value check in scan_tokens
// from ending on it.
constexpr uint8_t final_types[final_count] = {
    0,
    TYPE_ERROR,
    0,
    0,
    0,
    0,
    0,
    TYPE_STRING,
    0,
    0,
    0,
    0,
    0,
    TYPE_STRING,
    TYPE_WORD,
    TYPE_ISSUE,
    TYPE_INTEGER,
    TYPE_REFINEMENT,
    TYPE_CHAR,
    TYPE_FILE,
    TYPE_BINARY,
    TYPE_PERCENT,
    TYPE_FLOAT,
    TYPE_FLOAT,
    TYPE_TUPLE,
    TYPE_DATE,
    TYPE_PAIR,
    TYPE_POINT2D,
    TYPE_TIME,
    TYPE_MONEY,
    TYPE_TAG,
    TYPE_URL,
    TYPE_EMAIL,
    TYPE_INTEGER,
    TYPE_STRING,
    TYPE_REF,
};

// The load entry of a kind whose datatype has not filled it yet.
template <uint32_t Final>
void load_not_done(State&, P, P, uint32_t, bool load) {
    // Only the loading call raises. The check call, with load false, passes, so an unbuilt kind is
    // refused when it is loaded and not while its syntax is checked.
    if (load) raise_not_done(final_types[Final - first_final]);
}

// One instantiation per final kind, so each entry knows which datatype to name in its error.
template <size_t... I>
constexpr std::array<Entry, final_count> make_not_done_entries(std::index_sequence<I...>) {
    return {&load_not_done<first_final + I>...};
}
constexpr auto not_done_entries = make_not_done_entries(std::make_index_sequence<final_count>{});

// Datatypes fill this through set_load_entry; reset_load_entries puts back the raising entries.
std::array<Entry, final_count> load_entries = not_done_entries;

void series_not_done(Cell&, const Cell*, uint32_t, uint32_t type, Cell*) {
    raise_not_done(type);
}
SeriesMaker series_maker = &series_not_done;

// Loads one value token with its kind's entry. A value of a datatype not
// built yet is refused wherever it stands (at top level, in a block, in a
// path), so that no unbuilt value ever reaches the code that handles
// values.
void load_token(State& st, uint32_t final, P start, P end, uint32_t flags) {
    // A tail unchanged after the entry runs means nothing was pushed, so there is no type to
    // check.
    uint32_t before = st.tail;
    load_entries[final - first_final](st, start, end, flags, true);
    if (st.tail == before) return;
    uint32_t type = cell::type_of(values[st.tail - 1]);
    if (built_type && !built_type(type)) {
        // The refused cell is dropped before raising, so it is not left on the stack for
        // keep_completed or the collector.
        st.tail = before;
        raise_not_done(type);
    }
}

bool path_type(uint32_t type) {
    // The test is a numeric range, so every type numbered from TYPE_PATH to TYPE_GET_PATH counts
    // as a path.
    return type >= TYPE_PATH && type <= TYPE_GET_PATH;
}

// Positions in the units the caller sees: characters for string input,
// counted from the last position asked for, forward or back. The events
// of a token ask for its start after the end of the one before, so a
// count from the input's start each time would make a traced scan cost
// the square of its length.
uint32_t units(State& st, P p) {
    // Byte input is counted from its start, with no walk needed.
    if (!st.string_input) return uint32_t(p - st.input_start);
    // The count moves from counted_to, by the characters between the two positions. With 8
    // characters counted at byte 10, asking for byte 14 across four one-byte characters answers
    // 12.
    if (p >= st.counted_to)
        st.counted += uint32_t(utf8::count_chars(st.counted_to, p));
    else
        st.counted -= uint32_t(utf8::count_chars(p, st.counted_to));
    st.counted_to = p;
    return st.counted;
}
// The byte of a position given in the caller's units; a move forward is
// walked from the last position counted.
P byte_at(const State& st, uint32_t index) {
    // Byte input clamps the index to the end of the input.
    if (!st.string_input) return std::min(st.input_start + index, st.input_end);
    // An index at or past the last count is walked from counted_to; an earlier one is walked again
    // from the start of the input.
    if (index >= st.counted)
        return utf8::skip_chars(st.counted_to, st.input_end, int32_t(index - st.counted) + 1);
    return utf8::skip_chars(st.input_start, st.input_end, int32_t(index) + 1);
}

bool event_wanted(const State& st, Event event) {
    // The tracer's mask holds one bit per event, shifted by the event's number.
    return st.tracer && (st.tracer->mask & (1u << uint32_t(event)));
}

// Tells the trace callback of a token; an unwanted event answers true. A
// callback that moves the input index makes the scan resume there.
bool fire(State& st, Event event, int32_t type, P start, P end, const Cell* value) {
    if (!event_wanted(st, event)) return true;
    // Opens, and prescans of structural tokens (given as negative codes), put the index at the
    // token's start; every other event puts it at the end, so a scan that resumes there goes on
    // past the token.
    bool at_start = event == Event::open || (event == Event::prescan && type < 0);
    uint32_t from = units(st, start);
    uint32_t to = units(st, end);
    // Start and end go to the callback 1-based; the index stays 0-based.
    TraceInfo info{event, type, st.line, from + 1, to + 1, at_start ? from : to, value};
    uint32_t index = info.index;
    bool answer = st.tracer->on_event(info);
    // Only a changed index is turned back into a byte position, so a callback that leaves it alone
    // costs no walk.
    if (info.index != index) st.position = byte_at(st, info.index);
    return answer;
}

[[noreturn]] void stop() {
    // stop_code is caught in scan_and_load around scan events and in scan_text, where it ends the
    // scan without raising an error.
    runtime::throw_code(stop_code);
}

Cell* innermost_marker(State& st) {
    // A marker always sits just before level_start, so a level_start at the scan's head means no
    // series is open.
    return st.level_start > st.head ? &values[st.level_start - 1] : nullptr;
}

uint32_t marker_type(const Cell& marker) {
    // The low 16 bits of w2 hold the series type; a change to a set-path keeps the upper bits.
    return marker.w2 & 0xFFFFu;
}

void push_marker(State& st, uint32_t type, P opener) {
    // w1 is the new level_start minus the old one, read after grow_buffer has moved the tail. With
    // level_start 0 and tail 3, the marker lands at 3, w1 is 4 and level_start becomes 4; popping
    // gives back 4 minus 4, which is 0.
    uint32_t previous = st.level_start;
    Cell& m = grow_buffer(st);
    // w3 keeps the opener's byte offset, which throw_error uses as the position of an error that
    // has no start of its own.
    m = Cell{TYPE_TRIPLE, st.tail - previous, type, uint32_t(opener - st.input_start)};
    st.level_start = st.tail;
}

// Replaces the innermost marker and the cells after it by the series they
// make, or drops them all when not loading.
void pop_series(State& st, uint32_t type, bool load) {
    uint32_t marker = st.level_start - 1;
    uint32_t previous = st.level_start - values[marker].w1;
    if (load) {
        // The series is built in a separate cell, because series_maker reads the cells that follow
        // the marker.
        Cell made{cell::unset_header, 0, 0, 0};
        series_maker(made, values.data() + st.level_start, st.tail - st.level_start, type, nullptr);
        // A series keeps the new-line flag that scan_tokens set on its marker when it opened on a
        // new line.
        made.header |= values[marker].header & cell::new_line_flag;
        values[marker] = made;
        // The series takes the marker's slot, and its elements are dropped from the stack.
        st.tail = marker + 1;
    } else {
        st.tail = marker;
    }
    st.level_start = previous;
    // The series type becomes the token type, so single-value mode can stop once a top-level
    // series closes.
    st.type = int32_t(type);
    st.entry_state = entry::normal;
}

void close_path(State& st, bool load) {
    Cell* m = innermost_marker(st);
    uint32_t type = marker_type(*m);
    // A path has no closing token, so its close event spans nothing at the end of the last token.
    fire(st, Event::close, int32_t(type), st.token_end, st.token_end, nullptr);
    pop_series(st, type, load);
}

void scan_and_load(State& st, uint32_t final, P start, P end, uint32_t flags);

// The flag bits of the bytes of a text ORed together.
uint32_t token_flags(P from, P to) {
    uint32_t flags = 0;
    for (P q = from; q < to; ++q) flags |= class_table[*q];
    // The low byte of class_table entries holds something other than flags, so it is masked off
    // the OR.
    return flags & ~0xFFu;
}

// Structural scanners.

void scan_end(State& st, P, P, uint32_t, bool) {
    // Moving the position to the end ends the loop in scan_tokens.
    st.position = st.input_end;
}

void scan_error(State& st, P start, P, uint32_t, bool) {
    // A null start makes throw_error use the innermost opener's position; an error_type of 0 is
    // reported as a bad character (-1).
    throw_error(st, st.error_at_opener ? nullptr : start, st.error_type ? st.error_type : -1);
}

void scan_open(State& st, P start, P end, uint32_t, bool) {
    // The first byte picks the kind: '[' a block, '(' a paren, anything else a map.
    uint32_t final = *start == '[' ? block_open : *start == '(' ? paren_open : map_open;
    uint32_t type = final == block_open ? TYPE_BLOCK : final == paren_open ? TYPE_PAREN : TYPE_MAP;
    st.entry_state = entry::normal;
    // A false answer from the open event pushes no marker, so no level is opened.
    if (!fire(st, Event::open, structural_code(final), start, end, nullptr)) return;
    push_marker(st, type, start);
}

// Whether the values of the innermost level make a map: key/value pairs
// whose keys are all of a type a map accepts.
bool whole_map(const State& st) {
    // An odd count cannot pair keys with values: [a 1 b] is refused before any key is looked at.
    if ((st.tail - st.level_start) % 2) return false;
    for (uint32_t i = st.level_start; i < st.tail; i += 2)
        if (!map::valid_key(cell::type_of(values[i]))) return false;
    return true;
}

void scan_close(State& st, P start, P end, uint32_t, bool load) {
    bool bracket = *start == ']';
    Cell* m = innermost_marker(st);
    // A closer with no level open is a missing opener, reported at the closer itself (-3).
    if (!m) throw_error(st, start, -3);
    uint32_t type = marker_type(*m);
    // ']' closes a block or a map and ')' closes a paren; a mismatch is a missing closer (-4),
    // placed at the opener.
    if (bracket ? type != TYPE_BLOCK && type != TYPE_MAP : type != TYPE_PAREN)
        throw_error(st, nullptr, -4);
    // A false answer leaves the level open and skips the path handling that follows.
    if (!fire(st, Event::close, structural_code(bracket ? block_close : paren_close), start, end,
              nullptr)) {
        st.entry_state = entry::normal;
        return;
    }
    // Map keys are checked only when loading; a check pass accepts any contents.
    if (type == TYPE_MAP && load && !whole_map(st)) throw_error(st, nullptr, TYPE_MAP);
    pop_series(st, type, load);
    // A paren that is an element of a path: the path goes on after a `/`.
    Cell* outer = innermost_marker(st);
    // The paren was a segment of a path: a following '/' keeps the path going, and anything else
    // ends it.
    if (outer && path_type(marker_type(*outer))) {
        if (st.position < st.input_end && *st.position == '/') {
            ++st.position;
            st.entry_state = entry::path;
        } else {
            // A colon right after the paren makes a set-path: a/(i): value
            if (marker_type(*outer) == TYPE_PATH && st.position < st.input_end &&
                *st.position == ':' && delimiter(st.position + 1, st.input_end)) {
                outer->w2 = (outer->w2 & ~0xFFFFu) | TYPE_SET_PATH;
                ++st.position;
            }
            close_path(st, load);
        }
    }
}

void scan_brace_open(State& st, P start, P, uint32_t flags, bool) {
    // Only the outermost brace records the start and resets the flags; nested braces only raise
    // the depth.
    if (st.brace_depth++ == 0) {
        st.brace_start = start;
        st.brace_flags = 0;
        st.entry_state = entry::braced_string;
    }
    st.brace_flags |= flags;
}

void scan_brace_close(State& st, P, P end, uint32_t flags, bool) {
    st.brace_flags |= flags;
    // Inner closing braces only lower the depth; the outermost one loads the whole braced text,
    // from the first '{' to here, as one string with the flags of all its pieces.
    if (--st.brace_depth > 0) return;
    st.entry_state = entry::normal;
    st.type = TYPE_STRING;
    scan_and_load(st, string, st.brace_start, end, st.brace_flags);
}

void scan_path_start(State& st, P start, P end, uint32_t flags, bool load) {
    P text = start;
    // The first segment opens the path; later segments arrive with entry_state already path and
    // are only loaded.
    if (st.entry_state != entry::path) {
        uint32_t type = TYPE_PATH;
        // A leading ':' makes a get-path and a leading quote a lit-path; that byte is not part of
        // the first segment's text.
        if (*start == ':')
            type = TYPE_GET_PATH, ++text;
        else if (*start == '\'')
            type = TYPE_LIT_PATH, ++text;
        // A false answer from the open event loads the token as a single value of its element
        // kind, with its prefix, and opens no path.
        if (!fire(st, Event::open, structural_code(path_start), start, end, nullptr)) {
            if (load) load_token(st, st.element, start, end, flags);
            st.entry_state = entry::normal;
            return;
        }
        push_marker(st, type, start);
        st.entry_state = entry::path;
    }
    // The flags are computed again because the prefix byte was cut from the text.
    if (load) load_token(st, st.element, text, end, token_flags(text, end));
}

bool same_name(P s, P e, const char* name) {
    size_t n = std::char_traits<char>::length(name);
    if (size_t(e - s) != n) return false;
    // Bytes are compared after ORing 0x20, which matches ASCII letters whatever their case; the
    // lengths must match first.
    for (size_t i = 0; i < n; ++i)
        if ((s[i] | 0x20) != (uint8_t(name[i]) | 0x20)) return false;
    return true;
}

void scan_construct(State& st, P start, P end, uint32_t, bool load) {
    // The two leading bytes and the one trailing byte of the token are left out of the name.
    P s = start + 2;
    P e = end - 1;
    Cell made{};
    if (same_name(s, e, "true") || same_name(s, e, "false")) {
        // true and false are told apart by their first letter, in either case.
        made = Cell{TYPE_LOGIC, (s[0] | 0x20) == 't' ? 1u : 0u, 0, 0};
    } else if (same_name(s, e, "none")) {
        made = Cell{TYPE_NONE, 0, 0, 0};
    } else if (same_name(s, e, "unset")) {
        made = Cell{cell::unset_header, 0, 0, 0};
    } else {
        uint32_t found = 0;
        // Datatype names are searched in type order, and the first match wins.
        for (uint32_t t = 1; t <= datatype::highest_type() && !found; ++t) {
            const char* name = datatype::name_of(t).name;
            if (name && same_name(s, e, name)) found = t;
        }
        // An unknown name is a malformed construct (-2).
        if (!found) throw_error(st, start, -2);
        made = datatype::value(found);
    }
    // The type is set even when nothing is loaded, so single-value mode can stop on a construct.
    st.type = int32_t(cell::type_of(made));
    if (load) grow_buffer(st) = made;
}

// A comment leaves st.type at 0, so it never ends a single-value scan.
void scan_comment(State&, P, P, uint32_t, bool) {}

void scan_comma(State& st, P start, P, uint32_t, bool) {
    // A stray comma is reported as an invalid point2d.
    throw_error(st, start, TYPE_POINT2D);
}

// Scan entries by pair; value kinds are checked by the token finder.
constexpr Entry scan_entries[final_count] = {
    &scan_end,       &scan_error,      &scan_open,        &scan_close, &scan_open,
    &scan_close,     &scan_brace_open, &scan_brace_close, &scan_open,  &scan_path_start,
    &scan_construct, &scan_comment,    &scan_comma,
};

// A value token: checked (with a `scan` event), then loaded (with a `load`
// event whose false answer drops the value).
void scan_and_load(State& st, uint32_t final, P start, P end, uint32_t flags) {
    uint32_t pair = final - first_final;
    Entry scan_entry = scan_entries[pair];
    Entry load = load_entries[pair];
    int32_t type = final_types[pair];
    bool answer = true;
    // The check pass is skipped only when errors are raised anyway, no scanner exists and nobody
    // traces scans: the load that follows would meet the same fault.
    if (!(st.raise_errors && !scan_entry && !event_wanted(st, Event::scan))) {
        (scan_entry ? scan_entry : load)(st, start, end, flags, false);
        if (st.tracer) {
            try {
                answer = fire(st, Event::scan, type, start, end, nullptr);
            } catch (const runtime::Throw& t) {
                if (t.code != stop_code) throw;
                answer = false;
            }
        }
    }
    // With a tracer, the scan answer decides. Without one, a prescan never loads, and a one-value
    // scan that does not raise errors only checks.
    bool do_load = st.tracer ? answer : !st.prescan && (!st.one_value || st.raise_errors);
    if (!do_load) return;
    uint32_t before = st.tail;
    load_token(st, final, start, end, flags);
    // A false answer to the load event pops the cell that was just pushed.
    if (st.tracer && st.tail > before &&
        !fire(st, Event::load, type, start, end, &values[st.tail - 1]))
        --st.tail;
}

uint32_t count_lines(P from, P to) {
    return uint32_t(std::count(from, to, uint8_t('\n')));
}

void scan_tokens(State& st) {
    while (st.position < st.input_end) {
        // Polling once per token lets a long scan be interrupted.
        runtime::poll();
        uint32_t entry_before = st.entry_state;
        P from = st.position;
        Token t = next_token(st, from);
        uint32_t lines_before = count_lines(from, t.start);
        st.token_lines = count_lines(t.start, t.end);
        // The line counts newlines before the token and inside it, so st.line is the line the
        // token ends on.
        st.line += lines_before + st.token_lines;
        st.position = st.token_end = t.end;
        st.fallback_type = -1;
        // These fields describe the current token to the scanners and to throw_error, and are
        // reset for every token.
        st.type = final_types[t.final - first_final];
        st.error_type = t.error_type;
        st.error_at_opener = t.error_at_opener;
        st.element = t.element;
        uint32_t flags = token_flags(t.start, t.text_end);
        Entry scan_entry = scan_entries[t.final - first_final];
        // Every structural kind is numbered below string.
        bool structural = t.final < string;
        bool go = true;
        // Inside braced strings and paths the flag of the token that
        // opened them holds.
        uint32_t tail_before = st.tail;
        // Only a token at the normal level sets the new-line flag; the pieces of a braced string
        // or a path keep the flag of the token that opened them.
        if (entry_before == entry::normal) st.new_line = lines_before > 0;
        if (st.tracer) {
            // Pieces inside a braced string get no prescan event of their own.
            if (entry_before != entry::braced_string)
                go = fire(st, Event::prescan, st.type ? st.type : structural_code(t.final), t.start,
                          t.end, nullptr);
        } else if (st.prescan) {
            // A prescan without a tracer still runs the structural scanners, with load false, to
            // follow the nesting, and loads nothing.
            if (structural) scan_entry(st, t.start, t.text_end, flags, false);
            go = false;
        }
        if (go && structural) {
            // Structural scanners receive raise_errors as their load flag, so they build series
            // only when errors are raised.
            scan_entry(st, t.start, t.text_end, flags, st.raise_errors);
        } else if (go) {
            if (t.ends_set_path) {
                Cell* m = innermost_marker(st);
                // Only a plain path can end in a set-word; any other path type is reported as an
                // invalid value of that type.
                if (marker_type(*m) != TYPE_PATH)
                    throw_error(st, nullptr, int32_t(marker_type(*m)));
                m->w2 = (m->w2 & ~0xFFFFu) | TYPE_SET_PATH;
            }
            scan_and_load(st, t.final, t.start, t.text_end, flags);
        }
        if (st.tail > tail_before) {
            // The flag goes on the first cell this token added, which is a series marker when the
            // token opened one.
            if (st.new_line) values[tail_before].header |= cell::new_line_flag;
            st.new_line = false;
        }
        // A path ends when the token after a segment is neither another segment nor an invalid
        // token, and no paren inside it has taken over.
        if (entry_before == entry::path && st.entry_state == entry::path && t.final != path_start &&
            t.final != invalid)
            close_path(st, st.raise_errors);
        bool single_mode = st.one_value || !st.not_scan || st.prescan;
        if (single_mode && st.type > 0 && st.entry_state == entry::normal &&
            st.level_start == st.head) {
            uint32_t n = st.tail - st.head;
            if (n == 0 || (n == 1 && cell::type_of(values[st.head]) != TYPE_TRIPLE)) {
                st.stopped = true;
                break;
            }
        }
        st.previous_type = st.type;
    }
    // A braced string still open, whatever its last piece was (text, or
    // the close of a nested pair of braces).
    if (st.entry_state == entry::braced_string) throw_error(st, st.brace_start, TYPE_STRING);
    if (st.entry_state == entry::path) throw_error(st, nullptr, TYPE_PATH);
}

// Links a scan's record behind the running ones and unlinks it on exit.
class Chained {
  public:
    // The new scan goes after the last scan of the chain, and its values start at that scan's
    // tail, so a scan started while another runs stacks above it.
    explicit Chained(State& st) : st_(st) {
        State* inner = chain_head;
        while (inner && inner->link) inner = inner->link;
        st.parent = inner;
        if (inner) {
            inner->link = &st;
            st.head = inner->tail;
        } else {
            chain_head = &st;
            st.head = 0;
        }
        st.level_start = st.tail = st.head;
    }
    ~Chained() {
        // Unlinking from the parent assumes this scan is the last in the chain, so records must
        // end in the reverse of their start.
        if (st_.parent)
            st_.parent->link = nullptr;
        else
            chain_head = nullptr;
    }
    Chained(const Chained&) = delete;
    Chained& operator=(const Chained&) = delete;

  private:
    State& st_;
};

char closer_of(const State& st) {
    // Path levels are skipped by following each marker's w1 outward; the first block, map or paren
    // found names the closer, and ']' is used when there is none.
    for (uint32_t level = st.level_start; level > st.head;) {
        const Cell& m = values[level - 1];
        uint32_t type = marker_type(m);
        if (!path_type(type)) return type == TYPE_BLOCK || type == TYPE_MAP ? ']' : ')';
        level -= m.w1;
    }
    return ']';
}

// The end of the values completed at the top level: those ahead of the
// outermost series still open.
uint32_t top_level_end(const State& st) {
    uint32_t end = st.tail;
    // Each step moves end to an enclosing marker, so it finishes at the outermost one. With tail
    // 5, level_start 3 and a marker at 2 whose w1 is 3, end becomes 2 and the loop stops at level
    // 0.
    for (uint32_t level = st.level_start; level > st.head; level -= values[level - 1].w1)
        end = level - 1;
    return end;
}

int32_t scan_text(Cell& out, P text, uint32_t length, const Options& options, uint32_t* consumed,
                  bool string_input) {
    State st;
    Chained chained(st);
    st.input_start = st.position = st.token_end = st.counted_to = text;
    st.input_end = text + length;
    st.tracer = options.tracer;
    st.string_input = string_input;
    // A scan that does not load is a prescan, and errors are raised only when loading into values.
    st.prescan = !options.load;
    st.not_scan = options.not_scan;
    st.raise_errors = options.load && options.not_scan;
    st.one_value = options.one_value;
    st.head_only = options.head_only;
    bool quiet = false;
    // A scan into the caller's block that fails keeps there the values
    // read before the error.
    auto keep_completed = [&] {
        // Only a loading scan into the caller's block keeps its values, and only those ahead of
        // the series still open.
        if (options.into && st.not_scan && !st.prescan)
            series_maker(out, values.data() + st.head, top_level_end(st) - st.head, TYPE_BLOCK,
                         options.into);
    };
    try {
        scan_tokens(st);
        // A value that ends at the end of a head may go on past it.
        if (st.head_only && (!st.stopped || st.position >= st.input_end)) throw Truncated{};
        // Series still open at the end are a missing closer, reported with the type of the
        // innermost one.
        if (!st.stopped && innermost_marker(st)) {
            st.open_type = int32_t(marker_type(*innermost_marker(st)));
            throw_error(st, nullptr, -4);
        }
    } catch (const runtime::Throw& t) {
        if (t.code != stop_code) {
            keep_completed();
            throw;
        }
        // A stop is quiet when it came from an error, or from a callback while a series was open;
        // the result is then none with TYPE_ERROR.
        quiet = st.type == TYPE_ERROR || innermost_marker(st);
    } catch (...) {
        keep_completed();
        throw;
    }
    // consumed is given in characters for string input and bytes otherwise, through units.
    if (consumed) *consumed = units(st, st.position);
    if (quiet) {
        out = Cell{TYPE_NONE, 0, 0, 0};
        return TYPE_ERROR;
    }
    if (st.not_scan) {
        uint32_t count = st.tail - st.head;
        // One value comes back bare unless wrap or into is set; otherwise the values, or just the
        // first of them, are made into a block.
        if (options.one_value && !options.wrap && count >= 1 && !options.into)
            out = values[st.head];
        else
            series_maker(out, values.data() + st.head,
                         options.one_value && !options.wrap && count ? 1 : count, TYPE_BLOCK,
                         options.into);
    }
    // The type of the last token scanned is returned.
    return st.type;
}

} // namespace

// When set, load_token refuses any value whose type this answers false for.
bool (*built_type)(uint32_t type) = nullptr;

void raise_not_done(uint32_t type) {
    Cell arg = datatype::value(type);
    // The report is cleared first, so it holds only the id and the type.
    last_report = ErrorReport{};
    last_report.id = err::internal::not_done;
    last_report.type = int32_t(type);
    runtime::fire_error(runtime::Category::internal, err::internal::not_done, &arg);
}

bool is_unicode_space(uint32_t code_point) {
    // Code points beyond the table's reach answer false instead of reading past it.
    return code_point / 8 < space_bits.size() &&
           (space_bits[code_point / 8] & (0x80 >> (code_point % 8)));
}

uint32_t type_of_final(uint32_t final) {
    return final_types[final - first_final];
}

void set_load_entry(uint32_t final, Entry load) {
    load_entries[final - first_final] = load;
}
Entry load_entry(uint32_t final) {
    return load_entries[final - first_final];
}
// Puts every load entry, the series maker and the word hooks back to their unbuilt state.
void reset_load_entries() {
    load_entries = not_done_entries;
    series_maker = &series_not_done;
    word::scan_value = nullptr;
    word::scan_type = nullptr;
}
void set_series_maker(SeriesMaker maker) {
    series_maker = maker;
}

Cell& grow_buffer(State& st) {
    // The stack doubles, starting at initial_values. A failed allocation becomes the runtime's
    // no-memory error, and earlier references into the stack do not survive a resize.
    if (st.tail >= values.size()) {
        try {
            values.resize(std::max<size_t>(values.size() * 2, initial_values));
        } catch (const std::bad_alloc&) {
            runtime::fire_error(runtime::Category::internal, err::internal::no_memory);
        }
    }
    Cell& slot = values[st.tail++];
    // Each slot starts unset, whatever it held before.
    slot = Cell{cell::unset_header, 0, 0, 0};
    return slot;
}

Cell& value_at(uint32_t index) {
    return values[index];
}

void throw_error(State& st, const uint8_t* start, int32_t type) {
    // A head-only scan throws Truncated for any error, so the next, longer head decides whether
    // the error is real.
    if (st.head_only) throw Truncated{};
    // Without raising errors, the scan just marks itself failed and stops quietly.
    if (!st.raise_errors) {
        st.type = TYPE_ERROR;
        stop();
    }
    Cell* opener = innermost_marker(st);
    // A missing start means the innermost opener's offset, or the input's start when no series is
    // open.
    if (!start) start = st.input_start + (opener ? opener->w3 : 0);
    if (st.tracer) {
        // The type reported to the tracer is the first positive one of: the given type, the open
        // type, the token type and the fallback type, or else TYPE_ERROR.
        int32_t reported = type > 0               ? type
                           : st.open_type > 0     ? st.open_type
                           : st.type > 0          ? st.type
                           : st.fallback_type > 0 ? st.fallback_type
                                                  : int32_t(TYPE_ERROR);
        // An open path is closed, without loading, before the error event.
        if (opener && path_type(marker_type(*opener))) close_path(st, false);
        if (!fire(st, Event::error, reported, start, st.position, nullptr)) {
            st.type = TYPE_ERROR;
            stop();
        }
    }
    st.open_type = 0;
    // An error naming a path type is reported as a bad character.
    if (type > 0 && path_type(uint32_t(type))) type = -1;

    ErrorReport report;
    char digits[12];
    // Twelve characters hold any uint32_t in decimal.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, st.line);
    (void)ec;
    report.line = "(line " + std::string(digits, end) + ")";
    size_t n = 0;
    while (n < near_limit && start + n < st.input_end && start[n] != '\n') ++n;
    while (n > 0 && start + n < st.input_end && (start[n] & 0xC0) == 0x80) --n;
    report.near.assign(start, start + n);

    // The arguments: the line and near texts as strings, the datatype of
    // an invalid value, the character a missing closer names.
    // Text cut from invalid input may not be UTF-8: a malformed sequence
    // becomes U+FFFD rather than a second error.
    auto text = [](const std::string& t, Rooted<Cell>& out) {
        string::make_at(*out, uint32_t(t.size()));
        auto* p = reinterpret_cast<const uint8_t*>(t.data());
        auto* end = p + t.size();
        while (p < end) {
            int32_t cp;
            p = utf8::decode_step(p, end, cp);
            string::append_char(memory::buffer_of(out->w2), cp < 0 ? 0xFFFD : uint32_t(cp));
        }
    };
    Rooted<Cell> line_arg;
    Rooted<Cell> near_arg;
    text(report.line, line_arg);
    text(report.near, near_arg);
    Rooted<Cell> extra;
    uint32_t id;
    const Cell* args[3] = {&*line_arg, &*near_arg, nullptr};
    // Negative types are codes: -1 a bad character, -2 a malformed construct, -3 and -4 a missing
    // opener or closer; positive ones are datatypes of invalid values.
    if (type == -1 || type == -2) {
        id = type == -1 ? err::syntax::bad_char : err::syntax::malconstruct;
    } else if (type == -3 || type == -4) {
        id = err::syntax::missing;
        char expected = closer_of(st);
        // A stray closer (-3) expects its own opener rather than the closer of an open level.
        if (type == -3 && *start == ']')
            expected = '[';
        else if (type == -3 && *start == ')')
            expected = '(';
        report.expected = std::string(1, expected);
        *extra = Cell{TYPE_CHAR, 0, uint8_t(expected), 0};
        args[1] = &*extra;
        args[2] = &*near_arg;
    } else {
        id = err::syntax::invalid;
        report.type = type;
        *extra = datatype::value(uint32_t(type));
        // An invalid value puts its datatype first, then the line and near texts.
        args[0] = &*extra;
        args[1] = &*line_arg;
        args[2] = &*near_arg;
    }
    report.id = id;
    last_report = report;
    runtime::fire_error(runtime::Category::syntax, id, args[0], args[1], args[2]);
}

int32_t scan(Cell& out, const uint8_t* text, uint32_t length, const Options& options,
             uint32_t* consumed) {
    return scan_text(out, text, length, options, consumed, false);
}

int32_t scan_first_value(uint32_t count, const Options& options,
                         const std::function<int32_t(uint32_t, const Options&)>& scan) {
    // With a count of 1000, heads of 256 and 512 characters are tried before the whole text.
    constexpr uint32_t first_head = 256;
    // Heads are tried only for a one-value load that has no tracer and no target block; every
    // other scan reads the whole text at once.
    if (options.one_value && options.load && !options.tracer && !options.into) {
        Options head = options;
        head.head_only = true;
        for (uint32_t part = first_head; part < count; part *= 2) {
            try {
                return scan(part, head);
            } catch (const Truncated&) {
            }
        }
    }
    return scan(count, options);
}

namespace {

int32_t load_characters(Cell& out, const Cell& str, uint32_t count, const Options& options,
                        uint32_t* consumed) {
    uint32_t unit = memory::buffer_of(str.w2)->unit();
    // The room is a bound in UTF-8 bytes, chosen by the string's unit size: 2 per unit of 1, 3 per
    // unit of 2, and 4 otherwise.
    size_t room = size_t(count) * (unit == 1 ? 2 : unit == 2 ? 3 : 4);
    // A text too long for the shared buffer is encoded into one of its own,
    // left unfilled: the encoding writes what is read, its end included.
    std::unique_ptr<uint8_t[]> temporary;
    uint8_t* text;
    size_t saved = utf8_fill;
    // The shared buffer works as a stack: moving utf8_fill past this text leaves later room to any
    // scan started during this one.
    if (room + 1 <= utf8_buffer.size() - utf8_fill) {
        text = utf8_buffer.data() + utf8_fill;
    } else {
        temporary = std::make_unique_for_overwrite<uint8_t[]>(room + 1);
        text = temporary.get();
    }
    uint32_t bytes = utf8::encode_string_part(str, text, int32_t(count), true);
    if (!temporary) utf8_fill += bytes + 1;
    int32_t type;
    try {
        type = scan_text(out, text, bytes, options, consumed, true);
    } catch (...) {
        // The buffer's mark is put back whether the scan returns or throws.
        utf8_fill = saved;
        throw;
    }
    utf8_fill = saved;
    return type;
}

} // namespace

int32_t load_string(Cell& out, const Cell& str, int32_t length, const Options& options,
                    uint32_t* consumed) {
    uint32_t have = string::length(str);
    // A negative length means the whole string; any other is capped at its length.
    uint32_t count = length < 0 ? have : std::min(have, uint32_t(length));
    return scan_first_value(count, options, [&](uint32_t part, const Options& head) {
        return load_characters(out, str, part, head, consumed);
    });
}

// Sets up the buffers, puts back the unbuilt entries, then installs the loaders, and hooks the
// lexer into block loading and marking.
void init() {
    block::hooks.load_text = load;
    values.assign(initial_values, Cell{cell::unset_header, 0, 0, 0});
    utf8_buffer.assign(utf8_buffer_size, 0);
    utf8_fill = 0;
    chain_head = nullptr;
    reset_load_entries();
    install_loaders();
    collector::remove_marker(&mark);
    collector::add_marker(&mark);
}

void mark() {
    // Marking covers the cells of every running scan in the chain, markers included.
    for (State* st = chain_head; st; st = st->link)
        collector::mark_values(values.data() + st->head, values.data() + st->tail);
}

} // namespace kiv::lexer
