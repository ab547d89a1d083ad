// A string's sort key, read once for a sort that compares it many times:
// up to 8 of its first units packed big-endian as the sort order sees them
// (folded unless exact), so that most pairs order on one 64-bit
// comparison. Units that fold outside a byte (non-ASCII ones when folding)
// end the packed part; a pair that differs only past what the packed parts
// can tell goes to string::order_bytes over the text's units, kept aside
// (TextSpan) so that the key the sort moves stays small.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "datatypes/sort_keys.h"
#include "datatypes/string.h"

namespace kiv::string {

// Packed into 12 bytes, 4-aligned: a record with its 4-byte position takes
// 16.
struct [[gnu::packed, gnu::aligned(4)]] TextKey {
    uint64_t packed; // the first `known` units, big-endian, zero after them
    uint8_t known;
    // The trailing bytes of `packed` that need not order as the text does:
    // none when the text is wholly packed (a unit past its end is a zero,
    // before any unit), else those past `known`.
    uint8_t unsure;
    bool whole; // known == the text's length
};
static_assert(sizeof(series::Keyed<TextKey>) == 16);

// The units of a text from its head.
struct TextSpan {
    const uint8_t* data;
    int64_t length;
};

namespace text_key_detail {

constexpr uint64_t ones = 0x0101010101010101u;

// The first min(length, 8) bytes at data as a big-endian number, zero
// after them. Reads 8 bytes at once while they lie in the buffer's data
// area (the bytes past the text are masked off).
inline uint64_t first_bytes(const Cell& text, const uint8_t* data, int64_t length) {
    uint32_t n = length < 8 ? uint32_t(length) : 8;
    if (n == 0) return 0;
    uint64_t v = 0;
    if (data + 8 <= memory::buffer_of(text.w2)->data_end()) {
        std::memcpy(&v, data, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    } else {
        for (uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < n ? data[i] : 0);
    }
    return n == 8 ? v : v & ~(~uint64_t(0) >> (8 * n));
}

// Bytes of ASCII letters a-z in v (all below 0x80) turned upper case.
inline uint64_t upper_ascii(uint64_t v) {
    uint64_t from_a = v + (0x80 - 'a') * ones;     // high bit set from 'a' on
    uint64_t past_z = v + (0x80 - 'z' - 1) * ones; // high bit set past 'z'
    return v - ((from_a & ~past_z & 0x80 * ones) >> 2);
}

} // namespace text_key_detail

// Reads the key of a text, and its units into span; false when its units
// are wider than a byte.
inline bool text_key(const Cell& text, bool exact, TextKey& key, TextSpan& span) {
    using namespace text_key_detail;
    if (!narrow_text(text, span.data, span.length)) return false;
    uint64_t v = first_bytes(text, span.data, span.length);
    uint32_t known = span.length < 8 ? uint32_t(span.length) : 8;
    if (!exact) {
        // A unit from 0x80 on ends the packed part.
        if (uint64_t high = v & 0x80 * ones) {
            known = uint32_t(std::countl_zero(high)) / 8;
            v = known ? v & ~(~uint64_t(0) >> (8 * known)) : 0;
        }
        v = upper_ascii(v);
    }
    key.packed = v;
    key.known = uint8_t(known);
    key.whole = known == span.length;
    key.unsure = key.whole ? 0 : uint8_t(8 - known);
    return true;
}

// What order_keys answers for keys that cannot tell the order.
constexpr int32_t keys_cannot_tell = 2;

// The order of two texts, as string::order gives it, from their keys alone:
// -1, 0 or 1, or keys_cannot_tell.
inline int32_t order_keys(const TextKey& a, const TextKey& b) {
    if (a.packed != b.packed) {
        // Two keys sure of all 8 bytes need not find where they differ.
        uint32_t unsure = a.unsure > b.unsure ? a.unsure : b.unsure;
        if ((a.unsure | b.unsure) == 0 ||
            uint32_t(std::countl_zero(a.packed ^ b.packed)) / 8 + unsure < 8)
            return a.packed < b.packed ? -1 : 1;
    } else if (a.whole && b.whole) {
        // Both wholly packed and alike: the shorter comes first.
        return (a.known > b.known) - (a.known < b.known);
    }
    return keys_cannot_tell;
}

// The order of keyed texts, as string::order gives it: on their keys, or
// when those cannot tell, on their units, found by position in `spans`.
struct TextOrder {
    const TextSpan* spans;
    bool exact;

    int32_t operator()(const series::Keyed<TextKey>& a, const series::Keyed<TextKey>& b) const {
        int32_t r = order_keys(a.key, b.key);
        return r != keys_cannot_tell ? r : order_units(a.position, b.position);
    }
    // Out of line, so that the sort's loops, where the comparison above is
    // inlined, load nothing for it; pure (it writes no memory), so that they
    // keep what they loaded across it.
    [[gnu::noinline, gnu::pure]] int32_t order_units(uint32_t a, uint32_t b) const {
        return order_bytes(spans[a].data, spans[a].length, spans[b].data, spans[b].length, exact);
    }
};

} // namespace kiv::string
