/*
 * Checks how doubles become text and how text becomes doubles. A shared table of values with
 * reference texts drives two tests: one compares form (pretty and plain) and mold exactly, the
 * other compares only the digits they carry and checks that mold reads back bit for bit. Further
 * tests cover the digit generator, the parser, the form modes, and the integer conversions with
 * the errors they raise. form reads the global pretty_print, so tests set it before each call and
 * the fixture restores it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/throw.h"

using namespace kiv;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN never equals itself, so NaN rows are checked only through their texts, and the digit test
// skips every non-finite row.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// One double with its reference texts, computed once with Python ("%.16g",
// "%.14g", repr) and kept here as data, and the texts expected from form
// with pretty? on and off and from mold.
struct FloatRow {
    double value;
    // g16 and g14 are compared only after significant_digits, so their printf-style exponents
    // ("e+16", "e-06") never have to match this code's exponent style.
    const char *g16, *g14, *repr;
    const char *form_pretty, *form_plain, *mold;
};

// The rows show the boundaries. Form switches to an exponent at 1e16 ("1.0e16") while mold still
// writes all the digits and switches only at 1e17. Pretty form writes tiny values such as 5e-324
// and 1e-20 as "0.0", while plain form keeps their sixteen digits.
const FloatRow float_rows[] = {
    {5e-324, "4.940656458412465e-324", "4.9406564584125e-324", "5e-324", "0.0",
     "4.940656458412465e-324", "5.0e-324"},
    {2.2250738585072014e-308, "2.225073858507201e-308", "2.2250738585072e-308",
     "2.2250738585072014e-308", "0.0", "2.225073858507201e-308", "2.2250738585072014e-308"},
    {9007199254740991.0, "9007199254740991", "9.007199254741e+15", "9007199254740991.0",
     "9007199254740991.0", "9007199254740991.0", "9007199254740991.0"},
    {9007199254740992.0, "9007199254740992", "9.007199254741e+15", "9007199254740992.0",
     "9007199254740992.0", "9007199254740992.0", "9007199254740992.0"},
    {9007199254740994.0, "9007199254740994", "9.007199254741e+15", "9007199254740994.0",
     "9007199254740994.0", "9007199254740994.0", "9007199254740994.0"},
    {1e15, "1000000000000000", "1e+15", "1000000000000000.0", "1000000000000000.0",
     "1000000000000000.0", "1000000000000000.0"},
    {1e16, "1e+16", "1e+16", "1e+16", "1.0e16", "1.0e16", "10000000000000000.0"},
    {1e17, "1e+17", "1e+17", "1e+17", "1.0e17", "1.0e17", "1.0e17"},
    {9999999999999998.0, "9999999999999998", "1e+16", "9999999999999998.0", "9999999999999998.0",
     "9999999999999998.0", "9999999999999998.0"},
    {1e-6, "1e-06", "1e-06", "1e-06", "1.0e-6", "1.0e-6", "0.000001"},
    {1e-7, "1e-07", "1e-07", "1e-07", "1.0e-7", "1.0e-7", "0.0000001"},
    {1.5e-7, "1.5e-07", "1.5e-07", "1.5e-07", "1.5e-7", "1.5e-7", "0.00000015"},
    {1.5e-8, "1.5e-08", "1.5e-08", "1.5e-08", "1.5e-8", "1.5e-8", "1.5e-8"},
    {0.1 + 0.2, "0.3", "0.3", "0.30000000000000004", "0.3", "0.3", "0.30000000000000004"},
    {0.1 + 0.7, "0.7999999999999999", "0.8", "0.7999999999999999", "0.8", "0.7999999999999999",
     "0.7999999999999999"},
    {1.0 / 3.0, "0.3333333333333333", "0.33333333333333", "0.3333333333333333",
     "0.3333333333333333", "0.3333333333333333", "0.3333333333333333"},
    {2.0 / 3.0, "0.6666666666666666", "0.66666666666667", "0.6666666666666666",
     "0.6666666666666666", "0.6666666666666666", "0.6666666666666666"},
    {-0.0, "-0", "-0", "-0.0", "0.0", "-0.0", "-0.0"},
    {0.0, "0", "0", "0.0", "0.0", "0.0", "0.0"},
    {1.0, "1", "1", "1.0", "1.0", "1.0", "1.0"},
    {3.0, "3", "3", "3.0", "3.0", "3.0", "3.0"},
    {100.0, "100", "100", "100.0", "100.0", "100.0", "100.0"},
    {-1.5, "-1.5", "-1.5", "-1.5", "-1.5", "-1.5", "-1.5"},
    {0.1, "0.1", "0.1", "0.1", "0.1", "0.1", "0.1"},
    {1e20, "1e+20", "1e+20", "1e+20", "1.0e20", "1.0e20", "1.0e20"},
    {1e-20, "9.999999999999999e-21", "1e-20", "1e-20", "0.0", "9.999999999999999e-21", "1.0e-20"},
    {1e22, "1e+22", "1e+22", "1e+22", "1.0e22", "1.0e22", "1.0e22"},
    {1e300, "1e+300", "1e+300", "1e+300", "1.0e300", "1.0e300", "1.0e300"},
    {-1e300, "-1e+300", "-1e+300", "-1e+300", "-1.0e300", "-1.0e300", "-1.0e300"},
    {123456789012345678.0, "1.234567890123457e+17", "1.2345678901235e+17", "1.2345678901234568e+17",
     "1.234567890123457e17", "1.234567890123457e17", "1.2345678901234568e17"},
    {1.7976931348623157e308, "1.797693134862316e+308", "1.7976931348623e+308",
     "1.7976931348623157e+308", "1.797693134862316e308", "1.797693134862316e308",
     "1.7976931348623157e308"},
    {1.000000000000001e20, "1.000000000000001e+20", "1e+20", "1.000000000000001e+20", "1.0e20",
     "1.000000000000001e20", "1.000000000000001e20"},
    {12345.678, "12345.678", "12345.678", "12345.678", "12345.678", "12345.678", "12345.678"},
    {0.001, "0.001", "0.001", "0.001", "0.001", "0.001", "0.001"},
    {inf, "inf", "inf", "inf", "1.#INF", "1.#INF", "1.#INF"},
    {-inf, "-inf", "-inf", "-inf", "-1.#INF", "-1.#INF", "-1.#INF"},
    {nan_value, "nan", "nan", "nan", "1.#NaN", "1.#NaN", "1.#NaN"},
};

// The significant digits of a number text: the mantissa's digits without
// leading and trailing zeros ("1.50e-07" gives "15").
std::string significant_digits(const std::string& text) {
    std::string digits;
    // With no exponent, find_first_of returns npos and substr keeps the whole text. Signs and
    // points are dropped because only digits are kept.
    for (char c : text.substr(0, text.find_first_of("eE")))
        if (c >= '0' && c <= '9') digits += c;
    // For an all-zero mantissa, find_first_not_of returns npos, so the whole string is erased and
    // zero yields an empty string.
    digits.erase(0, digits.find_first_not_of('0'));
    // On an empty string, npos + 1 wraps to 0 and nothing is erased. Trace "1.50e-07": substr
    // gives "1.50", the digits are "150", and dropping the trailing zero gives "15".
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

std::string form(double value, float_::Mode mode = float_::Mode::float_) {
    return float_::form_float(value, mode);
}
// Precision 0 asks for the shortest digits that read back to the same double. The last argument
// true keeps the ".0" of an integral mantissa, as SingleDigitExponentFormKeepsPointZero shows.
std::string mold(double value) {
    return dtoa::form_float(value, 0, true);
}

class FloatTextTest : public ::testing::Test {
  protected:
    // pretty_print is global and tests set it false. Restoring true here keeps the default that
    // OptionDefaults expects, whatever order the tests run in.
    void TearDown() override { float_::pretty_print = true; }
};

} // namespace

TEST_F(FloatTextTest, OptionDefaults) {
    EXPECT_TRUE(float_::pretty_print);
    EXPECT_FALSE(float_::full_support);
}

TEST_F(FloatTextTest, FormAndMoldTable) {
    for (const FloatRow& row : float_rows) {
        SCOPED_TRACE(row.repr);
        // form reads pretty_print on each call, so the flag is set right before each of the two
        // form checks.
        float_::pretty_print = true;
        EXPECT_EQ(form(row.value), row.form_pretty);
        float_::pretty_print = false;
        EXPECT_EQ(form(row.value), row.form_plain);
        EXPECT_EQ(mold(row.value), row.mold);
    }
}

TEST_F(FloatTextTest, TextsAgreeWithReference) {
    for (const FloatRow& row : float_rows) {
        // inf and nan references carry no digits and cannot be read back as numbers, so those rows
        // are covered only by FormAndMoldTable.
        if (!std::isfinite(row.value)) continue;
        SCOPED_TRACE(row.repr);
        // Plain form carries the digits of "%.16g"; pretty form those of
        // "%.16g" or, after a retry, "%.14g" (zero aside).
        float_::pretty_print = false;
        EXPECT_EQ(significant_digits(form(row.value)), significant_digits(row.g16));
        float_::pretty_print = true;
        std::string pretty = significant_digits(form(row.value));
        // An empty result means pretty form wrote a zero, as with 5e-324 giving "0.0". That is the
        // "zero aside" case, so no digits are compared.
        if (!pretty.empty()) {
            EXPECT_TRUE(pretty == significant_digits(row.g16) ||
                        pretty == significant_digits(row.g14));
        }
        // Mold carries the shortest round-trip digits and reads back to the
        // identical double, sign of zero included.
        std::string molded = mold(row.value);
        EXPECT_EQ(significant_digits(molded), significant_digits(row.repr));
        double back = 0;
        // from_chars accepts an exponent without a "+" sign, so mold's "1.0e17" is read directly.
        std::from_chars(molded.data(), molded.data() + molded.size(), back);
        // Bit patterns are compared instead of values because == would treat -0.0 and 0.0 as
        // equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(row.value));
    }
}

TEST_F(FloatTextTest, SingleDigitExponentFormKeepsPointZero) {
    EXPECT_EQ(mold(1e17), "1.0e17");
    EXPECT_EQ(mold(-5e-324), "-5.0e-324");
    EXPECT_EQ(dtoa::form_float(1e17, 0, false), std::string("1e17"));
    EXPECT_EQ(dtoa::form_float(100.0, 0, false), std::string("100"));
    EXPECT_EQ(dtoa::form_float(-0.0, 0, false), std::string("-0"));
}

// position counts digits before the decimal point. 1234.5 gives "12345" with 4, 0.1 gives "1" with
// 0, and -1.17549435e-38f is 0.11754944e-37, so it gives -37. The text carries the minus sign as
// well as the negative flag. Precision 3 rounds 2/3 to "667". Precision 22 on 1234.5 adds no
// trailing zeros.
TEST_F(FloatTextTest, FloatToDigits) {
    struct Case {
        double value;
        int32_t precision;
        const char* text;
        int32_t position;
        bool negative;
    };
    const Case cases[] = {
        {0.1, 0, "1", 0, false},
        {-0.1, 0, "-1", 0, true},
        {2.0 / 3.0, 3, "667", 0, false},
        {2.5, 1, "2", 1, false}, // exact tie: to even
        {3.5, 1, "4", 1, false},
        {1234.5, 22, "12345", 4, false},
        {1e300 * 1e10, 0, "1.#INF", 9999, false},
        {-inf, 0, "-1.#INF", 9999, true},
        {nan_value, 0, "1.#NaN", 9999, false},
        {0.0, 0, "0", 9998, false},
        // The shortest digits of a 32-bit float, not of its double.
        {double(0.1f), dtoa::shortest_single, "1", 0, false},
        {16777216.0, dtoa::shortest_single, "16777216", 8, false},
        {double(-1.17549435e-38f), dtoa::shortest_single, "-11754944", -37, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t position = 0, length = 0;
        bool negative = false;
        EXPECT_EQ(std::string(dtoa::float_to_digits(c.value, c.precision, position, negative,
                                                    length, false)),
                  c.text);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(negative, c.negative);
    }
    int32_t position, length;
    // With the last argument true, a zero keeps its sign and ".0" ("-0.0"), an integral value is
    // written without a point ("123"), and length gives that text's size.
    bool negative;
    EXPECT_EQ(std::string(dtoa::float_to_digits(-0.0, 0, position, negative, length, true)),
              "-0.0");
    EXPECT_TRUE(negative);
    EXPECT_EQ(std::string(dtoa::float_to_digits(123.0, 0, position, negative, length, true)),
              "123");
    EXPECT_EQ(length, 3);
}

// string_to_float reads from begin to end, adds extra_exponent to the exponent it parses ("50"
// with -2 gives 0.5), and stores in unparsed how many characters it left unread. "1.5e" leaves the
// dangling "e" (1), "1.5e+x" leaves "e+x" (3), and "12abc" leaves "abc" (3).
TEST_F(FloatTextTest, StringToFloat) {
    struct Case {
        const char* text;
        int32_t extra_exponent;
        double value;
        int32_t unparsed;
    };
    const Case cases[] = {
        {"1.5e3", 0, 1500.0, 0},
        {"-0", 0, 0.0, 0},
        {"-000", 0, 0.0, 0},
        {"+000.000", 0, 0.0, 0},
        // A zero that is not integer text keeps its sign.
        {"-0.0", 0, -0.0, 0},
        {"-.0", 0, -0.0, 0},
        {"-0e5", 0, -0.0, 0},
        {"-0.000e-3", 0, -0.0, 0},
        {"-0x", 0, 0.0, 1},
        {"9007199254740993", 0, 9007199254740992.0, 0}, // tie to even
        {"9007199254740995", 0, 9007199254740996.0, 0},
        {"0.1000000000000000055511151231257827021181583404541015625", 0, 0.1, 0},
        {"2.2250738585072014e-308", 0, 2.2250738585072014e-308, 0},
        {"2.4703282292062327e-324", 0, 0.0, 0}, // just below half the smallest
        {"2.4703282292062329e-324", 0, 5e-324, 0},
        {"1e400", 0, inf, 0},
        {"-1e-400", 0, -0.0, 0},
        {"1e99999999999999999999", 0, inf, 0},
        {"123456789e-99999999999", 0, 0.0, 0},
        {"50", -2, 0.5, 0},
        {"12abc", 0, 12.0, 3},
        {"1.5e", 0, 1.5, 1},
        {"1.5e+x", 0, 1.5, 3},
        {"-.25E+1", 0, -2.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting unparsed at -1 makes a call that never writes it fail the check, because every
        // case expects zero or more.
        int32_t unparsed = -1;
        double value = dtoa::string_to_float(c.text, c.text + std::strlen(c.text), c.extra_exponent,
                                             &unparsed);
        // A bit-for-bit comparison lets the sign of zero count. Integer text such as "-0" gives
        // +0.0, while "-0.0" and "-1e-400" give -0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.value));
        EXPECT_EQ(unparsed, c.unparsed);
    }
}

TEST_F(FloatTextTest, FormModes) {
    using float_::Mode;
    struct Case {
        double value;
        Mode mode;
        const char* text;
    };
    // Percent mode appends "%" to the value as given (50.0 gives "50%") and leaves infinity
    // without one. Point mode drops the ".0" of integral values. time_seconds rounds to six
    // significant digits, so 12.3456789 gives "12.3457".
    const Case cases[] = {
        {50.0, Mode::percent, "50%"},
        {1e-20, Mode::percent, "0%"},
        {1e-20, Mode::point, "0"},
        {1e-20, Mode::time_seconds, "0.0"},
        {double(0.1f), Mode::vector_float32, "0.1"},
        {double(0.1f), Mode::vector_percent32, "0.1%"},
        {2.0, Mode::vector_float32, "2.0"},
        {2.0, Mode::point, "2"},
        {-1.5, Mode::point, "-1.5"},
        {1e20, Mode::point, "1e20"},
        {12.3456789, Mode::time_seconds, "12.3457"},
        {3.0, Mode::time_seconds, "3"},
        {1.5e-7, Mode::time_seconds, "0.00000015"},
        {2.5e-8, Mode::time_seconds, "2.5e-8"},
        {12.5, Mode::percent, "12.5%"},
        {1.5e20, Mode::percent, "1.5e20%"},
        {inf, Mode::percent, "1.#INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(form(c.value, c.mode), c.text);
    }
}

TEST_F(FloatTextTest, IntegerConversions) {
    struct Case {
        double value;
        int32_t truncated, rounded;
    };
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it in double
    // arithmetic gives exactly 1.0, so this case catches rounding that is done by adding one half.
    const Case cases[] = {
        {-2.7, -2, -2},
        {0.49999999999999994, 0, 0},
        {1.5, 1, 2},
        {2147483647.4, 2147483647, 2147483647},
        {-2147483648.9, -2147483648, -2147483648},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_::truncate(c.value), c.truncated) << c.value;
        EXPECT_EQ(float_::to_integer(c.value), c.rounded) << c.value;
    }
}

TEST_F(FloatTextTest, IntegerConversionsRefuseNaNAndHugeValues) {
    using runtime::Category;
    struct Case {
        double value;
        int32_t (*convert)(double);
        Category category;
        uint32_t id;
    };
    // The conversions raise a script out_of_range error for NaN and a math overflow error for
    // values outside int32. 2147483647.6 overflows only through to_integer, because it rounds up
    // to 2147483648, while truncate would leave 2147483647.
    const Case cases[] = {
        {nan_value, float_::truncate, Category::script, err::script::out_of_range},
        {nan_value, float_::to_integer, Category::script, err::script::out_of_range},
        {2147483648.0, float_::truncate, Category::math, err::math::overflow},
        {-2147483649.0, float_::truncate, Category::math, err::math::overflow},
        {2147483647.6, float_::to_integer, Category::math, err::math::overflow},
        {inf, float_::truncate, Category::math, err::math::overflow},
        {-inf, float_::to_integer, Category::math, err::math::overflow},
        {1e300, float_::truncate, Category::math, err::math::overflow},
    };
    for (const Case& c : cases) {
        // last_error is reset before each case so that an error left from the previous case cannot
        // satisfy the category and id checks.
        runtime::last_error = {Category::internal, 0};
        EXPECT_THROW(c.convert(c.value), runtime::Throw) << c.value;
        EXPECT_EQ(runtime::last_error.category, c.category) << c.value;
        EXPECT_EQ(runtime::last_error.id, c.id) << c.value;
    }
}
