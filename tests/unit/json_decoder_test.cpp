/*
 * Tests how the JSON decoder reads strings and numbers, decoding each text once for every
 * character unit that can hold it, so that each unit's reading path is run on the same input. The
 * fixture builds those sources and hands each decoding to a check lambda. Table-driven cases then
 * give the expected characters and unit of decoded strings, the failure position of broken texts,
 * and whether a number comes out as integer! or float!.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "library/json_decoder.h"
#include "runtime/roots.h"
#include "runtime/types.h"
#include "tests/unit/text_fixture.h"

using namespace kiv;
using kiv::test::TextTest;

namespace {

class JsonDecoderTest : public TextTest {
  protected:
    // The JSON text as a string! of each unit that holds all of it, the
    // narrowest first: the decoder reads each unit size its own way.
    static std::vector<Cell> sources(const std::u32string& json) {
        uint32_t widest = 1;
        for (char32_t c : json) widest = std::max(widest, c > 0xFFFF ? 4u : c > 0xFF ? 2u : 1u);
        std::vector<Cell> texts;
        // The unit doubles from the narrowest up to 4 inclusive, so a plain ASCII text yields
        // three sources (units 1, 2 and 4) and a text with an emoji yields only one.
        for (uint32_t unit = widest; unit <= 4; unit *= 2) texts.push_back(units(json, unit));
        return texts;
    }

    // Decodes the JSON text from each of its sources and gives `check`
    // whether it decoded, the value and the failure; a failed check names
    // the case and the unit of the text.
    template <class Check>
    static void each_decoding(const std::string& name, const std::u32string& json, Check check) {
        // SCOPED_TRACE labels every failure inside the check with the case name and the source's
        // unit, because the same case runs up to three times.
        for (const Cell& source : sources(json)) {
            SCOPED_TRACE(name + ", text of unit " + std::to_string(unit_of(source)));
            // A fresh rooted value and a zeroed failure for each source, so that nothing from one
            // decoding can leak into the next check.
            Rooted<Cell> value;
            json::Failure failure{};
            bool decoded = json::decode(source, *value, failure);
            check(decoded, *value, failure);
        }
    }
};

// Expected result of decoding one JSON string: its code points and the unit of the string! made
// from them.
struct StringCase {
    const char* name;
    std::u32string json;
    std::u32string chars;
    uint32_t unit; // of the string made: the narrowest that holds it
};

// A run of plain characters longer than any buffer the decoder starts with.
std::u32string long_run(char32_t c, size_t n) {
    return std::u32string(n, c);
}

} // namespace

TEST_F(JsonDecoderTest, StringsTakeRunsOfPlainCharactersUpToWhatEndsThem) {
    const StringCase cases[] = {
        {"empty", U"\"\"", U"", 1},
        {"run ends at the quote", U"\"abc\"", U"abc", 1},
        {"run ends at a backslash", U"\"ab\\ncd\"", U"ab\ncd", 1},
        {"runs around every short escape", U"\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"",
         U"a\"b\\c/d\be\ff\ng\rh\ti", 1},
        {"Latin-1 in a run", U"\"caf\u00e9s\"", U"caf\u00e9s", 1},
        {"2-byte characters in a run", U"\"a\u03b4\u03ad\u03bb\u03c4\u03b1\"",
         U"a\u03b4\u03ad\u03bb\u03c4\u03b1", 2},
        {"4-byte characters in a run", U"\"x\U0001F600y\U0001F600\"", U"x\U0001F600y\U0001F600", 4},
        {"a wide character only at the end", U"\"abc\u2713\"", U"abc\u2713", 2},
        {"a Latin-1 escape", U"\"a\\u00e9\"", U"a\u00e9", 1},
        {"a 2-byte escape", U"\"a\\u2713b\"", U"a\u2713b", 2},
        {"a surrogate pair escape", U"\"\\ud83d\\ude00!\"", U"\U0001F600!", 4},
        {"a low surrogate escape alone as that code point", U"\"\\udc00\"",
         std::u32string(1, char32_t(0xDC00)), 2},
        {"a NUL escape", U"\"a\\u0000b\"", std::u32string(U"a") + char32_t(0) + U"b", 1},
        {"a lone surrogate character as U+FFFD", U"\"a\xD800z\"", U"a\uFFFDz", 2},
        {"a leading U+FEFF kept", U"\"\uFEFFab\"", U"\uFEFFab", 2},
        {"U+FEFF kept past the start", U"\"a\uFEFF\"", U"a\uFEFF", 2},
        {"a long ASCII run", U"\"" + long_run(U'q', 70000) + U"\"", long_run(U'q', 70000), 1},
        {"a long run ended by a 4-byte character", U"\"" + long_run(U'q', 70000) + U"\U0001F600\"",
         long_run(U'q', 70000) + U"\U0001F600", 4},
        {"a long 2-byte run", U"\"" + long_run(U'\u03b4', 40000) + U"\"",
         long_run(U'\u03b4', 40000), 2},
    };
    for (const auto& c : cases) {
        // An ASSERT failure inside the lambda returns only from the lambda, so the remaining
        // sources and cases still run.
        each_decoding(c.name, c.json, [&](bool decoded, const Cell& value, const json::Failure&) {
            ASSERT_TRUE(decoded);
            ASSERT_EQ(cell::type_of(value), TYPE_STRING);
            EXPECT_TRUE(chars(value) == c.chars);
            EXPECT_EQ(unit_of(value), c.unit);
        });
    }
}

// A text that must fail to decode, with the line, mark and column its failure must report.
struct FailureCase {
    const char* name;
    std::u32string json;
    json::Failure at;
};

// The expected position is the same whichever unit the source is held in.
TEST_F(JsonDecoderTest, BrokenStringsFailWhereTheLastValueEnded) {
    const FailureCase cases[] = {
        {"the end of the text in a run", U"[1, \"abc", {1, 2, 2}},
        {"the end of the text after a backslash", U"[1, \"abc\\", {1, 2, 2}},
        {"a raw control character after a run", U"[1,\n \"ab\tc\"]", {2, 4, 0}},
        {"an unknown escape", U"\"ab\\x\"", {1, 0, 0}},
        {"a short \\u escape", U"\"\\u12\"", {1, 0, 0}},
        {"a high surrogate alone after a low one", U"\"\\udc00\\ud800\"", {1, 0, 0}},
        {"a high surrogate without a low one", U"\"\\ud83d\\u0041\"", {1, 0, 0}},
        {"a 4-byte character then the end", U"[\"\U0001F600", {1, 0, 0}},
    };
    for (const auto& c : cases) {
        each_decoding(c.name, c.json, [&](bool decoded, const Cell&, const json::Failure& failure) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(failure.line, c.at.line);
            EXPECT_EQ(failure.mark, c.at.mark);
            EXPECT_EQ(failure.column, c.at.column);
        });
    }
}

struct NumberCase {
    const char* json;
    uint32_t type;
    double value;
};

// 2147483648 is one past the 32-bit maximum and becomes float!, as does the 11-character
// 99999999999. "-0" stays an integer 0.
TEST_F(JsonDecoderTest, IntegersOfFewerThan12CharactersWithin32BitsStayIntegers) {
    const NumberCase cases[] = {
        {"0", TYPE_INTEGER, 0},
        {"-0", TYPE_INTEGER, 0},
        {"7", TYPE_INTEGER, 7},
        {"2147483647", TYPE_INTEGER, 2147483647.0},
        {"-2147483648", TYPE_INTEGER, -2147483648.0},
        {"2147483648", TYPE_FLOAT, 2147483648.0},
        {"-2147483649", TYPE_FLOAT, -2147483649.0},
        {"99999999999", TYPE_FLOAT, 99999999999.0},
        {"123456789012345678901234567890", TYPE_FLOAT, 123456789012345678901234567890.0},
        {"1.5", TYPE_FLOAT, 1.5},
        {"-2.5e3", TYPE_FLOAT, -2500},
        {"1E+2", TYPE_FLOAT, 100},
        {"5e-1", TYPE_FLOAT, 0.5},
    };
    for (const auto& c : cases) {
        // JSON numbers here are ASCII, so each byte widens to one char32_t unchanged.
        std::string ascii(c.json);
        each_decoding(ascii, std::u32string(ascii.begin(), ascii.end()),
                      [&](bool decoded, const Cell& value, const json::Failure&) {
                          ASSERT_TRUE(decoded);
                          ASSERT_EQ(cell::type_of(value), c.type);
                          // The conversion to int32_t is exact, because every integer case lies
                          // within 32 bits.
                          if (c.type == TYPE_INTEGER)
                              EXPECT_EQ(integer::get(value), int32_t(c.value));
                          else
                              EXPECT_EQ(float_::get(value), c.value);
                      });
    }
}
