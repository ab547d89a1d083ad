/*
 * Tests the UTF-8 and UTF-16 routines that decode, encode and load text into string buffers, and
 * that widen those buffers. The load tests check that each string gets the smallest unit (1, 2 or
 * 4 bytes) that holds every code point it keeps. They also check that a `remaining` out-parameter
 * reports the bytes of a cut sequence left at the end. Most tests walk a table of cases under
 * SCOPED_TRACE, so a failure names its row. Expected errors are checked through `raises` with an
 * error category and id, and strings are read back with the fixture's `chars` and `unit_of`.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"
#include "tests/unit/text_fixture.h"

using namespace kiv;
using kiv::test::raises;
using kiv::test::TextTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Adds nothing to TextTest; it only gives these tests their own suite name.
class UnicodeTest : public TextTest {};

// Whether body raised access invalid-utf8.
template <class Body>
bool raises_invalid_utf8(Body body) {
    // Fixes the category and id that every malformed-input check in this file expects, so the
    // tables below need not repeat them.
    return kiv::test::raises(runtime::Category::access, err::access::invalid_utf8, body);
}

// One row of the decode table: the input bytes, the expected code point or failure kind, and the
// expected `remaining` afterwards.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    int32_t cp;    // -1: truncated, -2: malformed
    // In every success row `used` equals the row's whole byte count.
    uint32_t used; // bytes consumed on success
};

} // namespace

TEST_F(UnicodeTest, DecodeCharAcceptsWellFormedAndRejectsAsTheDecoderTable) {
    // "overlong three, cut" is malformed, not truncated: E0 followed by 9F already rules out a
    // valid sequence, so no later byte could complete it. "lone continuation BF" and "lead then
    // ascii" show that a valid ASCII byte after a bad one does not save the sequence.
    const DecodeCase cases[] = {
        {"ascii", {0x41}, 0x41, 1},
        {"nul", {0x00}, 0, 1},
        {"two bytes", {0xC3, 0xA9}, 0xE9, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {"last BMP", {0xEF, 0xBF, 0xBF}, 0xFFFF, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {"last code point", {0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 4},
        {"BOM", {0xEF, 0xBB, 0xBF}, 0xFEFF, 3},
        {"truncated two", {0xC3}, -1, 0},
        {"truncated three", {0xE2, 0x82}, -1, 0},
        {"truncated four", {0xF0, 0x9F, 0x98}, -1, 0},
        {"overlong NUL", {0xC0, 0x80}, -2, 0},
        {"overlong C1", {0xC1, 0xBF}, -2, 0},
        {"overlong three", {0xE0, 0x80, 0x80}, -2, 0},
        {"overlong three, cut", {0xE0, 0x9F}, -2, 0},
        {"overlong four", {0xF0, 0x80, 0x80, 0x80}, -2, 0},
        {"lone continuation 80", {0x80}, -2, 0},
        {"lone continuation BF", {0xBF, 0x41}, -2, 0},
        {"high surrogate", {0xED, 0xA0, 0x80}, -2, 0},
        {"low surrogate", {0xED, 0xB0, 0x80}, -2, 0},
        {"last surrogate", {0xED, 0xBF, 0xBF}, -2, 0},
        {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, -2, 0},
        {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, -2, 0},
        {"lead then ascii", {0xC3, 0x41}, -2, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // `remaining` starts as the whole input and is passed by reference, so each branch can
        // check what decode_char left in it.
        uint32_t remaining = uint32_t(c.bytes.size());
        // Malformed rows must raise invalid-utf8. The return value is never looked at.
        if (c.cp == -2) {
            EXPECT_TRUE(raises_invalid_utf8([&] { utf8::decode_char(c.bytes.data(), remaining); }));
        } else if (c.cp == -1) {
            EXPECT_EQ(utf8::decode_char(c.bytes.data(), remaining), -1);
            // A truncated sequence leaves `remaining` exactly as it was passed.
            EXPECT_EQ(remaining, c.bytes.size());
        } else {
            EXPECT_EQ(utf8::decode_char(c.bytes.data(), remaining), c.cp);
            EXPECT_EQ(remaining, c.used);
        }
    }
}

TEST_F(UnicodeTest, DecodingStopsAtTheEndOfTheInput) {
    // The byte after the given range would complete the sequence: it must
    // not be read.
    const Bytes euro = {0xE2, 0x82, 0xAC};
    // Only two of the three euro bytes are in range, so the decoder must see a truncated sequence
    // rather than read the third byte.
    uint32_t remaining = 2;
    EXPECT_EQ(utf8::decode_char(euro.data(), remaining), -1);
    int32_t cp = 0;
    // decode_step returns the end of the range for the cut sequence, not a pointer past it, and
    // reports cp -1.
    EXPECT_EQ(utf8::decode_step(euro.data(), euro.data() + 2, cp), euro.data() + 2);
    EXPECT_EQ(cp, -1);
    // The cut pair still counts as one character, not zero.
    EXPECT_EQ(utf8::count_chars(euro.data(), euro.data() + 2), 1);
}

TEST_F(UnicodeTest, StepCountAndSkip) {
    // Layout: 'a' at 0, é at 1–2, a stray 0x80 at 3, € at 4–6, 'z' at 7. That makes five
    // characters, the stray byte among them.
    const Bytes s = {'a', 0xC3, 0xA9, 0x80, 0xE2, 0x82, 0xAC, 'z'};
    const uint8_t* end = s.data() + s.size();
    int32_t cp;
    EXPECT_EQ(utf8::decode_step(s.data() + 1, end, cp), s.data() + 3);
    EXPECT_EQ(cp, 0xE9);
    // A stray continuation byte is one bad character.
    EXPECT_EQ(utf8::decode_step(s.data() + 3, end, cp), s.data() + 4);
    EXPECT_EQ(cp, -1);
    EXPECT_EQ(utf8::count_chars(s.data(), end), 5);
    EXPECT_EQ(utf8::count_chars(s.data(), s.data()), 0);
    // skip_chars returns the start of the n-th character, counting from 1. So n=1 gives offset 0
    // and n=3 gives offset 3 (the stray byte). A count past the end stops at `end`.
    EXPECT_EQ(utf8::skip_chars(s.data(), end, 1), s.data());
    EXPECT_EQ(utf8::skip_chars(s.data(), end, 3), s.data() + 3);
    EXPECT_EQ(utf8::skip_chars(s.data(), end, 99), end);
    // An ASCII byte yields 0 here, not 1. A lead byte yields its whole sequence length.
    EXPECT_EQ(utf8::seq_length('a'), 0);
    EXPECT_EQ(utf8::seq_length(0xC3), 2);
    EXPECT_EQ(utf8::seq_length(0xE2), 3);
    EXPECT_EQ(utf8::seq_length(0xF0), 4);
}

TEST_F(UnicodeTest, EncodeCharForms) {
    struct Case {
        uint32_t cp;
        Bytes bytes;
    };
    // The rows sit on each side of each length change: 7F/80, 7FF/800 and FFFF/10000, plus the
    // last code point.
    const Case cases[] = {{0x41, {0x41}},
                          {0x7F, {0x7F}},
                          {0x80, {0xC2, 0x80}},
                          {0x7FF, {0xDF, 0xBF}},
                          {0x800, {0xE0, 0xA0, 0x80}},
                          // Lone surrogates have no UTF-8 form: U+FFFD.
                          {0xD800, {0xEF, 0xBF, 0xBD}},
                          {0xDFFF, {0xEF, 0xBF, 0xBD}},
                          {0xFFFF, {0xEF, 0xBF, 0xBF}},
                          {0x10000, {0xF0, 0x90, 0x80, 0x80}},
                          {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}}};
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        // encode_char returns the number of bytes written, and char_length must agree with it for
        // every row.
        ASSERT_EQ(utf8::encode_char(c.cp, out), c.bytes.size()) << std::hex << c.cp;
        EXPECT_EQ(Bytes(out, out + c.bytes.size()), c.bytes);
        EXPECT_EQ(utf8::char_length(c.cp), c.bytes.size());
    }
    uint8_t out[4] = {};
    // With room for two bytes, only the first two of the euro sign's three bytes are written, and
    // 2 is returned.
    EXPECT_EQ(utf8::encode_char_bounded(0x20AC, out, 2), 2u);
    EXPECT_EQ(out[0], 0xE2);
    EXPECT_EQ(out[1], 0x82);
    // A code point past U+10FFFF raises script invalid-char, a different category from the access
    // errors of decoding.
    EXPECT_TRUE(raises(runtime::Category::script, err::script::invalid_char,
                       [&] { utf8::encode_char(0x110000, out); }));
}

TEST_F(UnicodeTest, LoadUtf8PicksTheSmallestUnit) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::u32string chars;
        uint32_t unit;
        uint32_t remaining;
    };
    // A leading BOM is dropped. é (U+00E9) still fits unit 1. A cut tail is left out and its byte
    // count is reported, as in "cut three-byte tail", which keeps "ab" and reports 2.
    const Case cases[] = {
        {"BOM alone", {0xEF, 0xBB, 0xBF}, U"", 1, 0},
        {"BOM then A", {0xEF, 0xBB, 0xBF, 0x41}, U"A", 1, 0},
        {"Latin-1 stays in bytes", {0xC3, 0xA9}, U"\u00E9", 1, 0},
        {"BMP widens to 2", {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, U"a\u00E9\u20AC", 2, 0},
        {"astral widens to 4",
         {'a', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'b'},
         U"a\u20AC\U0001F600b",
         4,
         0},
        {"1 to 4 at once", {0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", 4, 0},
        {"ASCII runs on both sides of a widening",
         {'a', 'b', 'c', 0xE2, 0x82, 0xAC, 'd', 'e', 'f', 0xC3, 0xA9, 'g'},
         U"abc\u20ACdef\u00E9g",
         2,
         0},
        {"cut three-byte tail", {'a', 'b', 0xE2, 0x82}, U"ab", 1, 2},
        {"empty", {}, U"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 99 shows that load_utf8 writes `remaining` even when it is 0.
        uint32_t remaining = 99;
        Cell s{TYPE_STRING, 0, 0, 0};
        // The last argument false keeps CRs as they are. The result is the new node, stored as the
        // string's w2.
        s.w2 = unicode::load_utf8(c.bytes.data(), uint32_t(c.bytes.size()), 0, &remaining, false);
        EXPECT_EQ(chars(s), c.chars);
        EXPECT_EQ(unit_of(s), c.unit);
        EXPECT_EQ(remaining, c.remaining);
    }
}

TEST_F(UnicodeTest, LoadUtf8LineEndsAndErrors) {
    const std::string crlf = "a\r\nb\rc\r";
    Cell s{TYPE_STRING, 0, 0, 0};
    s.w2 = unicode::load_utf8(reinterpret_cast<const uint8_t*>(crlf.data()), uint32_t(crlf.size()),
                              0, nullptr, true);
    // With the flag on, both CR LF and a lone CR, even a final one, become a single LF.
    EXPECT_EQ(chars(s), U"a\nb\nc\n");
    const Bytes lone = {0x80};
    EXPECT_TRUE(raises_invalid_utf8([&] { unicode::load_utf8_plain(lone.data(), 1); }));
    const Bytes surrogate = {'x', 0xED, 0xA0, 0x80};
    EXPECT_TRUE(raises_invalid_utf8([&] { unicode::load_utf8_plain(surrogate.data(), 4); }));
    // Whole text that ends inside a sequence loses no byte in silence.
    const Bytes cut = {'c', 'a', 'f', 0xE9};
    // The plain and inner loaders have no `remaining` to report, so a tail cut after 0xE9 raises
    // instead.
    EXPECT_TRUE(raises_invalid_utf8([&] { unicode::load_utf8_plain(cut.data(), 4); }));
    EXPECT_TRUE(raises_invalid_utf8([&] { unicode::load_utf8_inner(cut.data(), 4); }));
}

TEST_F(UnicodeTest, LoadUtf8TakesAsciiRunsWholeUpToWhatEndsThem) {
    // ASCII runs of every length up to past two words of eight bytes, then
    // what ends them, then a run of nine: in each unit, with and without
    // CRs turned into line feeds.
    struct Stop {
        const char* name;
        std::string bytes;
        std::u32string chars;
        std::u32string chars_cr; // with CRs turned into line feeds
        uint32_t unit;
    };
    const Stop stops[] = {
        {"Latin-1", "\u00E9", U"\u00E9", U"\u00E9", 1},
        {"2 bytes past U+00FF", "\u0100", U"\u0100", U"\u0100", 2},
        {"3 bytes", "\u20AC", U"\u20AC", U"\u20AC", 2},
        {"4 bytes", "\U0001F600", U"\U0001F600", U"\U0001F600", 4},
        {"CR LF", "\r\n", U"\r\n", U"\n", 1},
        {"a lone CR", "\r", U"\r", U"\n", 1},
    };
    const std::string letters = "abcdefghijklmnopqrstu";
    for (const Stop& stop : stops) {
        // n runs from 0 to 21, so the stop falls at every offset through and past the first
        // sixteen bytes.
        for (size_t n = 0; n <= letters.size(); ++n) {
            SCOPED_TRACE(std::string(stop.name) + " after " + std::to_string(n));
            std::string utf8 = letters.substr(0, n) + stop.bytes + "vwxyz1234";
            auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
            auto length = uint32_t(utf8.size());
            std::u32string before(letters.begin(), letters.begin() + long(n));
            EXPECT_TRUE(utf8::valid(bytes, bytes + length));
            for (bool cr : {false, true}) {
                Cell s{TYPE_STRING, 0, unicode::load_utf8(bytes, length, 0, nullptr, cr), 0};
                // Only the CR stops differ with the flag. Even CR LF keeps unit 1, since the unit
                // depends only on the non-ASCII stops.
                EXPECT_EQ(chars(s), before + (cr ? stop.chars_cr : stop.chars) + U"vwxyz1234");
                EXPECT_EQ(unit_of(s), stop.unit);
            }
            // Keeps the n letters and the stop's first byte, then overwrites that byte with a
            // stray 0x80. valid must reject it at every offset.
            Bytes cut(bytes, bytes + n + 1);
            cut.back() = 0x80;
            EXPECT_FALSE(utf8::valid(cut.data(), cut.data() + cut.size()));
        }
    }
}

TEST_F(UnicodeTest, LoadUtf8LeavesOutACutSequenceFromTheUnit) {
    uint32_t remaining = 0;
    const Bytes cut = {'a', 0xF0, 0x9F, 0x98};
    Cell s{TYPE_STRING, 0, unicode::load_utf8(cut.data(), 4, 0, &remaining, false), 0};
    EXPECT_EQ(chars(s), U"a");
    // The cut emoji is not counted when the unit is chosen, so "a" stays in unit 1 and 3 bytes are
    // reported left over.
    EXPECT_EQ(unit_of(s), 1u);
    EXPECT_EQ(remaining, 3u);
}

TEST_F(UnicodeTest, LoadUtf8IntoAWiderStringKeepsItsUnit) {
    Cell s = text("old \u20AC");
    const std::string fresh = "0123456789 caf\u00E9";
    unicode::load_utf8_from(reinterpret_cast<const uint8_t*>(fresh.data()), uint32_t(fresh.size()),
                            s, nullptr);
    EXPECT_EQ(chars(s), U"0123456789 caf\u00E9");
    // All of the new text fits unit 1, yet the string keeps the unit 2 it already had from the
    // euro sign.
    EXPECT_EQ(unit_of(s), 2u);
}

TEST_F(UnicodeTest, LoadUtf8IntoAStringReplacesItsText) {
    Cell s = text("old text \u20AC");
    // After the reset the same load yields unit 1, and `remaining` goes from 7 to 0.
    string::reset(s);
    const std::string fresh = "caf\u00E9";
    uint32_t remaining = 7;
    unicode::load_utf8_from(reinterpret_cast<const uint8_t*>(fresh.data()), uint32_t(fresh.size()),
                            s, &remaining);
    EXPECT_EQ(chars(s), U"caf\u00E9");
    EXPECT_EQ(unit_of(s), 1u);
    EXPECT_EQ(remaining, 0u);
}

namespace {
// Writes each 16-bit unit low byte first, that is little-endian.
Bytes utf16(const std::vector<uint16_t>& units) {
    Bytes out;
    for (uint16_t u : units) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}
} // namespace

// A lone surrogate becomes U+FFFD, which would fit unit 2. Still, every row that holds any
// surrogate expects unit 4 from both check_utf16 and the loader.
TEST_F(UnicodeTest, LoadUtf16ReplacesUnpairedSurrogates) {
    struct Case {
        const char* name;
        std::vector<uint16_t> units;
        std::u32string chars;
        uint32_t unit;
        bool cr;
    };
    const Case cases[] = {
        {"Latin-1", {'a', 0xE9}, U"a\u00E9", 1, false},
        {"BMP", {'a', 0x20AC}, U"a\u20AC", 2, false},
        {"pair", {0xD83D, 0xDE00, 'z'}, U"\U0001F600z", 4, false},
        {"high at end", {'a', 0xD83D}, U"a\uFFFD", 4, false},
        {"high then letter", {0xD83D, 'A'}, U"\uFFFDA", 4, false},
        {"lone low", {0xDE00, 'b'}, U"\uFFFDb", 4, false},
        {"two highs then low", {0xD83D, 0xD83D, 0xDE00}, U"\uFFFD\U0001F600", 4, false},
        {"line ends 1", {'a', '\r', '\n', 'b', '\r', 'c'}, U"a\nb\nc", 1, true},
        {"line ends 2", {0x20AC, '\r', '\n', '\r'}, U"\u20AC\n\n", 2, true},
        {"line ends 4", {0xD83D, 0xDE00, '\r', 'x', '\r', '\n'}, U"\U0001F600\nx\n", 4, true},
        {"CR kept without the flag", {'a', '\r'}, U"a\r", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = utf16(c.units);
        // Both calls take a count of 16-bit units, not of bytes.
        uint32_t count = uint32_t(c.units.size());
        EXPECT_EQ(unicode::check_utf16(bytes.data(), count), c.unit);
        Cell s{TYPE_STRING, 0, 0, 0};
        s.w2 = unicode::load_utf16(bytes.data(), count, nullptr, c.cr);
        EXPECT_EQ(chars(s), c.chars);
        EXPECT_EQ(unit_of(s), c.unit);
    }
}

TEST_F(UnicodeTest, ToUtf16WritesPairsAndLineEnds) {
    Cell s = text("a\n\U0001F600");
    const uint16_t* out = unicode::to_utf16(s);
    ASSERT_NE(out, nullptr);
    // The LF is written as CR LF and the emoji as a surrogate pair. Building a u16string from the
    // pointer relies on a zero unit after the text.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), u"a\r\n\U0001F600");
    int32_t length = 2;
    // Length 2 with the flag off takes two characters, with no CR added before the LF.
    out = unicode::to_utf16_part(s, length, false);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), u"a\n");
    Cell bad = units(std::u32string{U'a', char32_t(0x110000)}, 4);
    length = -1;
    // A unit-4 string holding a value past U+10FFFF gives a null result.
    EXPECT_EQ(unicode::to_utf16_part(bad, length, false), nullptr);
    uint16_t ascii[4];
    unicode::ascii_to_utf16("ok", ascii);
    // "ok" plus its zero terminator needs three of the four units.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ascii)), u"ok");
}

TEST_F(UnicodeTest, ToUtf8UsesTheCacheBuffer) {
    Cell s = text("x\u00E9\n\u20AC");
    // Starts the string at index 1, so the 'x' is not encoded.
    s.w1 = 1; // from the head
    int32_t length = -1;
    uint8_t* out = utf8::from_string_data(s, length, true);
    // With the flag on: é (2 bytes) + CR LF (2) + € (3) = 7 bytes, followed by a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), "\u00E9\r\n\u20AC");
    EXPECT_EQ(out[length], 0);
    NodeId cache = s.w3;
    ASSERT_NE(cache, 0u);
    length = 1;
    out = utf8::from_string(s, length);
    // The second call reuses the cache node that the first call stored in w3.
    EXPECT_EQ(s.w3, cache);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), "\u00E9");
    // Without CR conversion: é 2 + LF 1 + € 3 = 6 bytes.
    EXPECT_EQ(utf8::encoded_length(string::head_ptr(s), string::tail_ptr(s), unit_of(s)), 6u);
    uint8_t room[8] = {};
    EXPECT_EQ(utf8::encode_string_into(s, room, 4, 0, false), 4u); // the euro sign is cut
    // One character, é, is 2 bytes. The flag adds a zero right after it.
    EXPECT_EQ(utf8::encode_string_part(s, room, 1, true), 2u);
    EXPECT_EQ(room[2], 0);
    EXPECT_EQ(utf8::encode_string_part(s, room, 0, false), 0u);
    // A count of -1 encodes the whole string: 6 bytes.
    EXPECT_EQ(utf8::encode_string_part(s, room, -1, false), 6u);
}

TEST_F(UnicodeTest, WideningKeepsTheCharacters) {
    Cell s = text("ab\u00E9");
    s.w1 = 1;
    // Widening happens in place: the same buffer comes back. The offset w1=1 still selects 'b', so
    // it counts characters, not bytes.
    Buffer* b = unicode::widen_1_2(memory::buffer_of(s.w2));
    EXPECT_EQ(b, memory::buffer_of(s.w2));
    EXPECT_EQ(b->unit(), 2u);
    EXPECT_EQ(chars(s), U"b\u00E9");
    unicode::widen_2_4(b);
    EXPECT_EQ(unit_of(s), 4u);
    EXPECT_EQ(chars(s), U"b\u00E9");
    Cell t = text("xyz");
    unicode::widen_1_4(memory::buffer_of(t.w2));
    EXPECT_EQ(unit_of(t), 4u);
    EXPECT_EQ(chars(t), U"xyz");
}
