/*
 * Implements the money datatype: a signed fixed-point amount counted in hundred-thousandths of a
 * unit, up to 22 decimal digits, with an optional currency. The currency is a 1-based index into
 * the block at locale/currencies/list. Most handlers unpack a cell with decode into an Amount,
 * work on magnitude, sign and currency apart, and write back with encode, which raises type-limit
 * once the amount leaves the range. Literals enter through from_parts and text leaves through
 * write. Arithmetic runs from the action handlers through do_math, operand and compute, and init
 * binds the handlers to their action slots.
 */
#include "datatypes/money.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/system_object.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/scan_number.h"
#include "runtime/stack.h"
#include "runtime/types.h"

namespace kiv::money {

namespace {

using u128 = unsigned __int128;

// The 22 digits split into 17 integer digits and 5 fraction digits; digit_count - fraction_digits,
// 17, is the integer width used throughout.
constexpr uint32_t digit_count = 22;
constexpr uint32_t fraction_digits = 5;
constexpr uint64_t scale = 100000; // hundred-thousandths in a unit
// 10^22: every amount's count of hundred-thousandths lies below it.
constexpr u128 limit = u128(10000000000000000000ull) * 1000;

// Operation codes of the arithmetic core.
enum Op : int32_t { add, subtract, multiply, divide, remainder };

// Raises a script-category error and never returns, so callers can use it where a value would
// otherwise be returned.
[[noreturn]] void script_error(uint32_t id, const Cell* arg1 = nullptr,
                               const Cell* arg2 = nullptr) {
    runtime::fire_error(runtime::Category::script, id, arg1, arg2);
}

// Raised whenever a result reaches 10^22 hundred-thousandths, and by multiply when the raw product
// overflows 128 bits.
[[noreturn]] void type_limit() {
    Cell type = datatype::value(TYPE_MONEY);
    script_error(err::script::type_limit, &type);
}

// Raised for operands or operations the money arithmetic rejects; the error names the given type.
[[noreturn]] void invalid_type(uint32_t type) {
    Cell datatype = datatype::value(type);
    script_error(err::script::invalid_type, &datatype);
}

// A money value taken apart.
struct Amount {
    // Magnitude only, because the sign lives in negative; a zero may therefore carry either sign.
    u128 units = 0; // hundred-thousandths
    bool negative = false;
    // 1-based index into the currency list, where 0 means no currency; encode stores it in one
    // byte.
    uint32_t currency = 0;
};

// The digits are read and written as two halves of 11 digits, each of
// which fits 64 bits, so that no digit needs a 128-bit division.
constexpr uint64_t half = 100000000000; // 10^11

// The packed byte of two digits 0-99, and the number of a packed byte.
constexpr auto packed_of = [] {
    // Packed decimal puts tens in the high nibble and units in the low nibble, so 47 becomes 0x47.
    std::array<uint8_t, 100> t{};
    for (uint32_t n = 0; n < 100; ++n) t[n] = uint8_t((n / 10) << 4 | n % 10);
    return t;
}();
constexpr auto number_of = [] {
    std::array<uint8_t, 256> t{};
    // Inverse of packed_of for valid bytes: 0x47 gives 4*10+7 = 47. encode only ever writes bytes
    // taken from packed_of.
    for (uint32_t b = 0; b < 256; ++b) t[b] = uint8_t((b >> 4) * 10 + (b & 15));
    return t;
}();

// The six digits of bytes 5-7, then the sixteen of bytes 8-15 (words 2
// and 3) folded in place: nibble pairs to bytes 0-99, byte pairs to
// 0-9999, and so on up to one 64-bit number.
Amount decode(const Cell& c) {
    // Byte 4, the low byte of w1, is the currency; bytes 5, 6 and 7 hold the top six digits, byte
    // 5 first.
    uint64_t high = uint64_t(number_of[c.w1 >> 8 & 255]) * 10000 +
                    number_of[c.w1 >> 16 & 255] * 100 + number_of[c.w1 >> 24];
    // Byte 8 (the low byte of w2) holds the most significant of the sixteen digits. Swapping makes
    // it the top byte, so each folding step weighs the higher half of a field by the right power
    // of ten.
    uint64_t x = __builtin_bswap64(uint64_t(c.w3) << 32 | c.w2);
    // Each byte becomes tens*10 + units, so 0x15 turns into 15.
    x = (x & 0x0F0F0F0F0F0F0F0Full) + (x >> 4 & 0x0F0F0F0F0F0F0F0Full) * 10;
    x = (x & 0x00FF00FF00FF00FFull) + (x >> 8 & 0x00FF00FF00FF00FFull) * 100;
    x = (x & 0x0000FFFF0000FFFFull) + (x >> 16 & 0x0000FFFF0000FFFFull) * 10000;
    x = (x & 0xFFFFFFFFull) + (x >> 32) * 100000000;
    Amount a;
    // The low part carries 16 digits, so the high six are scaled by 10^16.
    a.units = u128(high) * 10000000000000000ull + x;
    a.negative = (c.header & sign_bit) != 0;
    a.currency = c.w1 & 255;
    return a;
}

// Writes a whole money cell; a zero amount has its sign cleared (only a
// zero read from text keeps one), an amount beyond 17 integer digits raises
// type-limit.
Cell* encode(Cell& c, const Amount& a) {
    // limit is 10^22, one past the largest 22-digit count.
    if (a.units >= limit) type_limit();
    // units / 10^11 from a floating estimate corrected by one, which
    // spares a call of the 128-bit division.
    uint64_t high = uint64_t(double(a.units) / double(half));
    // rest is computed in 128 bits and then cast. A guess one too large makes it negative, and one
    // too small leaves it at or above 10^11; each case moves one unit between high and rest.
    int64_t rest = int64_t(a.units - u128(high) * half);
    if (rest < 0) --high, rest += int64_t(half);
    if (rest >= int64_t(half)) ++high, rest -= int64_t(half);
    uint64_t low = uint64_t(rest);
    // Four groups of digits on byte boundaries (4, 6, 6 and 6 digits),
    // each turned into bytes apart, so that the divisions run side by side.
    uint64_t millions = high * 100000 + low / 1000000; // units / 10^6
    // g3 is units mod 10^6 because 10^11 is a multiple of 10^6; g2, g1 and g0 are the next groups
    // up, and g0 holds the top four digits. For example, $1.50 is 150000 units, giving g3 = 150000
    // and zero in every other group.
    uint32_t g3 = uint32_t(low % 1000000), g2 = uint32_t(millions % 1000000);
    uint64_t g01 = millions / 1000000;
    uint32_t g1 = uint32_t(g01 % 1000000), g0 = uint32_t(g01 / 1000000);
    uint32_t b[16];
    auto six = [&](uint32_t g, uint32_t at) {
        b[at] = packed_of[g / 10000];
        b[at + 1] = packed_of[g / 100 % 100];
        b[at + 2] = packed_of[g % 100];
    };
    // The four digits of g0 and the first two of g1 fill bytes 5-7, which is the layout decode
    // reads back.
    b[5] = packed_of[g0 / 100];
    b[6] = packed_of[g0 % 100];
    six(g1, 7);
    six(g2, 10);
    six(g3, 13);
    // A zero magnitude never gets the sign bit here; from_parts sets it again afterward for a
    // signed zero read from text.
    c.header = TYPE_MONEY | (a.negative && a.units ? sign_bit : 0);
    // The currency index shares w1 with three digit bytes, so it must fit in 8 bits.
    c.w1 = a.currency | b[5] << 8 | b[6] << 16 | b[7] << 24;
    c.w2 = b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24;
    c.w3 = b[12] | b[13] << 8 | b[14] << 16 | b[15] << 24;
    return &c;
}

// The 22 digits of an amount, most significant first.
void digits_of(u128 units, char out[digit_count]) {
    // Fills all 22 places, leading zeros included, with no terminator; callers always pass
    // explicit lengths.
    for (uint32_t i = digit_count; i-- > 0;) {
        out[i] = char('0' + int(units % 10));
        units /= 10;
    }
}

// ------------------------------------------------------------ currencies

const Cell* currency_list() {
    // A missing path, or a value that is not a block, means no currencies are known.
    const Cell* list = system_object::find({"locale", "currencies", "list"});
    return list && cell::type_of(*list) == TYPE_BLOCK ? list : nullptr;
}

// The 1-based position of a currency word in the list, 0 when absent; past
// the 255 positions a cell can hold raises bad-denom.
uint32_t currency_index(uint32_t symbol, const Cell& named) {
    // Without a list every currency counts as absent.
    const Cell* list = currency_list();
    if (!list) return 0;
    // Words are compared by resolved symbol, and the first matching entry wins.
    uint32_t canonical = symbol::resolve(symbol);
    const Cell* words = block::rs_head(*list);
    int32_t n = block::rs_length(*list);
    for (int32_t i = 0; i < n; ++i) {
        if (cell::type_of(words[i]) != TYPE_WORD || symbol::resolve(words[i].w2) != canonical)
            continue;
        // Index i+1 must fit the currency byte of a cell, so entries from the 256th on cannot be
        // used.
        if (i >= 255) script_error(err::script::bad_denom, &named);
        return uint32_t(i + 1);
    }
    return 0;
}

// The word of a currency index, or null when the list has no such entry.
const Cell* currency_word(uint32_t index) {
    const Cell* list = currency_list();
    // Index 0 means no currency; an index beyond the list's current length also gives null.
    if (!list || index == 0 || int32_t(index) > block::rs_length(*list)) return nullptr;
    return &block::rs_head(*list)[index - 1];
}

// ------------------------------------------------------------ text

// Integer and fraction digit texts into units; false beyond the range.
bool units_of(std::string_view whole, std::string_view fraction, u128& units) {
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    // Leading zeros are stripped first, so only significant integer digits count against the 17
    // allowed; at most 5 fraction digits are accepted.
    if (whole.size() > digit_count - fraction_digits || fraction.size() > fraction_digits)
        return false;
    units = 0;
    for (char c : whole) units = units * 10 + uint32_t(c - '0');
    // Missing fraction digits are padded with zeros: whole "12" and fraction "5" give 12*10^5 +
    // 50000 = 1250000.
    for (uint32_t i = 0; i < fraction_digits; ++i)
        units = units * 10 + (i < fraction.size() ? uint32_t(fraction[i] - '0') : 0);
    return true;
}

// Number of fraction digits shown: options/money-digits when it is an integer, clamped to 0-5, and
// 2 otherwise.
int32_t money_digits() {
    const Cell* digits = system_object::find({"options", "money-digits"});
    if (!digits || cell::type_of(*digits) != TYPE_INTEGER) return 2;
    return std::clamp(integer::get(*digits), 0, int32_t(fraction_digits));
}

// [-][CCC]$digits[.fraction]: form groups the integer digits by three.
// A negative amount keeps its sign when the digits written are all zero
// (-$0.001 with two fraction digits is written -$0.00); that text reads
// back as a zero that keeps its sign, and so molds the same again.
int32_t write(const Cell& value, Cell& buffer, int32_t part, bool group, int32_t fraction) {
    Amount a = decode(value);
    char d[digit_count];
    digits_of(a.units, d);
    std::string text;
    if (a.negative) text += '-';
    if (const Cell* code = currency_word(a.currency)) text += symbol::c_name(code->w2);
    text += '$';
    // Leading zeros are skipped, but the loop stops at index 16, so the units digit is always
    // written and a zero integer part prints as 0.
    uint32_t first = 0;
    while (first < digit_count - fraction_digits - 1 && d[first] == '0') ++first;
    for (uint32_t i = first; i < digit_count - fraction_digits; ++i) {
        // An apostrophe goes before each later digit whose count of remaining integer digits is a
        // multiple of three, so 1234567 is written 1'234'567.
        if (group && i > first && (digit_count - fraction_digits - i) % 3 == 0) text += '\'';
        text += d[i];
    }
    // The fraction is cut, not rounded: $1.23999 with two digits is written $1.23.
    if (fraction > 0) {
        text += '.';
        text.append(d + digit_count - fraction_digits, size_t(fraction));
    }
    string::append_c_string(buffer, text.c_str());
    // Returns part minus the number of characters written.
    return part - int32_t(text.size());
}

int32_t form(const Cell* value, Cell* buffer, const Cell*, int32_t part) {
    // form groups the integer digits and uses the configured fraction count; its spec argument is
    // not used.
    return write(*value, *buffer, part, true, money_digits());
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool, const Cell*, int32_t part,
             int32_t) {
    // With all set, every one of the five fraction digits is written, so no stored digit is lost;
    // otherwise the configured count applies and no grouping is done.
    return write(*value, *buffer, part, false, all ? int32_t(fraction_digits) : money_digits());
}

// ------------------------------------------------------------ operands

Amount amount_of(int32_t value) {
    Amount a;
    a.negative = value < 0;
    // Negating in 64 bits keeps -2147483648 in range; -3 becomes 300000 units with the sign set.
    a.units = u128(value < 0 ? -int64_t(value) : int64_t(value)) * scale;
    return a;
}

// An operand of the arithmetic as an amount.
Amount operand(const Cell& value) {
    Cell converted;
    switch (cell::type_of(value)) {
    case TYPE_MONEY: return decode(value);
    case TYPE_INTEGER: return amount_of(integer::get(value));
    // Floats and percents go through from_float, so digits past the fifth fraction digit are
    // dropped and out-of-range values raise bad-make-arg. Integers and floats bring no currency.
    case TYPE_FLOAT:
    case TYPE_PERCENT: return decode(*from_float(converted, cell::get_float(value)));
    // Every other type raises invalid-type.
    default: invalid_type(cell::type_of(value));
    }
}

// Signed sum of two amounts.
Amount sum(Amount a, Amount b) {
    // Like signs add magnitudes; the total may reach the limit, which encode then rejects.
    if (a.negative == b.negative) {
        a.units += b.units;
        return a;
    }
    // Otherwise the larger magnitude keeps its sign: 5 + -8 returns b with 3 units, negative.
    // Equal magnitudes return a's zero with a's sign. The currency comes from whichever operand is
    // returned.
    if (a.units >= b.units) {
        a.units -= b.units;
        return a;
    }
    b.units -= a.units;
    return b;
}

// -1, 0 or 1 by signed amount.
int32_t compare_amounts(const Amount& a, const Amount& b) {
    // Zeros of either sign are equal, so -$0.00 compares equal to $0.
    if (a.units == 0 && b.units == 0) return 0;
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int32_t by_magnitude = (a.units > b.units) - (a.units < b.units);
    // Between two negatives, the larger magnitude is the smaller value.
    return a.negative ? -by_magnitude : by_magnitude;
}

Amount compute(Amount a, Amount b, int32_t op) {
    switch (op) {
    case add: return sum(a, b);
    // Subtraction adds b with its sign flipped.
    case subtract: b.negative = !b.negative; return sum(a, b);
    case multiply: {
        u128 product;
        // Both factors are in hundred-thousandths, so the product is scaled down once. For
        // example, $2 * 3 is 200000 * 300000 = 6*10^10, and dividing by 10^5 gives 600000, $6.
        // Digits below the fifth place are truncated.
        if (__builtin_mul_overflow(a.units, b.units, &product)) type_limit();
        a.units = product / scale;
        a.negative = a.negative != b.negative;
        return a;
    }
    case divide:
        // A zero divisor raises zero-divide. The dividend is then scaled up by 10^5 to keep five
        // fraction digits: $6 / 4 gives 600000 * 10^5 / 400000 = 150000, $1.50.
        if (b.units == 0) runtime::fire_error(runtime::Category::math, err::math::zero_divide);
        // Only a true quotient past the range overflows.
        a.units = a.units * scale / b.units;
        a.negative = a.negative != b.negative;
        return a;
    case remainder:
        if (b.units == 0) runtime::fire_error(runtime::Category::math, err::math::zero_divide);
        // The remainder keeps the dividend's sign: -$7 remainder $2 leaves 100000 units, negative,
        // -$1.
        a.units %= b.units;
        return a;
    default: invalid_type(TYPE_MONEY);
    }
}

} // namespace

// ------------------------------------------------------------ services

bool from_parts(const lexer::MoneyParts& parts, Cell& out) {
    Amount a;
    a.negative = parts.negative;
    // A non-empty code is interned from its three bytes; a code missing from the list makes the
    // literal fail with false.
    if (parts.currency[0]) {
        uint32_t symbol = symbol::intern_bytes(reinterpret_cast<const uint8_t*>(parts.currency), 3);
        Cell named{TYPE_WORD, 0, symbol, 0};
        a.currency = currency_index(symbol, named);
        if (!a.currency) return false;
    }
    // More than 17 significant integer digits or more than 5 fraction digits fail the same way.
    if (!units_of(parts.integer_digits, parts.fraction_digits, a.units)) return false;
    encode(out, a);
    // Zero keeps the sign it is written with (-$0.00 is what a negative
    // amount cut to zero molds to); it still equals $0 in every comparison.
    if (a.negative) out.header |= sign_bit;
    return true;
}

Cell* from_integer(Cell& out, int32_t value) {
    return encode(out, amount_of(value));
}

// The shortest digits that read back as the same double, taken by
// position: digits past the fifth fraction digit are dropped.
Cell* from_float(Cell& out, double value) {
    char text[400];
    // Writes the magnitude in fixed notation with the shortest digits that round-trip. A
    // non-finite value gets an error code so that it reaches the error below.
    auto result = std::isfinite(value) ? std::to_chars(text, text + sizeof text, std::fabs(value),
                                                       std::chars_format::fixed)
                                       : std::to_chars_result{text, std::errc::value_too_large};
    std::string_view digits(text, size_t(result.ptr - text));
    size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : digits.substr(point + 1);
    // Extra fraction digits are truncated: 1.234567 keeps fraction 23456 and gives 123456 units,
    // and any value below 0.00001 becomes zero.
    if (fraction.size() > fraction_digits) fraction = fraction.substr(0, fraction_digits);
    Amount a;
    // An integer part over 17 digits, or a failed conversion, raises bad-make-arg naming both
    // money! and the float.
    if (result.ec != std::errc{} || !units_of(whole, fraction, a.units)) {
        Cell type = datatype::value(TYPE_MONEY);
        Cell number;
        float_::make_at(number, value);
        script_error(err::script::bad_make_arg, &type, &number);
    }
    // -0.0 is not below zero, and a negative value cut to zero loses its sign in encode, so both
    // give an unsigned zero.
    a.negative = value < 0;
    return encode(out, a);
}

int32_t to_integer(const Cell& money) {
    Amount a = decode(money);
    // Truncates toward zero, so -$2.75 gives -2. The bound allows one more on the negative side,
    // which lets -2147483648 fit.
    u128 whole = a.units / scale;
    if (whole > (a.negative ? 2147483648u : 2147483647u)) {
        Cell type = datatype::value(TYPE_INTEGER);
        script_error(err::script::type_limit, &type);
    }
    int64_t value = int64_t(whole);
    return int32_t(a.negative ? -value : value);
}

double to_float(const Cell& money) {
    Amount a = decode(money);
    char d[digit_count];
    digits_of(a.units, d);
    // Builds 17 integer digits, a point and 5 fraction digits, then parses them. The double is
    // thus the one nearest the decimal value, not units divided by 10^5 in floating point.
    std::string text(d, digit_count - fraction_digits);
    text += '.';
    text.append(d + digit_count - fraction_digits, fraction_digits);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return a.negative ? -value : value;
}

int32_t sign(const Cell& money) {
    Amount a = decode(money);
    // A zero reports 0 whatever its sign bit.
    return a.units == 0 ? 0 : a.negative ? -1 : 1;
}

void do_math(int32_t op) {
    // The operands are the frame's first two arguments, and the result overwrites the first.
    Cell* args = frame_args();
    uint32_t left = cell::type_of(args[0]), right = cell::type_of(args[1]);
    // Three cases raise invalid-type: money times money, a non-money left side with divide or
    // remainder, and any op past remainder.
    if (left == TYPE_MONEY && right == TYPE_MONEY && op == multiply) invalid_type(TYPE_MONEY);
    if (left != TYPE_MONEY && (op == divide || op == remainder)) invalid_type(TYPE_MONEY);
    if (op > remainder) invalid_type(TYPE_MONEY);
    Amount a = operand(args[0]), b = operand(args[1]);
    // Two different currencies raise wrong-denom. When only one side has a currency, the result
    // takes it, so USD$2 + 1 gives USD$3.
    if (a.currency && b.currency && a.currency != b.currency)
        script_error(err::script::wrong_denom, &args[0], &args[1]);
    uint32_t currency = b.currency ? b.currency : a.currency;
    Amount result = compute(a, b, op);
    result.currency = currency;
    encode(args[0], result);
    // Money divided by money is a ratio, so the quotient becomes a float: $6 / $4 gives 1.5.
    if (op == divide && left == TYPE_MONEY && right == TYPE_MONEY)
        float_::make_at(args[0], to_float(args[0]));
}

namespace {

// Codes of the comparison operations that compare tests by name; any other code just compares
// amounts.
constexpr int32_t equal = 0, not_equal = 1, strict_equal = 2, lesser = 3, greater_equal = 6,
                  sort_first = 7, sort_second = 8, same = 9, find = 12;

// Returns 0 when equal, -1 or 1 for order and nonzero for unequal, and -2 when value2's type
// cannot be compared.
int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    uint32_t type = cell::type_of(*value2);
    // The exact operations accept only another money value; any other type is unequal at once.
    bool exact = op == strict_equal || op == same || op == find;
    if (exact && type != TYPE_MONEY) return 1;
    Amount a = decode(*value1), b;
    Cell converted;
    switch (type) {
    case TYPE_MONEY: {
        b = decode(*value2);
        // For sorting, values without a currency come first, then values ordered by the name of
        // their currency word, then by amount.
        if (op == sort_first || op == sort_second) {
            if (a.currency != b.currency) {
                if (!a.currency || !b.currency) return a.currency ? 1 : -1;
                int32_t by_word = std::strcmp(symbol::c_name(currency_word(a.currency)->w2),
                                              symbol::c_name(currency_word(b.currency)->w2));
                return (by_word > 0) - (by_word < 0);
            }
        } else if (a.currency && b.currency && a.currency != b.currency) {
            // Codes lesser through greater_equal are the ordering operations, which raise
            // wrong-denom on different currencies; the others just report unequal.
            if (op >= lesser && op <= greater_equal)
                script_error(err::script::wrong_denom, value1, value2);
            return 1;
        } else if (exact && a.currency != b.currency) {
            // Both ways alike, so that hash tables find a key whichever
            // side the probe compares from: USD$1 and $1 are two keys.
            return 1;
        }
        // Loose comparison ignores a currency missing on one side, so USD$1 equals $1 here, while
        // the exact operations call them different.
        break;
    }
    case TYPE_INTEGER: b = decode(*from_integer(converted, integer::get(*value2))); break;
    case TYPE_FLOAT: {
        double f = cell::get_float(*value2);
        bool ordering = op != equal && op != not_equal;
        // NaN is unordered (-2) for ordering operations and unequal to every amount.
        if (std::isnan(f)) return ordering ? -2 : 1;
        // Beyond the range, or too small to be a money amount but not zero:
        // never equal, ordered by the float's sign.
        if (std::fabs(f) >= 1e17 || (f != 0.0 && std::fabs(f) < 1e-5)) {
            if (!ordering) return 1;
            int32_t own = sign(*value1);
            // A float at or beyond 1e17 lies past every amount, so money is below a positive one
            // and above a negative one. A tiny nonzero float yields to the money's own sign, or to
            // its own sign against a zero amount: $0 against 0.000001 gives -1.
            if (std::fabs(f) >= 1e17 || own == 0) return f > 0 ? -1 : 1;
            return own;
        }
        // The remaining floats convert through from_float and are truncated past the fifth
        // fraction digit, so $1 equals 1.000001.
        b = decode(*from_float(converted, f));
        break;
    }
    // Other types cannot be compared with money.
    default: return -2;
    }
    return compare_amounts(a, b);
}

// Shared by make and to: only make accepts a currency word or a block, and with to those cases
// break out to bad-to-arg, as does any other type.
Cell* make_from(Cell* proto, const Cell* spec, bool make) {
    Cell type = datatype::value(TYPE_MONEY);
    switch (cell::type_of(*spec)) {
    // A money spec is copied unchanged, including its currency and a signed zero.
    case TYPE_MONEY: *proto = *spec; return proto;
    case TYPE_INTEGER: return from_integer(*proto, integer::get(*spec));
    case TYPE_FLOAT: return from_float(*proto, cell::get_float(*spec));
    case TYPE_STRING:
    case TYPE_FILE:
    case TYPE_URL:
    case TYPE_TAG:
    case TYPE_EMAIL:
    case TYPE_REF: {
        // The whole text must be one money literal.
        Buffer* b = memory::buffer_of(spec->w2);
        // The whole series from its head is scanned in the buffer's unit width; a scan error or
        // unknown currency raises bad-to-arg.
        uint32_t head = string::head_index(*spec);
        lexer::MoneyParts parts;
        int32_t error;
        lexer::scan_money(b->head + size_t(head) * b->unit(), int32_t(string::length(*spec)),
                          int32_t(b->unit()), parts, error);
        Cell result;
        if (error != lexer::scan_ok || !from_parts(parts, result))
            script_error(err::script::bad_to_arg, &type, spec);
        *proto = result;
        return proto;
    }
    case TYPE_WORD:
        if (!make) break;
        {
            Amount a;
            // A currency word alone gives a zero amount in that currency.
            a.currency = currency_index(spec->w2, *spec);
            if (!a.currency) script_error(err::script::bad_make_arg, &type, spec);
            return encode(*proto, a);
        }
    case TYPE_BLOCK: {
        if (!make) break;
        // [currency] amount [hundred-thousandths]
        const Cell* items = block::rs_head(*spec);
        int32_t n = block::rs_length(*spec);
        int32_t i = 0;
        uint32_t currency = 0;
        // A leading word must name a listed currency.
        if (n > 0 && cell::type_of(items[0]) == TYPE_WORD) {
            currency = currency_index(items[0].w2, items[0]);
            if (!currency) script_error(err::script::bad_make_arg, &type, spec);
            ++i;
        }
        // One or two items must follow the optional currency.
        if (i >= n || n - i > 2) script_error(err::script::bad_make_arg, &type, spec);
        uint32_t amount_type = cell::type_of(items[i]);
        if (amount_type != TYPE_INTEGER && amount_type != TYPE_FLOAT)
            script_error(err::script::bad_make_arg, &type, spec);
        Cell amount_cell;
        Amount a = decode(amount_type == TYPE_INTEGER
                              ? *from_integer(amount_cell, integer::get(items[i]))
                              : *from_float(amount_cell, cell::get_float(items[i])));
        // The optional second integer adds 0 to 99999 hundred-thousandths as a positive amount: a
        // block of USD, 1 and 50 gives 100050 units, USD$1.0005.
        if (i + 1 < n) {
            const Cell& extra = items[i + 1];
            if (cell::type_of(extra) != TYPE_INTEGER || integer::get(extra) < 0 ||
                integer::get(extra) >= int32_t(scale))
                script_error(err::script::bad_make_arg, &type, spec);
            a = sum(a, Amount{u128(integer::get(extra)), false, 0});
        }
        a.currency = currency;
        return encode(*proto, a);
    }
    default: break;
    }
    script_error(err::script::bad_to_arg, &type, spec);
}

Cell* make(Cell* proto, const Cell* spec, uint32_t) {
    return make_from(proto, spec, true);
}

Cell* to(Cell* proto, const Cell* spec, uint32_t) {
    return make_from(proto, spec, false);
}

// ------------------------------------------------------------ paths

// code (1): the currency word or none; amount (2): the value without it.
Cell field(const Cell& value, int32_t index) {
    // Field 1 (code) returns the currency word from the list itself, or none when there is no
    // currency.
    if (index == 1) {
        const Cell* code = currency_word(decode(value).currency);
        return code ? *code : Cell{TYPE_NONE, 0, 0, 0};
    }
    Amount a = decode(value);
    // Field 2 (amount) keeps the sign and magnitude but drops the currency; encode clears the sign
    // of a zero.
    a.currency = 0;
    Cell out;
    encode(out, a);
    return out;
}

int32_t field_of_word(const Cell& word) {
    // Names match by resolved symbol, as in currency lookup.
    uint32_t canonical = symbol::resolve(word.w2);
    if (canonical == symbol::resolve(words::sym<"code">())) return 1;
    if (canonical == symbol::resolve(words::sym<"amount">())) return 2;
    return -1;
}

bool is_word(const Cell& c) {
    uint32_t type = cell::type_of(c);
    // Relies on the word types being numbered contiguously from TYPE_WORD to TYPE_GET_WORD.
    return type >= TYPE_WORD && type <= TYPE_GET_WORD;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool,
                bool, bool, bool) {
    int32_t index = -1;
    // Selectors are the words code and amount, or the integers 1 and 2.
    if (is_word(*element)) {
        index = field_of_word(*element);
        if (index < 0) script_error(err::script::invalid_path, path, element);
    } else if (cell::type_of(*element) == TYPE_INTEGER) {
        index = integer::get(*element);
        if (index < 1 || index > 2) script_error(err::script::out_of_range, element);
    } else {
        script_error(err::script::invalid_path, path, element);
    }
    // A non-null value means a path assignment, which money does not support.
    if (value) script_error(err::script::bad_path_set, path, element);
    // The field goes into a new stack slot, so the parent stays unchanged.
    Cell* pushed = stack::push_raw();
    *pushed = field(*parent, index);
    return pushed;
}

Cell* pick(Cell* value, int32_t index, const Cell* index_cell) {
    // A word index overrides the number; an unknown word gives -1, which falls into the range
    // error.
    if (index_cell && is_word(*index_cell)) index = field_of_word(*index_cell);
    if (index < 1 || index > 2) {
        Cell position{TYPE_INTEGER, 0, uint32_t(index), 0};
        script_error(err::script::out_of_range, index_cell ? index_cell : &position);
    }
    *value = field(*value, index);
    return value;
}

// ------------------------------------------------------------ actions

void add_() {
    do_math(add);
}
void subtract_() {
    do_math(subtract);
}
void multiply_() {
    do_math(multiply);
}
void divide_() {
    do_math(divide);
}
void remainder_() {
    do_math(remainder);
}

void absolute() {
    Cell* args = frame_args();
    // Clears the sign bit in place on the first frame argument, without decoding.
    args[0].header &= ~sign_bit;
}

Cell* negate(Cell* value) {
    Amount a = decode(*value);
    a.negative = !a.negative;
    // Goes through encode, so negating a zero gives an unsigned zero.
    return encode(*value, a);
}

// By the last integer digit.
bool even(const Cell* value) {
    // Only the integer part counts: $3.50 is odd and $4.99 is even.
    return (decode(*value).units / scale) % 2 == 0;
}
bool odd(const Cell* value) {
    return !even(value);
}

Cell* round(Cell* value, const Cell* scale_cell, bool even_, bool down, bool half_down, bool floor,
            bool ceiling, bool half_ceiling) {
    Amount a = decode(*value);
    // The default scale is one whole unit, 100000 hundred-thousandths.
    Amount s{scale, false, 0};
    if (scale_cell) {
        uint32_t type = cell::type_of(*scale_cell);
        if (type != TYPE_MONEY && type != TYPE_INTEGER && type != TYPE_FLOAT) {
            Cell word = word::load("round");
            Cell datatype = datatype::value(type);
            script_error(err::script::not_related, &word, &datatype);
        }
        // Only the scale's magnitude is used; its sign and currency are ignored.
        s = operand(*scale_cell);
    }
    // A zero scale or a zero value leaves the value as it is.
    if (s.units == 0 || a.units == 0) return value;
    u128 r = a.units % s.units;
    if (r == 0) return value;
    // toward is the multiple of the scale nearer zero and away is the next one out. The modes
    // choose between them by magnitude, so floor on a negative value picks away.
    u128 toward = a.units - r, away = a.units + (s.units - r);
    bool positive = !a.negative;
    bool half = r * 2 == s.units;
    bool up;
    if (down)
        up = false;
    else if (floor)
        up = !positive;
    else if (ceiling)
        up = positive;
    else if (half && even_)
        up = (toward / s.units) % 2 == 1;
    else if (half && half_down)
        up = false;
    else if (half && half_ceiling)
        up = positive;
    else
        up = r * 2 >= s.units;
    // For example, $2.345 rounded to $0.01 has r = 500 of 1000, exactly half. With no flag it goes
    // away, to 235000 units, $2.35; with even set it stays at 234000, $2.34, because 234 is even.
    a.units = up ? away : toward;
    // A result rounded to zero loses its sign, and one rounded past the range raises type-limit.
    return encode(*value, a);
}

// Draws digits below the value's own, from its first significant digit:
// while the drawn digits equal the original ones each next digit is drawn
// up to the original digit (an equal draw kept only when two further draws
// agree), and once one came out below, the rest are free.
Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Seeding mixes the three words and the sign bit, and returns unset instead of money.
        random::seed(int32_t(value->w1 ^ value->w2 ^ value->w3 ^ (value->header & sign_bit)));
        *value = Cell{TYPE_UNSET, 0, 0, 0};
        return value;
    }
    Amount a = decode(*value);
    char d[digit_count];
    digits_of(a.units, d);
    uint32_t i = 0;
    while (i < digit_count && d[i] == '0') ++i;
    bool below = false;
    u128 drawn = 0;
    for (; i < digit_count; ++i) {
        int32_t original = d[i] - '0', g;
        if (below) {
            g = random::int_(secure, 10);
        } else {
            for (;;) {
                g = random::int_(secure, original + 1);
                if (g < original) {
                    below = true;
                    break;
                }
                // A digit equal to the original is kept only when two draws from 0-999 match,
                // otherwise it is drawn again. This makes each step far more likely to fall below.
                if (random::int_(secure, 1000) == random::int_(secure, 1000)) break;
            }
        }
        drawn = drawn * 10 + uint32_t(g);
    }
    // The result keeps the value's sign and currency, and its magnitude never exceeds the
    // original.
    a.units = drawn;
    return encode(*value, a);
}

} // namespace

int32_t compare_number(const Cell& number, const Cell& money, int32_t op) {
    // The money side answers from its own side: mirror the order.
    constexpr int32_t mirrored[] = {0, 1, 2, 5, 6, 3, 4, 8, 7, 9, 10, 11, 12};
    // The op is mirrored, swapping codes 3 and 5, 4 and 6, and sort_first with sort_second. The
    // money-side answer is then negated back, while -2 (incomparable) passes through unchanged.
    int32_t result = compare(&money, &number, op >= 0 && op <= 12 ? mirrored[op] : op);
    return result == -2 ? -2 : -result;
}

Cell* as_money(Cell& out, const Cell& currency, const Cell& amount) {
    uint32_t index = currency_index(currency.w2, currency);
    // Unlike make, a word missing from the currency list raises bad-denom.
    if (!index) script_error(err::script::bad_denom, &currency);
    // The amount may be money, integer, float or percent; any currency it carries is replaced.
    Amount a = operand(amount);
    a.currency = index;
    return encode(out, a);
}

void init() {
    // Binds each listed action slot to its money handler.
    datatype::register_type(TYPE_MONEY, 0, "money!",
                            {{Slot::make, make},
                             {Slot::random, random},
                             {Slot::to, to},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::eval_path, eval_path},
                             {Slot::compare, compare},
                             {Slot::absolute, absolute},
                             {Slot::add, add_},
                             {Slot::divide, divide_},
                             {Slot::multiply, multiply_},
                             {Slot::negate, negate},
                             {Slot::remainder, remainder_},
                             {Slot::round, round},
                             {Slot::subtract, subtract_},
                             {Slot::even_q, even},
                             {Slot::odd_q, odd},
                             {Slot::pick, pick}});
}

} // namespace kiv::money
