// The math natives and the text, binary, system and environment natives,
// called through the interpreter with the specs of library/natives.kiv.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "datatypes/binary.h"
#include "datatypes/file.h"
#include "datatypes/map.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/time.h"
#include "datatypes/tuple.h"
#include "datatypes/url.h"
#include "evaluator/exits.h"
#include "evaluator/loops.h"
#include "evaluator/math_natives.h"
#include "evaluator/parse.h"
#include "evaluator/system_natives.h"
#include "interpreter_fixture.h"
#include "runtime/calendar.h"
#include "runtime/case.h"
#include "runtime/heap.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// The error site expected where a native or refinement raises the internal `not_done` error.
constexpr runtime::ErrorSite not_done{runtime::Category::internal, err::internal::not_done};

// The natives the tests bind, by index.
const std::set<int> bound = {8,  77, 80, 37, 40, 47, 48, 49,  50,  51,  52,  53,  54,
                             55, 56, 57, 58, 59, 60, 61, 62,  63,  64,  65,  66,  67,
                             71, 72, 73, 74, 75, 76, 84, 85,  86,  87,  89,  90,  91,
                             93, 94, 95, 96, 97, 98, 99, 100, 101, 103, 104, 105, 106};

// The `name: make native! [[spec] index]` definitions of library/natives.kiv
// for the given indexes, as one text.
std::string native_definitions(const std::set<int>& indexes) {
    // The source root comes from KIV_SOURCE_DIR, or else ".." relative to the working directory.
    // If the file cannot be opened, the loop reads nothing and the text is empty.
    const char* root = std::getenv("KIV_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : "..") + "/library/natives.kiv");
    std::string line, chunk, out;
    // Matches the line that closes a definition, "] N]", capturing its index N.
    std::regex closing(R"(^\] (\d+)\]\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        // A definition's first line resets the chunk. The chunk therefore holds the lines since
        // the latest definition start, and it is kept only when its closing index is wanted.
        if (line.find(": make native! [[") != std::string::npos) chunk.clear();
        chunk += line + "\n";
        if (std::regex_match(line, m, closing) && indexes.count(std::stoi(m[1]))) out += chunk;
    }
    return out;
}

// An interpreter fixture with the datatypes, the natives and the type words the native specs name.
class SystemNativesTest : public InterpreterTest {
  protected:
    // Order matters. The datatypes and natives are registered first, then the type words, then the
    // typesets built from those words, and last the native definitions whose specs name both.
    void SetUp() override {
        InterpreterTest::SetUp();
        unicode::init_case_tables();
        url::init();
        file::init();
        time_::init();
        series::init(); // the value comparison of hash tables, for map!
        binary::init();
        map::init();
        pair::init();
        tuple::init();
        point2D::init();
        point3D::init();
        lexer::install_loaders();
        parse::init();
        math_natives::register_natives();
        system_natives::register_natives();
        natives::register_loops();
        natives::register_exits();
        // Type words of every id, built or not, for the specs to name.
        constexpr std::pair<const char*, uint32_t> unbuilt[] = {
            {"bitset!", TYPE_BITSET},   {"hash!", TYPE_HASH},     {"pair!", TYPE_PAIR},
            {"tuple!", TYPE_TUPLE},     {"map!", TYPE_MAP},       {"binary!", TYPE_BINARY},
            {"tag!", TYPE_TAG},         {"email!", TYPE_EMAIL},   {"date!", TYPE_DATE},
            {"money!", TYPE_MONEY},     {"ref!", TYPE_REF},       {"point2D!", TYPE_POINT2D},
            {"point3D!", TYPE_POINT3D}, {"url!", TYPE_URL},       {"file!", TYPE_FILE},
            {"time!", TYPE_TIME},       {"object!", TYPE_OBJECT},
        };
        // Each type word is bound to a datatype value made by `make_at`, so specs naming these
        // types resolve even where the type has no further code.
        for (auto [name, type] : unbuilt) {
            Cell w = word::load(name);
            Cell value;
            datatype::make_at(value, type);
            word::set(w, value);
        }
        run("number!: make typeset! [integer! float! percent!] "
            "any-string!: make typeset! [string! file! url! tag! email! ref!] "
            "any-list!: make typeset! [block! paren! hash!] "
            "any-path!: make typeset! [path! lit-path! set-path! get-path!] "
            "any-block!: make typeset! [block! paren! hash! path! lit-path! set-path! get-path!] "
            "any-word!: make typeset! [word! set-word! lit-word! get-word!] "
            "any-point!: make typeset! [point2D! point3D!] "
            "any-function!: make typeset! [native! action! op! function! routine!] "
            "series!: make typeset! [block! paren! hash! path! lit-path! set-path! get-path! "
            "string! file! url! tag! email! ref! binary!] "
            "scalar!: make typeset! [char! integer! float! pair! percent! tuple! time! date! "
            "money! point2D! point3D!] "
            "any-object!: make typeset! [object!]");
        // Loaded last, because the specs name the type words and typesets set up above.
        run(native_definitions(bound));
    }
    void TearDown() override {
        // Undoes `parse::init` from `SetUp` before the base interpreter is torn down.
        parse::release();
        InterpreterTest::TearDown();
    }

    // The error raised, category and id.
    runtime::ErrorSite site_of(const std::string& text) {
        // With no error raised, `{user, 0}` comes back; it differs from every expected site, so a
        // test expecting an error fails.
        if (error_of(text) < 0) return {runtime::Category::user, 0};
        return runtime::last_error;
    }
    static constexpr runtime::ErrorSite script(uint32_t id) {
        return {runtime::Category::script, id};
    }

    // A copy of the value a word holds, found by name.
    Cell value_of(const char* name) { return *word::value_cell(word::load(name)); }
};

// Code to run and the molded text of its result.
struct Case {
    const char* code;
    const char* molded;
};

TEST_F(SystemNativesTest, MathResults) {
    // Shift counts of 32 or more give 0, or -1 for a negative value shifted right with sign. A
    // negative count leaves the value as it is. Logical shift fills with zeros: -8 is 0xFFFFFFF8,
    // and 28 places right leave 0xF, which is 15. to-hex caps the size at 8 digits. The
    // trigonometric natives work in degrees unless /radians is given. A percent is its fraction,
    // so 400% is 4.0.
    const Case cases[] = {
        {"shift/left 1 32", "0"},
        {"shift/left 3 4", "48"},
        {"shift -8 40", "-1"},
        {"shift 8 40", "0"},
        {"shift -8 2", "-2"},
        {"shift/logical -8 28", "15"},
        {"shift/logical -8 32", "0"},
        {"shift 8 -3", "8"},
        {"to-hex 255", "#000000FF"},
        {"to-hex -1", "#FFFFFFFF"},
        {"to-hex/size 255 2", "#FF"},
        {"to-hex/size 255 20", "#000000FF"},
        {"sine 180", "0.0"},
        {"sine 90", "1.0"},
        {"sine -270", "1.0"},
        {"cosine 90", "0.0"},
        {"cosine 180", "-1.0"},
        {"cosine/radians 0", "1.0"},
        {"arcsine 1", "90.0"},
        {"arccosine 1", "0.0"},
        {"arctangent 1", "45.0"},
        {"arctangent2 1 1", "45.0"},
        {"arctangent2 1 -1", "135.0"},
        {"arctangent2 -1 0", "-90.0"},
        {"log-10 1000", "3.0"},
        {"log-2 8", "3.0"},
        {"log-e 1", "0.0"},
        {"exp 0", "1.0"},
        {"square-root 16", "4.0"},
        {"square-root 2.25", "1.5"},
        {"NaN? square-root -1", "true"},
        {"NaN? log-e -1", "true"},
        {"NaN? 1.5", "false"},
        {"negative? -1", "true"},
        {"negative? 0", "false"},
        {"positive? 0.5", "true"},
        {"sign? -5", "-1"},
        {"sign? 0", "0"},
        {"sign? 2.5", "1"},
        {"zero? 0", "true"},
        {"zero? 0.0", "true"},
        {"zero? 3", "false"},
        {"zero? 0:00", "true"},
        {"zero? #\"^@\"", "true"},
        {"zero? #\"a\"", "false"},
        {"negative? -1:00", "true"},
        {"sign? 0:00:01", "1"},
        {"positive? -5%", "false"},
        {"square-root 400%", "2.0"},
        {"max 1 2", "2"},
        {"min 1 2", "1"},
        {"max 2.5 1", "2.5"},
        {"min 3 1.5", "1.5"},
    };
    // `run` returns the molded result of the last expression.
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
}

TEST_F(SystemNativesTest, MathEdgeValues) {
    // tangent at ±90 degrees is infinite, not a huge residue.
    run("t: tangent 90");
    // An exact infinity, compared with `EXPECT_EQ` rather than a tolerance.
    EXPECT_EQ(float_::get(value_of("t")), std::numeric_limits<double>::infinity());
    run("t: tangent -90");
    EXPECT_EQ(float_::get(value_of("t")), -std::numeric_limits<double>::infinity());
    run("t: arcsine/radians 1");
    EXPECT_DOUBLE_EQ(float_::get(value_of("t")), std::numbers::pi / 2);
    run("t: arctangent2/radians 0 -1");
    EXPECT_DOUBLE_EQ(float_::get(value_of("t")), std::numbers::pi);
    // Logarithms outside their domain give what the C library gives.
    run("t: log-10 0");
    EXPECT_EQ(float_::get(value_of("t")), -std::numeric_limits<double>::infinity());
    run("t: log-2 -1");
    EXPECT_TRUE(std::isnan(float_::get(value_of("t"))));
    // A not-a-number wins in max and min, from either side.
    run("t: min 1.5 square-root -1");
    EXPECT_TRUE(std::isnan(float_::get(value_of("t"))));
    run("t: max square-root -1 7");
    EXPECT_TRUE(std::isnan(float_::get(value_of("t"))));
}

TEST_F(SystemNativesTest, MathErrors) {
    // Size 0 is refused.
    EXPECT_EQ(site_of("to-hex/size 255 0"), script(err::script::invalid_arg));
    // A not-a-number cannot become a pair coordinate.
    EXPECT_EQ(site_of("as-pair 1 square-root -1"), script(err::script::invalid_arg));
    // 1e10 is outside the integer range of a pair coordinate.
    EXPECT_EQ(site_of("as-pair 1e10 2"), script(err::script::type_limit));
    // Floats are cut toward zero: 1.9 gives 1 and -1.9 gives -1.
    EXPECT_EQ(run("as-pair 1.9 -1.9"), "1x-1");
    EXPECT_EQ(run("as-point3D 1 2.5 3"), "(1, 2.5, 3)");
    // A word that is no currency.
    EXPECT_EQ(site_of("as-money 'XYZ 1"), script(err::script::bad_denom));
}

TEST_F(SystemNativesTest, ParseThroughTheNative) {
    // String rules match case-blind unless /case is given. /part limits the input by a count,
    // which may be a float.
    const Case cases[] = {
        {"parse \"abc\" [\"abc\"]", "true"},
        {"parse \"abc\" [\"ab\"]", "false"},
        {"parse \"ABC\" [\"abc\"]", "true"},
        {"parse/case \"ABC\" [\"abc\"]", "false"},
        {"parse/part \"abcdef\" [\"abc\"] 3", "true"},
        {"parse/part \"abcdef\" [\"abc\"] 3.0", "true"},
        {"parse/part \"abc\" [] 0", "false"},
        {"parse/part \"\" [] -2", "true"},
        {"parse [1 2 3] [some integer!]", "true"},
        {"parse [1 x] [some integer!]", "false"},
        {"parse [1 x] [integer! word!]", "true"},
        {"parse [1 2] [collect [some keep integer!]]", "[1 2]"},
        {"n: 0 parse \"aaa\" [some [\"a\" (n: n + 1)]] n", "3"},
        {"p: none parse [1 2] [integer! p: integer!] p", "[2]"},
        {"r: [\"a\" \"b\"] parse \"ab\" [r]", "true"},
        {"parse [1] [collect [keep (10) integer!]]", "[10]"},
        {"parse [1] [if (1 < 2) integer!]", "true"},
        {"parse [1] [if (2 < 1) integer!]", "false"},
        {"x: none parse \"a\" [\"a\" (x: parse [b] [word!])] x", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
    // A /part limit that is neither a count nor a position of the input.
    EXPECT_EQ(site_of("parse/part \"abc\" [\"abc\"] \"zz\""),
              script(err::script::invalid_refine_arg));
    // `keep` outside a `collect` rule.
    EXPECT_EQ(site_of("parse [1] [keep integer!]"), script(err::script::parse_keep));
    // A datatype rule against string input.
    EXPECT_EQ(site_of("parse \"a\" [string!]"), script(err::script::parse_unsupported));
}

TEST_F(SystemNativesTest, ParseWorkingSeriesSurviveCollectionsFromStartUp) {
    // Every allocation collects: the first working series must be kept
    // while the second is made, and both while rules are matched.
    parse::release();
    memory::collect_always = true;
    parse::init();
    std::string matched = run("parse [1 [2 3] 4] [integer! into [some integer!] integer!]");
    // Turned off before anything else runs, including the check and `TearDown`.
    memory::collect_always = false;
    EXPECT_EQ(matched, "true");
}

TEST_F(SystemNativesTest, ParsePartByPositionInTheInput) {
    run("s: \"abcdef\"");
    // A position of the input: the same series at another index.
    Cell e = value_of("s");
    e.w1 = 3;
    Cell name = word::load("e");
    word::set(name, e);
    // /part up to that position leaves "abc" as the input, so a four-character rule cannot match.
    EXPECT_EQ(run("parse/part s [\"abc\"] e"), "true");
    EXPECT_EQ(run("parse/part s [\"abcd\"] e"), "false");
}

TEST_F(SystemNativesTest, BreakAndReturnFromAParenPassThroughParse) {
    // The break from the paren ends the loop on its first pass, so `n` is 1 and `n: 100` never
    // runs.
    EXPECT_EQ(run("n: 0 loop 2 [n: n + 1 parse \"a\" [\"a\" (break)] n: 100] n"), "1");
    // Two passes, each adding 1 and then 10: 22.
    EXPECT_EQ(run("n: 0 loop 2 [n: n + 1 parse \"a\" [\"a\" (n: n + 10)]] n"), "22");
    // The return passes through `parse` and ends the function with 5, so the 7 is never reached.
    EXPECT_EQ(run("f: make function! [[] [parse \"a\" [(return 5)] 7]] f"), "5");
    // The native left no frame behind.
    EXPECT_EQ(run("1 + 1"), "2");
}

TEST_F(SystemNativesTest, ParseTraceCallbackStops) {
    run("calls: 0 stop: make function! [[e m r i s] [calls: calls + 1 false]] "
        "go: make function! [[e m r i s] [calls: calls + 1 true]]");
    // A callback returning false is called once, and the parse still gives true.
    EXPECT_EQ(run("parse/trace \"ab\" [\"a\" \"b\"] :stop"), "true");
    EXPECT_EQ(run("calls"), "1");
    EXPECT_EQ(run("calls: 0 parse/trace \"ab\" [\"a\" \"b\"] :go"), "true");
    EXPECT_GT(std::stoi(run("calls")), 3);
    // The arguments arrive as they are: the event word, and a paren! input
    // unevaluated.
    run("seen: none note: make function! [[e m r i s] [seen: i true]] pp: [1 2]");
    // Setting the type on the word's value cell makes the block a `paren!` in place, which a
    // literal paren in the code would not allow, since it would be evaluated.
    Cell pp = word::load("pp");
    Cell paren = *word::value_cell(pp);
    cell::set_type(paren, TYPE_PAREN);
    word::set(pp, paren);
    EXPECT_EQ(run("parse/trace pp [integer! integer!] :note"), "true");
    EXPECT_EQ(cell::type_of(value_of("seen")), TYPE_PAREN);
    run("first-event: none first: make function! [[e m r i s] [first-event: e false]]");
    run("parse/trace \"a\" [\"a\"] :first");
    // The first event the callback sees is `push`.
    EXPECT_EQ(run("first-event"), "push");
}

TEST_F(SystemNativesTest, TranscodeForms) {
    // /next gives the value and the rest of the text. /part reads only as many characters as
    // given, and a count past the end is fine. /scan gives the type of the first token. /into
    // appends to the given block.
    const Case cases[] = {
        {"transcode \"1 [a b] c\"", "[1 [a b] c]"},
        {"transcode \"\"", "[]"},
        {"transcode/one \"7 8\"", "7"},
        {"transcode/next \"7 8\"", "[7 \" 8\"]"},
        {"transcode/part \"12 34\" 2", "[12]"},
        {"transcode/part \"12\" 10", "[12]"},
        {"transcode/scan \"abc\"", "word!"},
        {"transcode/scan \"12\"", "integer!"},
        {"b: [0] transcode/into \"1 2\" b b", "[0 1 2]"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
    // An unclosed block is a syntax error.
    EXPECT_EQ(site_of("transcode \"[1\""),
              (runtime::ErrorSite{runtime::Category::syntax, err::syntax::missing}));
}

TEST_F(SystemNativesTest, DehexAndEnhexRoundTrip) {
    // A % not followed by two hex digits stays as it is. enhex writes a literal % as %25.
    const Case cases[] = {
        {"dehex \"a%20b\"", "\"a b\""},
        {"dehex \"%41%4a\"", "\"AJ\""},
        {"dehex \"100%\"", "\"100%\""},
        {"enhex \"a b\"", "\"a%20b\""},
        {"enhex \"50%\"", "\"50%25\""},
        {"dehex enhex \"x y%z<>\"", "\"x y%z<>\""},
        {"dehex enhex \"caf\\u00e9\"", "\"caf\\u00e9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
    // A non-ASCII character is escaped byte by byte in UTF-8.
    EXPECT_EQ(run("enhex \"é\""), "\"%C3%A9\"");
    // The expected text is the molded literal, so no escapes are written out by hand.
    EXPECT_EQ(run("dehex \"%C3%A9\""), run("\"é\""));
    // The argument is not changed.
    EXPECT_EQ(run("s: \"a%20b\" dehex s s"), "\"a%20b\"");
}

TEST_F(SystemNativesTest, Environment) {
    // `set-env` returns the value it set, and the variable reaches the process environment as
    // well.
    EXPECT_EQ(run("set-env \"KIV_SYSNATIVES_T\" \"one two\""), "\"one two\"");
    EXPECT_EQ(run("get-env \"KIV_SYSNATIVES_T\""), "\"one two\"");
    EXPECT_EQ(std::string(std::getenv("KIV_SYSNATIVES_T")), "one two");
    // A word works as the name too.
    EXPECT_EQ(run("get-env 'KIV_SYSNATIVES_T"), "\"one two\"");
    std::string listed = run("list-env");
    EXPECT_NE(listed.find("\"KIV_SYSNATIVES_T\" \"one two\""), std::string::npos);
    // Setting none removes the variable.
    EXPECT_EQ(run("set-env 'KIV_SYSNATIVES_T none"), "none");
    EXPECT_EQ(run("get-env \"KIV_SYSNATIVES_T\""), "none");
    EXPECT_EQ(std::getenv("KIV_SYSNATIVES_T"), nullptr);
    // A name the environment refuses is an error, not a silent no-op.
    EXPECT_EQ(site_of("set-env \"A=B\" \"x\""), script(err::script::invalid_arg));
}

TEST_F(SystemNativesTest, NowFields) {
    time_t t = ::time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(run("now/year"), std::to_string(local.tm_year + 1900));
    EXPECT_EQ(run("now/month"), std::to_string(local.tm_mon + 1));
    EXPECT_EQ(run("now/yearday"), std::to_string(local.tm_yday + 1));
    // Weekdays run 1 to 7, with Sunday as 7 where `tm_wday` gives 0.
    EXPECT_EQ(run("now/weekday"), std::to_string(local.tm_wday == 0 ? 7 : local.tm_wday));
    run("z: now/zone tm: now/time tu: now/time/utc tp: now/time/precise");
    EXPECT_EQ(cell::type_of(value_of("z")), TYPE_TIME);
    // Time values are held as seconds, so the zone equals the local offset in seconds.
    EXPECT_DOUBLE_EQ(cell::get_float(value_of("z")), double(local.tm_gmtoff));
    EXPECT_EQ(cell::type_of(value_of("tm")), TYPE_TIME);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // Within 2 seconds of the clock read at the start of the test.
    EXPECT_NEAR(cell::get_float(value_of("tm")), seconds, 2.0);
    // The UTC time plus the local offset, taken modulo a day, is the local time.
    double utc = std::fmod(cell::get_float(value_of("tu")) + double(local.tm_gmtoff), 86400.0);
    EXPECT_NEAR(utc, seconds, 2.0);
    EXPECT_EQ(cell::type_of(value_of("tp")), TYPE_TIME);
    EXPECT_EQ(run("now/zone/utc"), "0:00:00");
    // Two field refinements together are refused.
    EXPECT_EQ(site_of("now/year/month"), script(err::script::bad_refines));
    EXPECT_EQ(site_of("now/time/zone"), script(err::script::bad_refines));
    run("d: now dd: now/date du: now/utc 0");
    EXPECT_EQ(cell::type_of(value_of("d")), TYPE_DATE);
    // `has_time` on w1 tells a date with a time from a plain date.
    EXPECT_TRUE(calendar::has_time(value_of("d").w1));
    EXPECT_FALSE(calendar::has_time(value_of("dd").w1));
    // A UTC date has no zone bits set.
    EXPECT_EQ(value_of("du").w1 & calendar::zone_mask, 0u);
}

// now/zone against the system's own answer (date +%z), in zones of
// quarter and half hours and with a half-hour daylight saving shift; TZ is
// changed through set-env, so the clock must read it again.
TEST_F(SystemNativesTest, NowZoneFollowsTz) {
    const char* old = std::getenv("TZ");
    // Saved so the zone can be put back after the loop.
    std::string saved = old ? old : "";
    for (const char* zone : {"Asia/Kathmandu", "America/St_Johns", "Australia/Lord_Howe", "UTC"}) {
        run(std::string("set-env \"TZ\" \"") + zone + "\" 0");
        // `date` runs as a child and inherits the TZ that `set-env` put into the environment.
        FILE* pipe = ::popen("date +%z", "r");
        ASSERT_NE(pipe, nullptr);
        char text[16] = {};
        ASSERT_NE(std::fgets(text, sizeof text, pipe), nullptr);
        ::pclose(pipe);
        // +hhmm as a time! text: h:mm:00, signed when west.
        int hours = (text[1] - '0') * 10 + (text[2] - '0');
        std::string expected =
            (text[0] == '-' && (hours || text[3] != '0' || text[4] != '0') ? "-" : "") +
            std::to_string(hours) + ":" + text[3] + text[4] + ":00";
        EXPECT_EQ(run("now/zone"), expected) << zone;
    }
    // Puts TZ back and calls `tzset`, so later tests read the original zone.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(SystemNativesTest, NewLineFlags) {
    // One '0' or '1' per cell of the block: its new-line flag.
    auto flags = [&](const char* name) {
        std::string out;
        Cell b = value_of(name);
        for (Cell* c = block::rs_head(b); c < block::rs_tail(b); ++c)
            out += (c->header & cell::new_line_flag) ? '1' : '0';
        return out;
    };
    run("b: [1 2 3 4 5] new-line b true");
    // Without refinements only the cell at the position is marked.
    EXPECT_EQ(flags("b"), "10000");
    EXPECT_EQ(run("new-line? b"), "true");
    run("new-line/skip b true 2");
    // /skip marks the cell at the position and every second one after it.
    EXPECT_EQ(flags("b"), "10101");
    run("new-line/skip b false 2");
    // /skip writes every cell, not only each second one: with false, the marks are cleared and the
    // cells between are marked.
    EXPECT_EQ(flags("b"), "01010");
    run("new-line/all b false");
    EXPECT_EQ(flags("b"), "00000");
    run("new-line/all b true");
    EXPECT_EQ(flags("b"), "11111");
    EXPECT_EQ(run("new-line? []"), "false");
    // A skip of 0 is out of range.
    EXPECT_EQ(site_of("new-line/skip b true 0"), script(err::script::out_of_range));
}

TEST_F(SystemNativesTest, AsBetweenTypesOfOneClass) {
    // A value as the type argument stands for its type, so %example gives `file!`.
    const Case cases[] = {
        {"as file! \"a/b\"", "%a/b"},
        {"as string! %x", "\"x\""},
        {"as url! \"http://a.b\"", "http://a.b"},
        {"as paren! [1 2]", "(1 2)"},
        {"as %example \"z\"", "%z"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.molded) << c.code;
    // Nothing is copied.
    run("s: \"ab\" f: as file! s");
    // Both values hold the same series node.
    EXPECT_EQ(value_of("s").w2, value_of("f").w2);
    // Block and string types are of different classes.
    EXPECT_EQ(site_of("as block! \"x\""), script(err::script::not_same_class));
    EXPECT_EQ(site_of("as string! [x]"), script(err::script::not_same_class));
}

TEST_F(SystemNativesTest, CaseChanges) {
    EXPECT_EQ(run("uppercase \"abc\""), "\"ABC\"");
    // /part changes only the first two characters.
    EXPECT_EQ(run("lowercase/part \"ABC\" 2"), "\"abC\"");
    // The series is changed in place.
    EXPECT_EQ(run("s: \"xy\" uppercase s s"), "\"XY\"");
    EXPECT_EQ(run("uppercase #\"a\""), "#\"A\"");
}

TEST_F(SystemNativesTest, FilesAndWaiting) {
    EXPECT_EQ(run("to-local-file %a/b"), "\"a/b\"");
    EXPECT_EQ(run("to-local-file \"a/b\""), "\"a/b\"");
    // /full prefixes the working directory.
    std::string full = run("to-local-file/full %a/b");
    EXPECT_EQ(full, "\"" + fs::current_path().string() + "/a/b\"");
    fs::path file = fs::temp_directory_path() / ("kiv-size-" + std::to_string(::getpid()));
    std::ofstream(file) << "12345";
    EXPECT_EQ(run("size? %" + file.string()), "5");
    // The CRC-32 of the file's bytes, as a signed 32-bit integer.
    EXPECT_EQ(run("checksum %" + file.string() + " 'crc32"), "-873121252");
    fs::remove(file);
    EXPECT_EQ(run("size? %" + file.string()), "none");
    // Once the file is gone, `checksum` cannot open it.
    EXPECT_EQ(site_of("checksum %" + file.string() + " 'crc32"),
              (runtime::ErrorSite{runtime::Category::access, err::access::cannot_open}));
    // A directory has no size.
    EXPECT_EQ(run("size? %" + fs::temp_directory_path().string() + "/"), "none");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("wait 0.05"), "none");
    // The wait lasts at least 45 ms of the 50 asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(run("wait none"), "none");
}

TEST_F(SystemNativesTest, CollectorAndStatistics) {
    EXPECT_EQ(run("recycle/off"), "unset");
    EXPECT_FALSE(collector::active);
    EXPECT_EQ(run("recycle/on"), "unset");
    EXPECT_TRUE(collector::active);
    uint32_t before = memory::record.collections;
    // `recycle` runs a collection and returns its argument, which must come through intact.
    EXPECT_EQ(run("b: [1 \"two\" [3]] n: recycle b"), "[1 \"two\" [3]]");
    EXPECT_GT(memory::record.collections, before);
    EXPECT_EQ(cell::type_of(value_of("n")), TYPE_INTEGER);
    EXPECT_GT(integer::get(value_of("n")), 0);
    EXPECT_EQ(run("b"), "[1 \"two\" [3]]");
    run("s: stats i: stats/info");
    EXPECT_GT(integer::get(value_of("s")), 0);
    Cell info = value_of("i");
    // `stats/info` gives five fields. The first is a block of node frames, each starting on a new
    // line, whose head holds the free, used and total counts.
    ASSERT_EQ(block::rs_length(info), 5);
    Cell* fields = block::rs_head(info);
    EXPECT_EQ(cell::type_of(fields[0]), TYPE_BLOCK);
    EXPECT_GE(block::rs_length(fields[0]), 1);
    Cell* node_frame = block::rs_head(fields[0]);
    EXPECT_TRUE(node_frame->header & cell::new_line_flag);
    // free + used = total for the first node frame.
    Cell* counts = block::rs_head(*node_frame);
    EXPECT_EQ(integer::get(counts[0]) + integer::get(counts[1]), integer::get(counts[2]));
    EXPECT_EQ(cell::type_of(fields[1]), TYPE_BLOCK);
    EXPECT_EQ(cell::type_of(fields[2]), TYPE_BLOCK);
    // The fourth field exceeds the plain `stats` figure.
    EXPECT_GT(integer::get(fields[3]), integer::get(value_of("s")));
    // The fifth field equals the heap's total bytes.
    EXPECT_EQ(integer::get(fields[4]), int32_t(heap::total_bytes()));
}

// ------------------------------------------------------------------- call

// A folder made for one test and removed with all it holds.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "kiv-call-XXXXXX").string();
        // `mkdtemp` replaces the X's in place, so it needs the writable buffer of `pattern`.
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
    // The path as file! source text, led by %.
    std::string file(const char* name) const { return "%" + (path / name).string(); }
};

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file as raw bytes.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SystemNativesTest, CallExitCodes) {
    struct Case {
        const char* code;
        const char* result;
    };
    const Case cases[] = {
        {"call/wait \"true\"", "0"},
        {"call/wait \"false\"", "1"},
        // Not a program: tried again through the shell.
        {"call/wait \"exit 7\"", "7"},
        {"call/wait/shell \"exit 3\"", "3"},
        // Ended by a signal: 128 + the signal.
        {"call/wait/shell \"kill -9 $$\"", "137"},
        // A missing program is a failed launch, not the shell's 127.
        {"e: \"\" call/wait/error \"kiv-no-such-program-x\" e", "-1"},
        {"call/wait %kiv-no-such-program-x", "-1"},
        // A builtin, and programs glued to the shell's operators.
        {"o: \"\" call/wait/output {cd / && pwd} o o", "\"/^/\""},
        {"o: \"\" call/wait/output {cat</dev/null|wc -c} o o", "\"0^/\""},
        // Shell text whose program the shell cannot find either.
        {"e: \"\" call/wait/error {FOO=1 kiv-no-such-program-x} e", "-1"},
        {"call/wait/shell \"exit 127\"", "127"},
        {"call/wait %/bin/false", "1"},
        // Quotes group a word; nothing is expanded.
        {"o: \"\" call/wait/output {printf '%s|' \"a b\" $HOME} o o", "\"a b|$HOME|\""},
        {"call/wait/input \"cat\" %/kiv-no-such-input-file", "-1"},
    };
    // Each case's molded result is the exit code, or -1 for a failed launch.
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
    // /console is not done yet.
    EXPECT_EQ(site_of("call/console \"true\""), not_done);
}

// A NUL would cut the command or an argument short and run another
// command: nothing is run.
TEST_F(SystemNativesTest, CallRefusesANul) {
    ScratchDir dir;
    // The file each command would create; it must not exist afterwards.
    std::string marker = (dir.path / "ran").string();
    // ^@ writes a NUL. The cases put it in the program name, inside and at the end of an argument,
    // with and without /shell or /wait.
    for (std::string code :
         {"call/wait {touch " + marker + "^@ x}", "call/wait/shell {touch " + marker + " ^@x}",
          "call/wait {touch x^@ " + marker + "}", "call {touch " + marker + "^@}"})
        EXPECT_EQ(site_of(code), script(err::script::invalid_arg)) << code;
    // No command ran at all.
    EXPECT_FALSE(fs::exists(marker));
}

// A program that is not found runs nothing else: a file! never reaches
// the shell, and a command line whose first program plainly is missing
// is not handed to it (which would run what follows).
TEST_F(SystemNativesTest, CallOfAMissingProgramRunsNoShell) {
    ScratchDir dir;
    std::string marker = (dir.path / "ran").string();
    for (std::string code : {"call/wait %\"./kiv-no-such-prog$(touch " + marker + ")\"",
                             "call/wait %\"kiv-no-such-prog;touch " + marker + "\"",
                             "call/wait {./kiv-no-such-prog; touch " + marker + "}",
                             "call/wait {kiv-no-such-prog && touch " + marker + "}",
                             "call/wait {kiv-no-such-prog $(touch " + marker + ")}",
                             "call {kiv-no-such-prog; touch " + marker + "}"})
        EXPECT_EQ(run(code), "-1") << code;
    // Nothing that follows the missing program ran.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SystemNativesTest, CallCapturesAndFeeds) {
    ScratchDir dir;
    std::string out = dir.file("out.txt");
    std::ofstream(dir.path / "in.txt") << "from a file";
    struct Case {
        std::string code;
        const char* result;
    };
    const Case cases[] = {
        // Captured text is appended to what the string holds.
        {"o: \"x\" call/wait/output \"echo hi\" o o", "\"xhi^/\""},
        {"o: #{FF} call/wait/output \"printf abc\" o o", "#{FF616263}"},
        {"e: \"\" call/wait/shell/error \"echo oops >&2\" e e", "\"oops^/\""},
        {"o: \"\" call/wait/input/output \"cat\" \"héllo\" o o", "\"h<233>llo\""},
        {"o: #{} call/wait/input/output \"cat\" #{00FF0A} o o", "#{00FF0A}"},
        {"o: \"\" call/wait/input/output \"cat\" %" + (dir.path / "in.txt").string() + " o o",
         "\"from a file\""},
        // A character whose bytes arrive in two reads decodes whole.
        {"o: \"\" call/wait/shell/output {printf '\\303'; sleep 0.2; printf '\\251'} o o",
         "\"<233>\""},
        // Without /input the child reads nothing.
        {"o: \"\" call/wait/output \"cat\" o o", "\"\""},
        // Without /wait: the process id, once the output is drained.
        {"o: \"\" p: call/output \"echo done\" o o", "\"done^/\""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.result) << c.code;
    // A file target is created, then appended to.
    run("call/wait/shell/output \"printf one\" " + out);
    run("call/wait/shell/output \"printf two\" " + out);
    EXPECT_EQ(read_whole(dir.path / "out.txt"), "onetwo");
    // Text whose last bytes are no whole character is refused as text
    // broken in the middle is, not cut short.
    const runtime::ErrorSite invalid_utf8{runtime::Category::access, err::access::invalid_utf8};
    // An incomplete byte sequence, whether at the end or in the middle of the output.
    for (const char* bytes : {"caf\\351", "ca\\351f"})
        EXPECT_EQ(site_of(std::string("o: \"\" call/wait/shell/output {printf '") + bytes + "'} o"),
                  invalid_utf8)
            << bytes;
}

TEST_F(SystemNativesTest, CallStreamsLargeData) {
    // 20 MB each way through cat.
    run("big: #{} call/wait/output \"head -c 20000000 /dev/urandom\" big");
    ASSERT_EQ(binary::length(value_of("big")), 20000000u);
    EXPECT_EQ(run("back: #{} call/wait/input/output \"cat\" big back"), "0");
    Cell big = value_of("big");
    Cell back = value_of("back");
    ASSERT_EQ(binary::length(back), 20000000u);
    // The bytes came back unchanged through `cat`.
    EXPECT_EQ(std::memcmp(binary::head_ptr(big), binary::head_ptr(back), 20000000), 0);
    // 5 MB to each stream: neither may stall the other.
    EXPECT_EQ(run("o: #{} e: #{} call/wait/shell/output/error "
                  "{head -c 5000000 /dev/zero; head -c 5000000 /dev/zero >&2} o e"),
              "0");
    EXPECT_EQ(binary::length(value_of("o")), 5000000u);
    EXPECT_EQ(binary::length(value_of("e")), 5000000u);
    // A child that writes all its output before reading its input.
    EXPECT_EQ(run("o: #{} call/wait/shell/input/output {head -c 3000000 /dev/zero; cat >/dev/null} "
                  "big o"),
              "0");
    EXPECT_EQ(binary::length(value_of("o")), 3000000u);
    // A child that ends without reading its input: no SIGPIPE, no hang.
    EXPECT_EQ(run("call/wait/input \"true\" big"), "0");
    EXPECT_EQ(run("call/wait/shell/input {head -c 10 >/dev/null; exit 4} big"), "4");
}

TEST_F(SystemNativesTest, CallWithoutWaitLeavesNoZombie) {
    std::string pid = run("call \"true\"");
    ASSERT_GT(std::stoi(pid), 0);
    // The child is reaped once it ends: its process entry goes away.
    fs::path entry = fs::path("/proc") / pid;
    // Waits up to 500 times 10 ms for the child's /proc entry to go.
    for (int i = 0; i < 500 && fs::exists(entry); ++i) usleep(10000);
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(SystemNativesTest, ServicesNotBuiltYet) {
    // Base 10 is not supported by `debase`.
    EXPECT_EQ(site_of("debase/base \"x\" 10"), script(err::script::invalid_arg));
    // Base 3 is not supported by `enbase`.
    EXPECT_EQ(site_of("enbase/base \"x\" 3"), script(err::script::invalid_arg));
    // An unknown checksum method.
    EXPECT_EQ(site_of("checksum \"abc\" 'nope"), script(err::script::invalid_arg));
    // /with arguments that do not fit the method are refused.
    EXPECT_EQ(site_of("checksum/with \"abc\" 'crc32 \"k\""),
              script(err::script::invalid_refine_arg));
    EXPECT_EQ(site_of("checksum/with \"abc\" 'md5 1"), script(err::script::invalid_refine_arg));
    // A known method that is not done yet.
    EXPECT_EQ(site_of("checksum \"abc\" 'hash"), not_done);
    // An unknown compression method.
    EXPECT_EQ(site_of("compress \"abc\" 'zip"), script(err::script::invalid_arg));
}

} // namespace
} // namespace kiv::testing
