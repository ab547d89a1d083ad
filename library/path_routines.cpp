#include "library/path_routines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/text_buffer.h"
#include "runtime/types.h"

namespace kiv::path_routines {
namespace {

template <class Char>
using View = std::basic_string_view<Char>;

// Copies `count` units of width `unit` into code points, or characters
// back into units; the width is a constant of each instance, so that the
// loop has no switch.
template <uint32_t unit>
void read_units(const uint8_t* from, char32_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = text_buffer::get_char(from + i * unit, unit);
}
template <uint32_t unit, class Char>
void write_units(const Char* from, uint8_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i)
        text_buffer::put_char(to + i * unit, unit, std::make_unsigned_t<Char>(from[i]));
}

// Runs `walk` over the characters of a text from the unit at index `from`
// to its tail: over its bytes in place when its units are 1 byte wide (the
// common case, with nothing to convert), else over its code points, read
// into a string whose room is kept from call to call. The walk may
// allocate, so the buffer is pinned meanwhile.
template <class Walk>
void walk_text(const Cell& value, uint32_t from, Walk walk) {
    Buffer* buffer = memory::buffer_of(value.w2);
    uint32_t unit = buffer->unit();
    uint32_t end = string::length_whole(value);
    size_t count = end > from ? end - from : 0;
    const uint8_t* p = buffer->head + size_t(from) * unit;
    if (unit == 1) {
        Pin pin(buffer);
        walk(View<char>(reinterpret_cast<const char*>(p), count));
        return;
    }
    thread_local std::u32string text;
    text.resize(count);
    if (unit == 2)
        read_units<2>(p, text.data(), count);
    else
        read_units<4>(p, text.data(), count);
    walk(View<char32_t>(text));
}

// The narrowest unit that an append of the characters would leave: 1
// for ASCII. Bytes are tested eight at a time.
uint32_t unit_for(View<char> text) {
    uint64_t bits = 0;
    size_t i = 0;
    for (uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i) bits |= uint8_t(text[i]);
    return bits & 0x8080808080808080u ? 2 : 1;
}
uint32_t unit_for(View<char32_t> text) {
    char32_t widest = 0;
    for (char32_t c : text) widest = std::max(widest, c);
    return widest <= 0x7F ? 1 : widest <= 0xFFFF ? 2 : 4;
}

// Writes a new text of the type holding the characters into `cell`: in the
// narrowest unit, written in one pass with no growth.
template <class Char>
void make_text(Cell& cell, uint32_t type, View<Char> text) {
    uint32_t unit = unit_for(text);
    cell.header = cell::unset_header;
    string::make_at_unit(cell, uint32_t(text.size()), unit);
    cell::set_type(cell, type);
    Buffer* buffer = memory::buffer_of(cell.w2);
    if (sizeof(Char) == 1 && unit == 1)
        std::memcpy(buffer->tail, text.data(), text.size());
    else if (unit == 1)
        write_units<1>(text.data(), buffer->tail, text.size());
    else if (unit == 2)
        write_units<2>(text.data(), buffer->tail, text.size());
    else
        write_units<4>(text.data(), buffer->tail, text.size());
    buffer->tail += text.size() * unit;
}

// The count of dots when the segment is `.` or `..`, else 0.
template <class Char>
size_t dots(View<Char> segment) {
    bool all = segment.size() <= 2 && segment.find_first_not_of(Char('.')) == View<Char>::npos;
    return all ? segment.size() : 0;
}

// Writes the cleaned form of a path to `out` and returns its length: a url
// keeps its scheme and host (the text up to the first `/` after `://`) as
// they are; the rest is walked segment by segment. A `.` segment and empty
// segments (doubled slashes) are dropped; `..` drops the last segment kept,
// or, with none kept, stays as `../` in a relative path and is dropped at
// the root of an absolute one. Every segment kept is followed by `/`; the
// last `/` goes again when the path did not end with one. Every segment but
// the last has its `/` in the path: `out` needs room for one character
// more than the path.
template <class Char>
size_t clean(View<Char> path, bool url, Char* out) {
    constexpr Char slash = '/';
    constexpr size_t npos = View<Char>::npos;
    size_t start = 0;
    if (url) {
        constexpr Char mark[] = {':', '/', '/'};
        size_t scheme = path.find(mark, 0, 3);
        start = path.find(slash, scheme == npos ? 0 : scheme + 3);
        if (start == npos) start = path.size();
    }
    size_t n = path.copy(out, start);
    bool absolute = start < path.size() && path[start] == slash;
    if (absolute) out[n++] = slash;
    size_t root = n;
    // The segments kept at the end of `out`, which a `..` can drop: they
    // follow any `../` kept, so the one to drop runs back to a `/`.
    size_t kept = 0;
    size_t pos = start;
    while (pos < path.size()) {
        if (path[pos] == slash) {
            ++pos;
            continue;
        }
        // The segment is copied as it is scanned, then judged.
        size_t from = n;
        while (pos < path.size() && path[pos] != slash) out[n++] = path[pos++];
        size_t dot_count = dots(View<Char>(out + from, n - from));
        if (dot_count == 0) {
            ++kept;
            out[n++] = slash;
            continue;
        }
        n = from;
        if (dot_count == 1) continue;
        if (kept > 0) {
            --n;
            while (n > root && out[n - 1] != slash) --n;
            --kept;
        } else if (!absolute) {
            out[n++] = '.';
            out[n++] = '.';
            out[n++] = slash;
        }
    }
    if (root < n && (path.size() == start || path.back() != slash)) --n;
    return n;
}

// clean-path-walk path: a new value of the path's type holding its
// cleaned form.
void clean_path_walk(Cell* args) {
    uint32_t type = cell::type_of(args[0]);
    walk_text(args[0], string::head_index(args[0]), [&](auto path) {
        using Char = typename decltype(path)::value_type;
        // The result keeps its room between calls: a path is cleaned with
        // no allocation but its value's.
        thread_local std::basic_string<Char> out;
        out.resize(path.size() + 1);
        size_t length = clean(path, type == TYPE_URL, out.data());
        make_text(args[0], type, View<Char>(out.data(), length));
    });
}

// Writes a new text of the type holding the characters and a `/` after
// them (a directory's name) into `cell`.
template <class Char>
void make_directory_text(Cell& cell, uint32_t type, View<Char> name) {
    std::basic_string<Char> text(name);
    text.push_back(Char('/'));
    make_text(cell, type, View<Char>(text));
}

// The split of split-path-at over the whole text of the target, whose
// head is at `head`, into `dir` and `file`.
template <class Char>
void split(View<Char> whole, uint32_t head, uint32_t type, Cell& dir, Cell& file) {
    constexpr Char slash = '/';
    constexpr size_t npos = View<Char>::npos;
    View<Char> target = whole.substr(head);
    View<Char> bare = target;
    if (!bare.empty() && bare.back() == slash) bare.remove_suffix(1);
    if (!target.empty() && (bare.empty() || dots(bare) > 0)) {
        make_directory_text(dir, type, bare);
        file = none::value;
        return;
    }
    size_t end = whole.size();
    if (!target.empty() && target.back() == slash) --end;
    size_t cut = end == 0 ? npos : whole.rfind(slash, end - 1);
    size_t at = head;
    if (cut == npos) {
        make_text(dir, TYPE_FILE, View<char>("./"));
    } else {
        at = cut + 1;
        size_t from = std::min(at, size_t(head));
        make_text(dir, type, whole.substr(from, std::max(at, size_t(head)) - from));
    }
    View<Char> name = whole.substr(at);
    if (dots(name) > 0)
        make_directory_text(file, TYPE_FILE, name);
    else
        make_text(file, TYPE_FILE, name);
}

// split-path-at target: the block [directory target] of split-path. The
// split point is just after the last `/` before the final character, looked
// for back to the first character of the whole series; the directory is the
// text between the target's head and that point (from the point to the head
// when the point lies before it), or %./ without a `/`. `/`, `.`, `..`, `./`
// and `../` give the target as a directory and none; a target part of `.` or
// `..` gets a `/`.
void split_path_at(Cell* args) {
    uint32_t type = cell::type_of(args[0]);
    uint32_t head = string::head_index(args[0]);
    Rooted<Cell> dir;
    Rooted<Cell> file;
    walk_text(args[0], 0, [&](auto whole) { split(whole, head, type, *dir, *file); });
    block::make_at(args[0], 2);
    block::append_value(args[0], *dir);
    block::append_value(args[0], *file);
}

} // namespace

void register_routines() {
    routine::register_named("clean-path-walk", clean_path_walk);
    routine::register_named("split-path-at", split_path_at);
}

} // namespace kiv::path_routines
