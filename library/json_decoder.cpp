#include "library/json_decoder.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/symbol.h"
#include "datatypes/word.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/text_buffer.h"
#include "runtime/types.h"
#include "runtime/unicode.h"

namespace kiv::json {
namespace {

// Arrays and objects open deeper than this give the error value.
constexpr size_t deepest = 1000;

bool is_digit(uint32_t c) {
    return c >= '0' && c <= '9';
}

int hex_value(uint32_t c) {
    if (is_digit(c)) return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// What `at` gives past the end of the text.
constexpr uint32_t end_of_text = 0xFFFFFFFFu;

// A character a string body takes as it is: not its closing quote, an
// escape's backslash or a control character, and one UTF-8 can write.
template <typename Unit>
bool plain_char(Unit c) {
    return c >= 0x20 && c != '"' && c != '\\' && (c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF));
}

// A character of the text that is not plain, as the string gets it: a
// lone surrogate has no UTF-8 form and becomes U+FFFD; one past U+10FFFF
// raises invalid-char, as writing it as UTF-8 does.
uint32_t unpaired_char(uint32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    utf8::char_length(c);
    return c;
}

// Code points into units of `Unit` bytes.
template <uint32_t Unit>
void put_chars(uint8_t* out, const std::u32string& chars) {
    for (char32_t c : chars) {
        text_buffer::put_char(out, Unit, c);
        out += Unit;
    }
}

// One open array or object: where its values start in the work block.
struct Open {
    int32_t first;
    bool object;
};

// A recursive-descent reader over the text's units where they lie (the
// string's buffer is pinned, as values are made meanwhile), with an
// explicit stack of open containers so nesting never grows the C++ stack.
// Values collect in one rooted work block; closing a container moves its
// values into a new block or map. Failure keeps the position of the last
// value or name matched and the line count for the message. `Unit` is the
// type of one unit of the text (1, 2 or 4 bytes).
template <typename Unit>
class Decoder {
  public:
    explicit Decoder(Cell text)
        : pin_(text.w2), text_(string::head_ptr(text)), length_(string::length(text)) {
        block::make_at(*work_, 64);
    }

    bool run(Cell& out) {
        if (!value_tree() || pos_ != length_) return false;
        out = *block::rs_head(*work_);
        return true;
    }

    Failure failure() const { return {line_, mark_, mark_ - last_lf_}; }

  private:
    Unit unit_at(uint32_t i) const {
        return Unit(text_buffer::get_char(text_ + size_t(i) * sizeof(Unit), sizeof(Unit)));
    }

    uint32_t at(uint32_t i) const { return i < length_ ? unit_at(i) : end_of_text; }

    void skip_space() {
        for (;;) {
            uint32_t c = at(pos_);
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++line_;
                last_lf_ = mark_ = pos_;
            } else {
                return;
            }
        }
    }

    bool literal(const char* word) {
        uint32_t i = pos_;
        for (; *word; ++word, ++i)
            if (at(i) != uint32_t(uint8_t(*word))) return false;
        pos_ = i;
        return true;
    }

    void emit(const Cell& value) {
        runtime::poll();
        block::append_value(*work_, value);
    }

    // A value and the white space around it; containers are walked without
    // recursion: opening pushes onto `open`, each value is followed by what
    // its container expects next.
    bool value_tree() {
        std::vector<Open> open;
        for (;;) {
            skip_space();
            uint32_t c = at(pos_);
            if (c == '[' || c == '{') {
                if (open.size() >= deepest) {
                    mark_ = pos_;
                    return false;
                }
                ++pos_;
                open.push_back({block::rs_length(*work_), c == '{'});
                skip_space();
                uint32_t close = c == '{' ? '}' : ']';
                if (at(pos_) == close) {
                    ++pos_;
                    close_top(open);
                } else if (c == '[') {
                    continue; // the first value of the array
                } else if (!name()) {
                    return false;
                } else {
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value is complete: close containers or move to the next item.
            for (;;) {
                mark_ = pos_;
                if (open.empty()) {
                    skip_space();
                    return true;
                }
                skip_space();
                Open& top = open.back();
                uint32_t next = at(pos_);
                if (next == ',') {
                    ++pos_;
                    skip_space();
                    if (top.object && !name()) return false;
                    break;
                }
                if (next != (top.object ? '}' : ']')) return false;
                ++pos_;
                close_top(open);
            }
        }
    }

    // Moves the values of the innermost container, just closed, into its
    // block or map.
    void close_top(std::vector<Open>& open) {
        Open top = open.back();
        open.pop_back();
        Cell items = *work_;
        items.w1 = uint32_t(top.first);
        Rooted<Cell> made;
        if (top.object) {
            map::make_at(*made, &items, uint32_t(block::rs_length(items) / 2));
        } else {
            block::make_at(*made, block::rs_length(items));
            block::append_cells(*made, items);
        }
        block::truncate_at(*work_, top.first);
        emit(*made);
    }

    // A name, the colon after it; the name goes out as a word when the
    // lexer would read all of it as one word, else as the string. Each
    // name's word (or its want of one) is found once a decode.
    bool name() {
        if (!string_body()) return false;
        skip_space();
        if (at(pos_) != ':') return false;
        ++pos_;
        mark_ = pos_;
        auto known = words_.find(chars_);
        if (known == words_.end()) known = words_.emplace(chars_, word_of_name()).first;
        if (cell::type_of(known->second) == TYPE_WORD) {
            emit(known->second);
            return true;
        }
        Rooted<Cell> key;
        make_string(*key);
        emit(*key);
        return true;
    }

    // The word the name just read loads as whole, else an unset cell.
    Cell word_of_name() const {
        std::string utf8;
        for (char32_t c : chars_) {
            uint8_t bytes[4];
            utf8.append(reinterpret_cast<const char*>(bytes), utf8::encode_char(c, bytes));
        }
        // A text may hold names without end, as a server's answers may: a
        // name's word is bound nowhere and its symbol transient, freed once
        // no word names it.
        if (uint32_t symbol = word::symbol_of_whole(utf8, TYPE_WORD, true))
            return Cell{TYPE_WORD, 0, symbol, uint32_t(-1)};
        return Cell{cell::unset_header, 0, 0, 0};
    }

    bool scalar() {
        Rooted<Cell> value;
        if (literal("true")) {
            logic::make_at(*value, true);
        } else if (literal("false")) {
            logic::make_at(*value, false);
        } else if (literal("null")) {
            none::make_at(*value);
        } else if (at(pos_) == '"') {
            if (!string_body()) return false;
            make_string(*value);
        } else if (!number(*value)) {
            return false;
        }
        emit(*value);
        return true;
    }

    uint32_t digits_from(uint32_t i) const {
        while (is_digit(at(i))) ++i;
        return i;
    }

    // Optional minus, an integer part without leading zeros, an optional
    // fraction and exponent, each optional part taken only when whole. An
    // integer of fewer than 12 characters within 32 bits is an integer!,
    // any other number a float!.
    bool number(Cell& value) {
        uint32_t i = pos_;
        if (at(i) == '-') ++i;
        if (!is_digit(at(i))) return false;
        i = at(i) == '0' ? i + 1 : digits_from(i);
        bool integral = true;
        if (at(i) == '.' && is_digit(at(i + 1))) {
            i = digits_from(i + 1);
            integral = false;
        }
        if (at(i) == 'e' || at(i) == 'E') {
            uint32_t j = i + 1;
            if (at(j) == '+' || at(j) == '-') ++j;
            if (is_digit(at(j))) {
                i = digits_from(j);
                integral = false;
            }
        }
        if (integral && i - pos_ < 12) {
            int64_t n = small_integer(pos_, i);
            if (n >= INT32_MIN && n <= INT32_MAX) {
                integer::make_at(value, int32_t(n));
                pos_ = i;
                return true;
            }
        }
        digits_.clear();
        for (uint32_t k = pos_; k < i; ++k) digits_ += char(unit_at(k));
        double d = std::strtod(digits_.c_str(), nullptr);
        if (!std::isfinite(d)) return false;
        float_::make_at(value, d);
        pos_ = i;
        return true;
    }

    // The value of an optional minus and at most 11 digits from `from` to `to`.
    int64_t small_integer(uint32_t from, uint32_t to) const {
        bool negative = unit_at(from) == '-';
        int64_t n = 0;
        for (uint32_t k = from + negative; k < to; ++k) n = n * 10 + (unit_at(k) - '0');
        return negative ? -n : n;
    }

    // A string literal from its opening quote, its characters unescaped
    // into `chars_` and the bits of all of them in `bits_`. A raw control
    // character, a lone backslash, an unknown escape or the escape of a
    // high surrogate not followed by that of a low one fails it; the escape
    // of a low surrogate without a high one is that code point.
    bool string_body() {
        if (at(pos_) != '"') return false;
        chars_.clear();
        bits_ = 0;
        uint32_t i = pos_ + 1;
        for (;;) {
            i = take_plain_run(i);
            uint32_t c = at(i);
            if (c == '"') break;
            if (c == end_of_text || c < 0x20) return false;
            if (c != '\\') {
                take(unpaired_char(c));
                ++i;
                continue;
            }
            uint32_t e = at(i + 1);
            static const std::string singles = "\"\\/bfnrt";
            static const char meanings[] = "\"\\/\b\f\n\r\t";
            size_t which = e < 0x80 ? singles.find(char(e)) : std::string::npos;
            if (which != std::string::npos) {
                take(uint8_t(meanings[which]));
                i += 2;
                continue;
            }
            if (e != 'u') return false;
            int32_t unit = hex4(i + 2);
            if (unit < 0) return false;
            i += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                int32_t low = at(i) == '\\' && at(i + 1) == 'u' ? hex4(i + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF) return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            take(uint32_t(unit));
        }
        pos_ = i + 1;
        return true;
    }

    // Takes the plain characters from `i` on at once; returns where they end.
    uint32_t take_plain_run(uint32_t i) {
        uint32_t end = i;
        Unit bits = 0;
        for (; end < length_ && plain_char(unit_at(end)); ++end) bits |= unit_at(end);
        bits_ |= bits;
        size_t size = chars_.size();
        chars_.resize(size + (end - i));
        for (char32_t* out = chars_.data() + size; i < end; ++i) *out++ = unit_at(i);
        return end;
    }

    void take(uint32_t c) {
        chars_.push_back(char32_t(c));
        bits_ |= c;
    }

    // The characters of the last string body as a new string, in the
    // smallest unit that holds each of them.
    void make_string(Cell& out) {
        uint32_t unit = unicode::unit_for(bits_);
        string::make_at_unit(out, uint32_t(chars_.size()), unit);
        Buffer* buffer = memory::buffer_of(out.w2);
        uint8_t* units = buffer::reserve_tail(buffer, uint32_t(chars_.size()) * unit);
        switch (unit) {
        case 1: put_chars<1>(units, chars_); break;
        case 2: put_chars<2>(units, chars_); break;
        default: put_chars<4>(units, chars_); break;
        }
    }

    int32_t hex4(uint32_t i) const {
        int32_t value = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            int digit = hex_value(at(i + k));
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    Pin pin_;
    const uint8_t* text_;
    uint32_t length_;
    uint32_t pos_ = 0;
    uint32_t mark_ = 0;
    uint32_t last_lf_ = 0;
    uint32_t line_ = 1;
    Rooted<Cell> work_;
    // The characters of the last string body, and their bits or-ed together.
    std::u32string chars_;
    uint32_t bits_ = 0;
    // The text of the last number that is not a small integer.
    std::string digits_;
    // Each name met, with its word, or an unset cell when it is no word.
    std::unordered_map<std::u32string, Cell> words_;
};

template <typename Unit>
bool decode_units(const Cell& text, Cell& out, Failure& failure) {
    Decoder<Unit> decoder(text);
    if (decoder.run(out)) return true;
    failure = decoder.failure();
    return false;
}

} // namespace

bool decode(const Cell& text, Cell& out, Failure& failure) {
    // The names' transient symbols stay until the value made holds them.
    symbol::HoldTransient held;
    switch (memory::buffer_of(text.w2)->unit()) {
    case 1: return decode_units<uint8_t>(text, out, failure);
    case 2: return decode_units<uint16_t>(text, out, failure);
    default: return decode_units<uint32_t>(text, out, failure);
    }
}

} // namespace kiv::json
