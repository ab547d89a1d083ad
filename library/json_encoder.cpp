#include "library/json_encoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/dispatch.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/comparison.h"
#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/types.h"
#include "runtime/unicode.h"

namespace kiv::json {
namespace {

// Blocks, maps and objects open deeper than this raise too-deep.
constexpr size_t deepest = 1000;

// The escape of each control character, quote and backslash that has a
// short one; 0 where the character goes as \u and four hex digits.
constexpr char short_escape(uint32_t c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// The integer of a unit's width.
template <uint32_t Unit>
using UnitInteger =
    std::conditional_t<Unit == 1, uint8_t, std::conditional_t<Unit == 2, uint16_t, uint32_t>>;

// Converts n characters from units of `From` bytes to units of `To`: on a
// little-endian machine a unit is stored as the integer of its width.
template <uint32_t From, uint32_t To>
void convert_units(const uint8_t* from, size_t n, uint8_t* to) {
    if constexpr (std::endian::native == std::endian::little) {
        for (size_t i = 0; i < n; ++i) {
            UnitInteger<From> source;
            std::memcpy(&source, from + i * From, From);
            auto target = UnitInteger<To>(source);
            std::memcpy(to + i * To, &target, To);
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            text_buffer::put_char(to + i * To, To, text_buffer::get_char(from + i * From, From));
    }
}

// Copies n characters from units of `from` bytes into units of `to`; each
// character fits the narrower of the two.
void copy_units(const uint8_t* source, size_t n, uint32_t from, uint8_t* target, uint32_t to) {
    if (from == to) {
        std::memcpy(target, source, n * to);
        return;
    }
    using Convert = void (*)(const uint8_t*, size_t, uint8_t*);
    // Indexed by unit / 2: 0 for 1 byte, 1 for 2, 2 for 4.
    static constexpr Convert conversions[3][3] = {
        {convert_units<1, 1>, convert_units<1, 2>, convert_units<1, 4>},
        {convert_units<2, 1>, convert_units<2, 2>, convert_units<2, 4>},
        {convert_units<4, 1>, convert_units<4, 2>, convert_units<4, 4>},
    };
    conversions[from / 2][to / 2](source, n, target);
}

// Text as it is written: one code point per unit of 1, 2 or 4 bytes,
// little-endian as in a string! buffer, in the narrowest unit that holds
// every character so far. A wider character re-encodes what was written
// once, and the finished text is copied whole into its string!.
class Units {
  public:
    uint32_t unit() const { return unit_; }
    bool empty() const { return used_ == 0; }

    void ascii(char c) { text_buffer::put_char(room(1), unit_, uint8_t(c)); }

    void ascii(std::string_view text) {
        copy_units(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1, room(text.size()),
                   unit_);
    }

    void character(uint32_t cp) {
        widen_to(unicode::unit_for(cp));
        text_buffer::put_char(room(1), unit_, cp);
    }

    // n characters in units of `from` bytes, none wider than a unit of
    // `needed` bytes holds.
    void characters(const uint8_t* source, size_t n, uint32_t from, uint32_t needed) {
        widen_to(needed);
        copy_units(source, n, from, room(n), unit_);
    }

    // A piece written again and again (a key, an indentation), kept in
    // this text's unit once this text is as wide: re-encoded only when
    // the text widens.
    void append_kept(Units& piece) {
        widen_to(piece.unit_);
        piece.widen_to(unit_);
        if (piece.empty()) return;
        std::memcpy(room(piece.used_ / unit_), piece.bytes_.get(), piece.used_);
    }

    // A new string! of the text in `out`; past the most units a series
    // holds it raises no-memory.
    void load_into(Cell& out) const {
        string::make_at_unit(out, memory::series_length(used_ / unit_), unit_);
        Buffer* b = memory::buffer_of(out.w2);
        if (used_) std::memcpy(b->head, bytes_.get(), used_);
        b->tail = b->head + used_;
    }

  private:
    // Room for n more characters at the end.
    uint8_t* room(size_t n) {
        size_t bytes = n * unit_;
        if (used_ + bytes > capacity_)
            reserve(std::max({2 * capacity_, used_ + bytes, size_t(256)}));
        uint8_t* at = bytes_.get() + used_;
        used_ += bytes;
        return at;
    }

    // Grown by realloc, which leaves the new bytes unwritten and moves a
    // large block by remapping its pages rather than copying them.
    void reserve(size_t capacity) {
        void* grown = std::realloc(bytes_.get(), capacity);
        if (!grown) throw std::bad_alloc();
        static_cast<void>(bytes_.release());
        bytes_.reset(static_cast<uint8_t*>(grown));
        capacity_ = capacity;
    }

    void widen_to(uint32_t unit) {
        if (unit > unit_) widen(unit);
    }

    void widen(uint32_t unit) {
        Units wider;
        wider.unit_ = unit;
        copy_units(bytes_.get(), used_ / unit_, unit_, wider.room(used_ / unit_), unit);
        *this = std::move(wider);
    }

    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    uint32_t unit_ = 1;
};

// A character a JSON string holds as it is, once it needs no escape: a
// lone surrogate, which UTF-8 has no form for, as U+FFFD, the replacement
// character; past U+10FFFF it raises invalid-char.
uint32_t unescaped_form(uint32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    utf8::char_length(c);
    return c;
}

// A recursive writer whose depth is bounded by `deepest`. Containers met
// on the way are copied into cells before anything allocates (forming and
// molding may move buffers), and those it makes itself (blocks converted
// from other block types) are rooted for as long as they are open.
class Encoder {
  public:
    Encoder(const Cell& indent, bool ascii) : pretty_(cell::type_of(indent) == TYPE_STRING) {
        // Characters up to this one are written as they are (besides
        // control characters, quote and backslash).
        last_plain_ = ascii ? 0x7F : 0xFFFFFFFF;
        for (uint32_t c = 0; c < 256; ++c) escaped_byte_[c] = escaped(c);
        if (pretty_) plain_characters(indent_, indent);
    }

    void value(const Cell& v) {
        runtime::poll();
        switch (cell::type_of(v)) {
        case TYPE_NONE: text_.ascii("null"); break;
        case TYPE_LOGIC: text_.ascii(logic::get(v) ? "true" : "false"); break;
        case TYPE_INTEGER: integer_text(integer::get(v)); break;
        case TYPE_FLOAT:
        case TYPE_PERCENT: number(v); break;
        case TYPE_STRING: string_of(v); break;
        case TYPE_BLOCK: array(v); break;
        case TYPE_MAP:
        case TYPE_OBJECT: object(v); break;
        default: other(v);
        }
    }

    const Units& text() const { return text_; }

  private:
    void integer_text(int32_t n) {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        text_.ascii(std::string_view(digits, size_t(end - digits)));
    }

    // A float (a percent as its fraction) with the shortest digits that
    // read back to it; NaN and the infinities are not JSON.
    void number(const Cell& v) {
        const char* digits = dtoa::form_float(cell::get_float(v), 0, true);
        if (std::strchr(digits, '#')) {
            Cell n = v;
            cell::set_type(n, TYPE_FLOAT);
            runtime::fire_error(runtime::Category::script, err::script::invalid_arg, &n);
        }
        text_.ascii(digits);
    }

    bool escaped(uint32_t c) const { return c < 0x20 || c == '"' || c == '\\' || c > last_plain_; }

    // Whether a character goes into the text as it is: neither escaped
    // nor replaced.
    bool plain(uint32_t c) const {
        if (c <= 0xFF) return !escaped_byte_[c];
        return last_plain_ > 0xFF && (c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF));
    }

    // A character a string's run of plain ones stopped at.
    void special(Units& to, uint32_t c) {
        if (escaped(c))
            escape(to, c);
        else
            to.character(unescaped_form(c));
    }

    static void escape(Units& to, uint32_t c) {
        if (char short_form = short_escape(c)) {
            to.ascii('\\');
            to.ascii(short_form);
        } else if (c > 0xFFFF) {
            c -= 0x10000;
            unit_escape(to, 0xD800 + (c >> 10));
            unit_escape(to, 0xDC00 + (c & 0x3FF));
        } else {
            unit_escape(to, c);
        }
    }

    static void unit_escape(Units& to, uint32_t unit) {
        static constexpr char hex[] = "0123456789ABCDEF";
        char form[6] = {'\\', 'u'};
        for (int i = 0; i < 4; ++i) form[2 + i] = hex[(unit >> (12 - 4 * i)) & 0xF];
        to.ascii(std::string_view(form, 6));
    }

    // The end of the run of plain characters from p, at most a stretch
    // long; `widest` gathers the bits of its characters.
    template <uint32_t Unit>
    const uint8_t* plain_run(const uint8_t* p, const uint8_t* end, uint32_t& widest) const {
        for (; p < end; p += Unit) {
            uint32_t c = text_buffer::get_char(p, Unit);
            if (!plain(c)) break;
            widest |= c;
        }
        return p;
    }

    const uint8_t* plain_bytes(const uint8_t* p, const uint8_t* end) const {
        while (p < end && !escaped_byte_[*p]) ++p;
        return p;
    }

    // A text from its position to its tail, as a JSON string: runs of
    // plain characters are copied whole, each in the narrowest unit.
    void string_of(const Cell& s) {
        Buffer* b = memory::buffer_of(s.w2);
        uint32_t unit = b->unit();
        const uint8_t* p = b->head + size_t(string::head_index(s)) * unit;
        text_.ascii('"');
        while (p < b->tail) {
            runtime::poll();
            const uint8_t* end = p + std::min<size_t>(b->tail - p, runtime::copy_stretch_bytes);
            uint32_t widest = 0;
            const uint8_t* stop = unit == 1   ? plain_bytes(p, end)
                                  : unit == 2 ? plain_run<2>(p, end, widest)
                                              : plain_run<4>(p, end, widest);
            text_.characters(p, size_t(stop - p) / unit, unit, unicode::unit_for(widest));
            p = stop;
            if (p == end) continue;
            special(text_, string::get_char(p, unit));
            p += unit;
        }
        text_.ascii('"');
    }

    // The characters of a string, none escaped, as string_of writes them.
    void plain_characters(Units& to, const Cell& s) {
        Buffer* b = memory::buffer_of(s.w2);
        uint32_t unit = b->unit();
        for (const uint8_t* p = b->head + size_t(string::head_index(s)) * unit; p < b->tail;
             p += unit)
            to.character(unescaped_form(string::get_char(p, unit)));
    }

    // The form (other strings) or mold of a value, as a JSON string.
    void text_of(const Cell& v, bool formed) {
        Rooted<Cell> source(v), buffer;
        string::make_at(*buffer, 16);
        if (formed)
            dispatch::form(*source, *buffer, nullptr, INT32_MAX);
        else
            dispatch::mold(*source, *buffer, false, false, false, nullptr, INT32_MAX, 0);
        string_of(*buffer);
    }

    [[gnu::noinline]] void other(const Cell& v) {
        uint32_t type = cell::type_of(v);
        if (is_block_type(type)) {
            Rooted<Cell> spec(v), converted;
            dispatch::to(&*converted, &*spec, TYPE_BLOCK);
            array(*converted);
        } else {
            text_of(v, is_text_type(type));
        }
    }

    // Notes a container as open; refuses one already open and nesting too
    // deep.
    void enter(const Cell& container) {
        for (const Cell& outer : open_)
            if (natives::same_value_q(outer, container))
                runtime::fire_error(runtime::Category::internal, err::internal::no_cycle);
        if (open_.size() >= deepest)
            runtime::fire_error(runtime::Category::internal, err::internal::too_deep);
        open_.push_back(container);
    }

    // After "[" or "{": the line break and indentation of the first item.
    void open_items() {
        if (!pretty_) return;
        ++level_;
        text_.ascii('\n');
        indentation();
    }

    void between_items() {
        text_.ascii(',');
        if (!pretty_) return;
        text_.ascii('\n');
        indentation();
    }

    void close_items() {
        if (!pretty_) return;
        --level_;
        text_.ascii('\n');
        indentation();
    }

    void indentation() {
        for (int32_t i = 0; i < level_; ++i) text_.append_kept(indent_);
    }

    void array(const Cell& block) {
        Rooted<Cell> held(block);
        if (block::rs_length(*held) <= 0) {
            text_.ascii("[]");
            return;
        }
        enter(*held);
        text_.ascii('[');
        open_items();
        for (int32_t i = 0; i < block::rs_length(*held); ++i) {
            if (i) between_items();
            // A copy: writing the item may allocate and move the cells.
            Cell item = block::rs_head(*held)[i];
            value(item);
        }
        close_items();
        text_.ascii(']');
        open_.pop_back();
    }

    void key(const Cell& k) {
        if (word::any_word(cell::type_of(k)))
            text_.append_kept(word_key(k.w2));
        else
            text_key(k);
    }

    // A key other than a word: a string, or the mold of another value.
    [[gnu::noinline]] void text_key(const Cell& k) {
        if (cell::type_of(k) == TYPE_STRING)
            string_of(k);
        else
            text_of(k, false);
        text_.ascii(separator());
    }

    std::string_view separator() const { return pretty_ ? ": " : ":"; }

    // The key of a word, quoted and followed by the separator: formed the
    // first time its symbol is met, as the same words key many objects.
    Units& word_key(uint32_t symbol) {
        if (symbol >= word_keys_.size()) word_keys_.resize(symbol + 1);
        Units& formed = word_keys_[symbol];
        if (formed.empty()) form_word_key(formed, symbol);
        return formed;
    }

    [[gnu::noinline]] void form_word_key(Units& formed, uint32_t symbol) {
        formed.ascii('"');
        escaped_name(formed, symbol::c_name(symbol));
        formed.ascii('"');
        formed.ascii(separator());
    }

    // A name holds no quote or control character, but may hold a
    // backslash or, in ASCII output, other characters to escape. A byte
    // outside valid UTF-8 stands for the character of its value.
    void escaped_name(Units& to, const char* name) {
        const auto* p = reinterpret_cast<const uint8_t*>(name);
        const auto* end = p + std::strlen(name);
        while (p < end) {
            int32_t cp;
            const uint8_t* next = utf8::decode_step(p, end, cp);
            uint32_t c = cp < 0 ? *p : uint32_t(cp);
            p = cp < 0 ? p + 1 : next;
            if (escaped(c))
                escape(to, c);
            else
                to.character(c);
        }
    }

    void object(const Cell& container) {
        Rooted<Cell> held(container);
        bool is_map = cell::type_of(*held) == TYPE_MAP;
        bool empty = is_map ? map::size(*held) == 0 : object::words_count(*held) == 0;
        if (empty) {
            text_.ascii("{}");
            return;
        }
        enter(*held);
        text_.ascii('{');
        open_items();
        if (is_map)
            map_entries(*held);
        else
            object_fields(*held);
        close_items();
        text_.ascii('}');
        open_.pop_back();
    }

    void map_entries(const Cell& map) {
        Cell cursor = map;
        cursor.w1 = 0;
        Cell k{}, v{};
        for (bool first = true; map::next_entry(cursor, k, v); first = false) {
            if (!first) between_items();
            Rooted<Cell> held_value(v);
            key(k);
            value(*held_value);
        }
    }

    void object_fields(const Cell& obj) {
        uint32_t n = object::words_count(obj);
        for (uint32_t i = 0; i < n; ++i) {
            if (i) between_items();
            Cell name = *context::word_at(obj.w1, i);
            key(name);
            Cell field = object::get_values(obj)[i];
            value(field);
        }
    }

    bool pretty_;
    Units indent_;
    uint32_t last_plain_;
    bool escaped_byte_[256];
    int32_t level_ = 0;
    std::vector<Cell> open_;
    std::vector<Units> word_keys_;
    Units text_;
};

} // namespace

void encode(const Cell& value, const Cell& indent, bool ascii, Cell& out) {
    Encoder encoder(indent, ascii);
    encoder.value(value);
    encoder.text().load_into(out);
}

} // namespace kiv::json
