/*
 * Tests the lexer's loading of source text into blocks: every value kind, new-line flags, word
 * interning, string units, molding back, round trips of doubles, error reports and survival across
 * collections. show renders a loaded cell as compact text by its type, so expected results can be
 * written as plain strings. LoaderTest sets up the runtime subsystems the lexer needs and wraps
 * loading in load, which returns "error" on a throw, and error_of, which captures the error site
 * and the lexer's report.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "datatype_fixture.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/word.h"
#include "evaluator/lexer.h"
#include "runtime/collector.h"
#include "runtime/roots.h"
#include "runtime/scan_number.h"

using namespace kiv;

namespace {

// Formats a double in its shortest round-trip form; for example, 3e9 gives "3e+09" and infinity
// gives "inf". 32 characters exceed any shortest double text, so the error code is not checked.
std::string number(double d) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, d);
    (void)ec;
    return std::string(text, end);
}

// Walks the buffer named by w2 from the series index w1 to its tail, stepping by the buffer's unit
// of 1, 2 or 4 bytes. Printable ASCII is kept as is and every other code point is written as <n>,
// so é shows as "<233>" and a line feed as "<10>".
std::string characters(const Cell& series) {
    Buffer* b = memory::buffer_of(series.w2);
    std::string out;
    for (uint8_t* p = b->head + series.w1 * b->unit(); p < b->tail; p += b->unit()) {
        uint32_t c = string::get_char(p, b->unit());
        out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "<" + std::to_string(c) + ">";
    }
    return out;
}

// Declared ahead because show and show_cells call each other for nested series.
std::string show(const Cell& c);

std::string show_cells(const Cell& series, const char* open, const char* close) {
    std::string out = open;
    Buffer* b = memory::buffer_of(series.w2);
    for (Cell* e = b->head_cell() + series.w1; e < b->tail_cell(); ++e)
        out += (e == b->head_cell() + series.w1 ? "" : " ") + show(*e);
    return out + close;
}

// A value by its type and payload: words with their decoration, strings
// tagged with their type, series with their cells; "¶" marks a value that
// carries the new-line flag.
std::string show(const Cell& c) {
    // The ¶ mark comes before any type tag, so a flagged float shows as "¶float:1.5".
    std::string mark = c.header & cell::new_line_flag ? "¶" : "";
    uint32_t type = cell::type_of(c);
    auto name = [&] { return std::string(symbol::c_name(c.w2)); };
    switch (type) {
    // The payload word is read as signed, so -7 shows as "-7" and not as its unsigned pattern.
    case TYPE_INTEGER: return mark + std::to_string(int32_t(c.w2));
    case TYPE_FLOAT: return mark + "float:" + number(cell::get_float(c));
    case TYPE_PERCENT: return mark + "percent:" + number(cell::get_float(c));
    case TYPE_TIME: return mark + "time:" + number(cell::get_float(c));
    case TYPE_CHAR: return mark + "char:" + std::to_string(c.w2);
    case TYPE_STRING: return mark + "\"" + characters(c) + "\"";
    case TYPE_FILE: return mark + "file:" + characters(c);
    case TYPE_URL: return mark + "url:" + characters(c);
    case TYPE_EMAIL: return mark + "email:" + characters(c);
    case TYPE_TAG: return mark + "tag:" + characters(c);
    case TYPE_REF: return mark + "ref:" + characters(c);
    case TYPE_WORD: return mark + name();
    case TYPE_SET_WORD: return mark + name() + ":";
    case TYPE_LIT_WORD: return mark + "'" + name();
    case TYPE_GET_WORD: return mark + ":" + name();
    case TYPE_REFINEMENT: return mark + "/" + name();
    case TYPE_ISSUE: return mark + "#" + name();
    case TYPE_BLOCK: return mark + show_cells(c, "[", "]");
    case TYPE_PAREN: return mark + show_cells(c, "(", ")");
    case TYPE_PATH: return mark + show_cells(c, "path(", ")");
    case TYPE_LIT_PATH: return mark + show_cells(c, "lit-path(", ")");
    case TYPE_SET_PATH: return mark + show_cells(c, "set-path(", ")");
    case TYPE_GET_PATH: return mark + show_cells(c, "get-path(", ")");
    case TYPE_LOGIC: return mark + (c.w1 ? "true" : "false");
    case TYPE_NONE: return mark + "none";
    case TYPE_DATATYPE: return mark + "datatype:" + std::to_string(c.w1);
    // An unlisted type still shows as "type" plus its number, so it fails a comparison with a
    // clear result instead of crashing.
    default: return mark + "type" + std::to_string(type);
    }
}

class LoaderTest : public kiv::testing::DatatypeTest {
  protected:
    // Time, symbols, contexts and words are set up before the global context and the lexer.
    // Collection is switched on last, so every load in these tests runs with the collector
    // enabled.
    void SetUp() override {
        DatatypeTest::SetUp();
        time_::init();
        symbol::init();
        context::init();
        word::init();
        context::init_global();
        lexer::init();
        collector::active = true;
    }
    void TearDown() override {
        // Load entries are reset before the base teardown, so each test starts the next with none
        // left over.
        lexer::reset_load_entries();
        DatatypeTest::TearDown();
    }

    // The loaded block of a text shown without its outer brackets, or
    // "error" when loading raised.
    static std::string load(const std::string& src) {
        Rooted<Cell> out;
        // A load that throws runtime::Throw answers "error" instead of a value.
        try {
            lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
        } catch (const runtime::Throw&) {
            return "error";
        }
        std::string s = show(*out);
        // Strips the outer brackets of the loaded block, so the text "a 1" shows as "a 1" and not
        // "[a 1]".
        return s.substr(1, s.size() - 2);
    }

    // The error a text raises: catalog position and the lexer's report.
    static lexer::ErrorReport error_of(const std::string& src, runtime::ErrorSite& site) {
        Rooted<Cell> out;
        // Both globals are cleared first, so that fields a failing load does not set cannot carry
        // over from the previous case.
        lexer::last_report = {};
        runtime::last_error = {runtime::Category::user, 0};
        try {
            lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
            // A load that does not throw still returns the cleared report, which then fails the
            // caller's comparisons as well.
            ADD_FAILURE() << "no error for " << src;
        } catch (const runtime::Throw& t) {
            EXPECT_EQ(t.code, runtime::code::error);
        }
        site = runtime::last_error;
        return lexer::last_report;
    }
};

struct Case {
    const char* source;
    const char* values;
};

TEST_F(LoaderTest, EveryLoadedKind) {
    // Worked values: hex wraps into 32 bits (0FFFFFFFFh is -1), times are seconds (12:30 is
    // 12*3600+30*60 = 45000), and leading zeros do not count toward the integer limit, so
    // 00000000002147483648 is still a float.
    const Case cases[] = {
        // words of every variant
        {"a Foo: 'bar :baz /ref #iss", "a Foo: 'bar :baz /ref #iss"},
        {"< <= <> >= -> + - ** % // /", "< <= <> >= -> + - ** % // /"},
        {"<: a<b>", "<: a tag:b"},
        {"caf\xC3\xA9 \xE4\xBD\xA0", "caf\xC3\xA9 \xE4\xBD\xA0"},
        // Unicode spaces before a word are skipped, and end it
        {"\xC2\xA0"
         "a \xE3\x80\x80"
         "b\xE2\x80\x83"
         "c",
         "a b c"},
        // integers, and integers too big for 32 bits
        {"0 42 -7 +3 1'000'000", "0 42 -7 3 1000000"},
        {"2147483647 -2147483648", "2147483647 -2147483648"},
        {"2147483648 -2147483649 12345678901",
         "float:2147483648 float:-2147483649 float:12345678901"},
        // leading zeros are no digits of the limit
        {"00000000001 -0002147483648 +0'000'000'000'7 00000000002147483648",
         "1 -2147483648 7 float:2147483648"},
        {"0FFh 7FFFFFFFh 0FFFFFFFFh 00000000012h", "255 2147483647 -1 18"},
        // floats, specials, percents
        {"1.5 -0.25 1e3 2.5E-2 .5", "float:1.5 float:-0.25 float:1000 float:0.025 float:0.5"},
        {"1.#INF -1.#INF", "float:inf float:-inf"},
        {"50% 12.5% -1%", "percent:0.5 percent:0.125 percent:-0.01"},
        // time
        {"12:30 1:02:03.5 -0:30", "time:45000 time:3723.5 time:-1800"},
        // chars and strings with escapes
        {"#\"a\" #\"^/\" #\"^(41)\" #\"^(tab)\" #\"\xC3\xA9\"",
         "char:97 char:10 char:65 char:9 char:233"},
        {"\"a^/b\" \"^(41)^(tab)^^\" \"\"", "\"a<10>b\" \"A<9>^\" \"\""},
        {"{a {b} c} {x^}y} {\n}", "\"a {b} c\" \"x}y\" \"<10>\""},
        {"%{a}b}% %%{x}%y}%%", "\"a}b\" \"x}%y\""},
        {"\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"<8364><128512>\""},
        // files, urls, emails, tags, refs
        {"%a/b.txt %\"a b\" %a%20b %caf%C3%A9", "file:a/b.txt file:a b file:a b file:caf<233>"},
        {"http://x.org/a%20b?q=1 mailto:me@x.org", "url:http://x.org/a b?q=1 url:mailto:me@x.org"},
        {"me@x.org <a href=\"x>y\"> @you", "email:me@x.org tag:a href=\"x>y\" ref:you"},
        // blocks, parens, paths
        {"[] [a [b]] (1 (2))", "[] [a [b]] (1 (2))"},
        {"a/b :a/b 'a/b a/b: a/1/(x)/\"s\"/#\"c\"/d",
         "path(a b) get-path(a b) lit-path(a b) "
         "set-path(a b) path(a 1 (x) \"s\" char:99 d)"},
        {"a/:b a/'c", "path(a :b) path(a 'c)"},
        // a colon after any last element makes a set-path
        {"a/\"b\": a/#\"c\": a/1.5: a/:k: a/#x: a/1:02:",
         "set-path(a \"b\") set-path(a char:99) set-path(a float:1.5) set-path(a :k) "
         "set-path(a #x) set-path(a time:3720)"},
        {"a/http://x a/b:/c", "path(a url:http://x) path(a url:b:/c)"},
        // constructions and comments
        {"#(true) #(none) ; gone\nx", "true none ¶x"},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.source), c.values) << c.source;
}

TEST_F(LoaderTest, LoadedScalarsMoldBack) {
    const Case cases[] = {
        {"a Foo: 'bar :baz /ref", "a Foo: 'bar :baz /ref"},
        {"42 -2147483648 0Ah", "42 -2147483648 10"},
        {"1.5 -0.25 1e3 2147483648", "1.5 -0.25 1000.0 2147483648.0"},
        {"50% 12.5%", "50% 12.5%"},
        {"12:30 1:02:03.5 -0:30", "12:30:00 1:02:03.5 -0:30:00"},
        {"#\"a\" #\"^/\" #\"^(41)\"", "#\"a\" #\"^/\" #\"A\""},
    };
    for (const Case& c : cases) {
        // Each source is loaded with collection on; only the molding below runs with it off.
        Rooted<Cell> out;
        lexer::load(*out, reinterpret_cast<const uint8_t*>(c.source), uint32_t(strlen(c.source)));
        collector::active = false; // the fixture's mold buffer is not rooted
        std::string text;
        // Each value is molded on its own and joined with single spaces, so the expected text
        // shows the mold of each scalar. For example, 1e3 molds as "1000.0" and 12:30 as
        // "12:30:00".
        for (Cell* v = block::rs_head(*out); v < block::rs_tail(*out); ++v)
            text += (text.empty() ? "" : " ") + molded(*v);
        collector::active = true;
        EXPECT_EQ(text, c.values) << c.source;
    }
}

// Every double molds to text that loads back as the same double, and that
// to float! reads back the same: the edges of the format, both zeros, and
// random bit patterns (a fixed seed, so that a failure shows again).
TEST_F(LoaderTest, MoldedFloatsLoadBackBitForBit) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Edge values: both zeros, the smallest subnormals, the boundary near the smallest normal, the
    // largest finite values, both infinities, and three values that are hard to round.
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   5e-324,
                                   -5e-324,
                                   2.2250738585072009e-308,
                                   2.2250738585072014e-308,
                                   1.7976931348623157e308,
                                   -1.7976931348623157e308,
                                   inf,
                                   -inf,
                                   9007199254740993.0,
                                   1e23,
                                   0.1};
    // Random 64-bit patterns, with NaNs skipped, fill the list up to 100000 doubles; subnormals
    // and infinities that come up stay in.
    std::mt19937_64 random(58);
    while (doubles.size() < 100000) {
        double d = std::bit_cast<double>(random());
        if (!std::isnan(d)) doubles.push_back(d);
    }
    collector::active = false; // the fixture's mold buffer is not rooted
    // Every molded double is followed by one space, so a single load gives one value per double in
    // the same order.
    std::string text;
    for (double d : doubles) text += molded(float_cell(d)) + " ";
    collector::active = true;

    Rooted<Cell> out;
    lexer::load(*out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    // The count is checked before indexing, so a value lost or split by the load stops the test
    // here.
    ASSERT_EQ(block::rs_length(*out), int32_t(doubles.size()));
    const char* word = text.data();
    for (size_t i = 0; i < doubles.size(); ++i) {
        // Each molded word ends at its trailing space, which every entry has, so strchr always
        // finds one within the text.
        const char* space = std::strchr(word, ' ');
        std::string molded_text(word, space);
        word = space + 1;
        const Cell& loaded = block::rs_head(*out)[i];
        ASSERT_EQ(cell::type_of(loaded), TYPE_FLOAT) << molded_text;
        // Comparing bit patterns tells -0.0 from 0.0, which a double comparison would treat as
        // equal.
        ASSERT_EQ(std::bit_cast<uint64_t>(cell::get_float(loaded)),
                  std::bit_cast<uint64_t>(doubles[i]))
            << molded_text;
        int32_t error;
        // The same molded text must also pass scan_float with no error and give the identical
        // bits.
        double converted =
            lexer::scan_float(molded_text.data(), int32_t(molded_text.size()), 1, error);
        ASSERT_EQ(error, lexer::scan_ok) << molded_text;
        ASSERT_EQ(std::bit_cast<uint64_t>(converted), std::bit_cast<uint64_t>(doubles[i]))
            << molded_text;
    }
}

TEST_F(LoaderTest, WordsAreGlobalAndInterned) {
    Rooted<Cell> out;
    std::string src = "a A a: 'a #a /a";
    lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
    // "a A a: 'a #a /a" gives six words in order: a, A, set-word a, lit-word a, issue a,
    // refinement a.
    Cell* w = block::rs_head(*out);
    EXPECT_EQ(w[0].w2, w[2].w2); // one symbol for one spelling
    EXPECT_NE(w[0].w2, w[1].w2);
    // A resolves to the symbol of a, so case variants share one canonical symbol while keeping
    // their own spelling.
    EXPECT_EQ(symbol::resolve(w[1].w2), w[0].w2);
    // Every word, issue and refinement included, is bound to the global context in w1.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i].w1, context::global) << i;
    EXPECT_EQ(w[0].w3, w[1].w3);     // case variants share the global slot
    EXPECT_EQ(int32_t(w[4].w3), -1); // issues are never resolved
    // Looking a up in the global context finds the same slot the loader stored in w3.
    EXPECT_EQ(context::find_word(context::global, w[0].w2, true), int32_t(w[0].w3));
}

TEST_F(LoaderTest, NewLineFlagsFollowLineBreaks) {
    // The flag goes on the first value after a line break, including the first value inside a
    // block; a closing bracket on its own line adds nothing, and comment-only lines add no value.
    const Case cases[] = {
        {"a b\nc", "a b ¶c"},
        {"\na", "¶a"},
        {"[a\n b\n] c", "[a ¶b] c"},
        {"x\n[\n a [b\n c]]", "x ¶[¶a [b ¶c]]"},
        {"x\na/b/c\n(1)", "x ¶path(a b c) ¶(1)"},
        {"x\n{a\nb} y\n\"z\"", "x ¶\"a<10>b\" y ¶\"z\""},
        {"a ; note\n; more\nb", "a ¶b"},
    };
    for (const Case& c : cases) EXPECT_EQ(load(c.source), c.values) << c.source;
}

TEST_F(LoaderTest, MoldOfLoadedBlocksKeepsTheirLines) {
    // block! and paren! with their workers, so that nested values mold.
    for (uint32_t type : {TYPE_BLOCK, TYPE_PAREN})
        datatype::register_type(type, 0, type == TYPE_BLOCK ? "block!" : "paren!",
                                {{Slot::form, block::form}, {Slot::mold, block::mold}});
    Rooted<Cell> out;
    std::string src = "a: 1\nb: [\n    c 'd\n    #\"e\"\n]\n/f :g";
    lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
    collector::active = false; // the fixture's mold buffer is not rooted
    // Molding rebuilds the line breaks and indentation from the new-line flags and the layout, so
    // the text comes back exactly as loaded.
    EXPECT_EQ(molded(*out), "[a: 1\nb: [\n    c 'd\n    #\"e\"\n]\n/f :g]");
}

TEST_F(LoaderTest, StringsTakeTheUnitOfTheirWidestCharacter) {
    Rooted<Cell> out;
    // é is U+00E9 and fits unit 1; € is U+20AC and needs 2; the escape ^(1F600) needs 4.
    std::string src = "\"abc\" \"\xC3\xA9\" \"\xE2\x82\xAC\" \"^(1F600)\"";
    lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
    Cell* s = block::rs_head(*out);
    const uint32_t units[] = {1, 1, 2, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(memory::buffer_of(s[i].w2)->unit(), units[i]) << i;
}

TEST_F(LoaderTest, LoadsAStringAndScansOneValue) {
    // The source strings are made while nothing is collected: decoding UTF-8
    // into a new string does not yet keep its buffer across a collection.
    collector::active = false;
    Rooted<Cell> text;
    // The 10 bytes are "x", a space, the 3 bytes of €, a colon, a space and "[1]".
    string::load_at(reinterpret_cast<const uint8_t*>("x \xE2\x82\xAC: [1]"), 10, *text,
                    string::Encoding::utf8);
    collector::active = true;
    Rooted<Cell> out;
    lexer::load(*out, *text);
    EXPECT_EQ(show(*out), "[x \xE2\x82\xAC: [1]]");
    ASSERT_NE(word::scan_value, nullptr);
    // The single-value scan takes a text that is one value and nothing more.
    EXPECT_FALSE(word::scan_value(*text, *out));
    string::load_at(reinterpret_cast<const uint8_t*>(" \xE2\x82\xAC:"), 5, *text,
                    string::Encoding::utf8);
    // A leading space is allowed; " €:" is one set-word and nothing more.
    EXPECT_TRUE(word::scan_value(*text, *out));
    EXPECT_EQ(show(*out), "\xE2\x82\xAC:");
    string::load_at(reinterpret_cast<const uint8_t*>("3000000000"), 10, *text,
                    string::Encoding::utf8);
    Rooted<Cell> one;
    // 3000000000 is beyond 32 bits, so the one-value load answers float! and stores 3e9.
    EXPECT_EQ(lexer::load_string(*one, *text, -1, lexer::Options{true}), TYPE_FLOAT);
    EXPECT_EQ(show(*one), "float:3e+09");
    string::load_at(reinterpret_cast<const uint8_t*>(" ; none"), 7, *text, string::Encoding::utf8);
    ASSERT_EQ(characters(*text), " ; none");
    // A text that is only a comment holds no value, so the scan answers false.
    EXPECT_FALSE(word::scan_value(*text, *out));
}

TEST_F(LoaderTest, ByteOrderMarkIsSkipped) {
    // EF BB BF is the UTF-8 byte order mark; only "a 1" is loaded.
    EXPECT_EQ(load("\xEF\xBB\xBF"
                   "a 1"),
              "a 1");
}

TEST_F(LoaderTest, LibrarySourcesLoadInFull) {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    // The test is skipped, not failed, when the source tree's location is not given.
    if (!root) GTEST_SKIP() << "KIV_SOURCE_DIR not set";
    for (const char* name : {"errors.kiv", "natives.kiv", "actions.kiv"}) {
        std::ifstream file(std::string(root) + "/library/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        std::string src((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string loaded = load(src);
        ASSERT_NE(loaded, "error")
            << name << ": " << lexer::last_report.near << " " << lexer::last_report.line;
        // rfind from position 0 is a prefix test: each loaded file must begin with its "Kiv ["
        // header.
        EXPECT_EQ(loaded.rfind("Kiv [", 0), 0u) << name;
    }
    // Spot checks on the catalog: its shape and a nested template.
    std::ifstream file(std::string(root) + "/library/errors.kiv", std::ios::binary);
    std::string src((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string loaded = load(src);
    EXPECT_NE(loaded.find("¶throw: object [¶code: 0 ¶type: \"Throw Error\""), std::string::npos);
    EXPECT_NE(loaded.find("¶invalid: [:arg1 \"invalid\" :arg2 \"at\" :arg3]"), std::string::npos);
}

TEST_F(LoaderTest, ErrorsOfEachFamily) {
    struct ErrorCase {
        const char* source;
        runtime::Category category;
        uint32_t id;
        // 0 where the error names no datatype.
        int32_t type;         // datatype of `invalid` and `not-done`
        const char* expected; // character named by `missing`
        const char* near;
    };
    using runtime::Category;
    namespace syn = err::syntax;
    // The near text starts where the fault is found; for example, "1,2" reports ",2", and "1 2]"
    // reports just "]" with "[" as the missing character.
    const ErrorCase cases[] = {
        {"a \\b", Category::syntax, syn::bad_char, 0, "", "\\b"},
        {"#(nothing)", Category::syntax, syn::malconstruct, 0, "", "#(nothing)"},
        {"[1 2", Category::syntax, syn::missing, 0, "]", "[1 2"},
        {"1 2]", Category::syntax, syn::missing, 0, "[", "]"},
        {"(a", Category::syntax, syn::missing, 0, ")", "(a"},
        {"\"ab\ncd\"", Category::syntax, syn::invalid, TYPE_STRING, "", "\"ab"},
        {"{ab^(zz)}", Category::syntax, syn::invalid, TYPE_STRING, "", "^(zz)}"},
        {"123456789h", Category::syntax, syn::invalid, TYPE_INTEGER, "", "123456789h"},
        {"'a:", Category::syntax, syn::invalid, TYPE_LIT_WORD, "", "'a:"},
        {"1,2", Category::syntax, syn::invalid, TYPE_POINT2D, "", ",2"},
        {"1:2:3:4", Category::syntax, syn::invalid, TYPE_TIME, "", "1:2:3:4"},
        {"31-Apr-2024", Category::syntax, syn::invalid, TYPE_DATE, "", "31-Apr-2024"},
        // Six fraction digits: money keeps five, and drops none silently.
        {"$1.123456", Category::syntax, syn::invalid, TYPE_MONEY, "", "$1.123456"},
        // Pair coordinates are 32-bit integers: nothing is truncated or wrapped.
        {"1.5x2", Category::syntax, syn::invalid, TYPE_PAIR, "", "1.5x2"},
        {"1x2e3", Category::syntax, syn::invalid, TYPE_PAIR, "", "1x2e3"},
        {"2147483648x1", Category::syntax, syn::invalid, TYPE_PAIR, "", "2147483648x1"},
        {"1x-2147483649", Category::syntax, syn::invalid, TYPE_PAIR, "", "1x-2147483649"},
        // Binary literals that do not decode completely.
        {"#{0}", Category::syntax, syn::invalid, TYPE_BINARY, "", "#{0}"},
        {"2#{0101}", Category::syntax, syn::invalid, TYPE_BINARY, "", "2#{0101}"},
        {"64#{QUJDRA}", Category::syntax, syn::invalid, TYPE_BINARY, "", "64#{QUJDRA}"},
        {"64#{QQ=}", Category::syntax, syn::invalid, TYPE_BINARY, "", "64#{QQ=}"},
        {"64#{QQ==x}", Category::syntax, syn::invalid, TYPE_BINARY, "", "64#{QQ==x}"},
    };
    for (const ErrorCase& c : cases) {
        runtime::ErrorSite site{};
        lexer::ErrorReport r = error_of(c.source, site);
        EXPECT_EQ(site, (runtime::ErrorSite{c.category, c.id})) << c.source;
        EXPECT_EQ(r.type, c.type) << c.source;
        // Every case listed is syntax, so all fields are checked for each; a non-syntax case would
        // check only site and type.
        if (c.category != Category::syntax) continue;
        EXPECT_EQ(r.expected, c.expected) << c.source;
        EXPECT_EQ(r.near, c.near) << c.source;
        EXPECT_EQ(r.line, "(line 1)") << c.source;
    }
    runtime::ErrorSite site{};
    EXPECT_EQ(error_of("a\nb\n\"c\nd\"", site).line, "(line 3)");
}

TEST_F(LoaderTest, ValuesSurviveCollectionsDuringTheLoad) {
    std::string src;
    // 300 groups of words, strings, nested blocks, paths and files give the load many allocations
    // to make while collection is on.
    for (int i = 0; i < 300; ++i)
        src += "w" + std::to_string(i) + " \"s" + std::to_string(i) + "\" [b (p) x/y] %f ";
    Rooted<Cell> out;
    lexer::load(*out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()));
    // A forced collection after the load, so any value the loader left unreachable from the rooted
    // result would show as wrong here.
    collector::collect();
    std::string shown = show(*out);
    // The first and last groups must still show whole, proving both ends of the block survived.
    EXPECT_NE(shown.find("w0 \"s0\" [b (p) path(x y)] file:f w1 "), std::string::npos);
    EXPECT_NE(shown.find("w299 \"s299\" [b (p) path(x y)] file:f]"), std::string::npos);
}

} // namespace
