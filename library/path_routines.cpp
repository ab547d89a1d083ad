#include "library/path_routines.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "runtime/roots.h"
#include "runtime/text_buffer.h"
#include "runtime/types.h"

namespace kiv::path_routines {
namespace {

constexpr char32_t slash = U'/';

// Copies `count` units of width `unit` into code points, or back; the
// width is a constant of each instance, so that the loop has no switch.
template <uint32_t unit>
void read_units(const uint8_t* from, char32_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) to[i] = text_buffer::get_char(from + i * unit, unit);
}
template <uint32_t unit>
void write_units(const char32_t* from, uint8_t* to, size_t count) {
    for (size_t i = 0; i < count; ++i) text_buffer::put_char(to + i * unit, unit, from[i]);
}

// The characters of a text from the unit at index `from` to its tail, read
// straight from its buffer into `text`, whose room is kept from call to call.
void read_text(const Cell& value, uint32_t from, std::u32string& text) {
    const Buffer* buffer = memory::buffer_of(value.w2);
    uint32_t unit = buffer->unit();
    uint32_t end = string::length_whole(value);
    text.resize(end > from ? end - from : 0);
    const uint8_t* p = buffer->head + size_t(from) * unit;
    switch (unit) {
    case 1: read_units<1>(p, text.data(), text.size()); break;
    case 2: read_units<2>(p, text.data(), text.size()); break;
    default: read_units<4>(p, text.data(), text.size()); break;
    }
}

// Writes a new text of the type holding the characters into `cell`: in the
// narrowest unit an append of them would leave (1 byte for ASCII), written
// in one pass with no growth.
void make_text(Cell& cell, uint32_t type, std::u32string_view text) {
    char32_t widest = 0;
    for (char32_t c : text) widest = std::max(widest, c);
    uint32_t unit = widest <= 0x7F ? 1 : widest <= 0xFFFF ? 2 : 4;
    cell.header = cell::unset_header;
    string::make_at_unit(cell, uint32_t(text.size()), unit);
    cell::set_type(cell, type);
    Buffer* buffer = memory::buffer_of(cell.w2);
    switch (unit) {
    case 1: write_units<1>(text.data(), buffer->tail, text.size()); break;
    case 2: write_units<2>(text.data(), buffer->tail, text.size()); break;
    default: write_units<4>(text.data(), buffer->tail, text.size()); break;
    }
    buffer->tail += text.size() * unit;
}

// Whether the segment [from, to) of the text is `.` or `..`.
bool is_dots(const std::u32string& text, size_t from, size_t to, size_t dots) {
    if (to - from != dots) return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] != U'.') return false;
    return true;
}

// Writes the cleaned form of a path to `out`: a url keeps its scheme and
// host (the text up to the first `/` after `://`) as they are; the rest is
// walked segment by segment. A `.` segment and empty segments (doubled
// slashes) are dropped; `..` drops the last segment kept, or, with none
// kept, stays as `../` in a relative path and is dropped at the root of an
// absolute one. Every segment kept is followed by `/`; the last `/` goes
// again when the path did not end with one.
void clean(const std::u32string& path, bool url, std::u32string& out) {
    size_t start = 0;
    if (url) {
        size_t scheme = path.find(U"://");
        start = path.find(slash, scheme == std::u32string::npos ? 0 : scheme + 3);
        if (start == std::u32string::npos) start = path.size();
    }
    // Every segment but the last has its `/` in the path: the result is
    // at most one longer.
    out.reserve(path.size() + 1);
    out.assign(path, 0, start);
    bool absolute = start < path.size() && path[start] == slash;
    if (absolute) out.push_back(slash);
    size_t root = out.size();
    // The segments kept at the end of `out`, which a `..` can drop: they
    // follow any `../` kept, so the one to drop runs back to a `/`.
    size_t kept = 0;
    size_t pos = start;
    while (pos < path.size()) {
        if (path[pos] == slash) {
            ++pos;
            continue;
        }
        size_t end = path.find(slash, pos);
        if (end == std::u32string::npos) end = path.size();
        if (is_dots(path, pos, end, 2)) {
            if (kept > 0) {
                size_t cut = out.size() - 1;
                while (cut > root && out[cut - 1] != slash) --cut;
                out.resize(cut);
                --kept;
            } else if (!absolute) {
                out += U"../";
            }
        } else if (!is_dots(path, pos, end, 1)) {
            ++kept;
            out.append(path, pos, end - pos);
            out.push_back(slash);
        }
        pos = end;
    }
    if (root < out.size() && (path.size() == start || path.back() != slash)) out.pop_back();
}

// clean-path-walk path: a new value of the path's type holding its
// cleaned form.
void clean_path_walk(Cell* args) {
    // The texts keep their room between calls: a path is cleaned with no
    // allocation but its result's.
    thread_local std::u32string path, out;
    uint32_t type = cell::type_of(args[0]);
    read_text(args[0], string::head_index(args[0]), path);
    clean(path, type == TYPE_URL, out);
    make_text(args[0], type, out);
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
    thread_local std::u32string text;
    read_text(args[0], 0, text);
    std::u32string_view whole = text;
    std::u32string_view target = whole.substr(head);
    Rooted<Cell> dir;
    Rooted<Cell> file;
    if (target == U"/" || target == U"." || target == U".." || target == U"./" ||
        target == U"../") {
        std::u32string name(target);
        if (name.back() != slash) name.push_back(slash);
        make_text(*dir, type, name);
        *file = none::value;
    } else {
        size_t end = whole.size();
        if (!target.empty() && target.back() == slash) --end;
        size_t cut = end == 0 ? std::u32string_view::npos : whole.rfind(slash, end - 1);
        size_t at = head;
        if (cut == std::u32string_view::npos) {
            make_text(*dir, TYPE_FILE, U"./");
        } else {
            at = cut + 1;
            size_t from = std::min(at, size_t(head));
            make_text(*dir, type, whole.substr(from, std::max(at, size_t(head)) - from));
        }
        std::u32string_view name = whole.substr(at);
        if (name == U"." || name == U"..")
            make_text(*file, TYPE_FILE, std::u32string(name) + slash);
        else
            make_text(*file, TYPE_FILE, name);
    }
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
