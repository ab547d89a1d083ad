/*
 * Drives the string actions of the runtime through `act<Slot::...>(cell)`, which yields a callable
 * that takes the cell's address first and the action's refinements after it. Most tests are tables
 * run once for each unit width. They build strings with `str(text, unit, head)`, call one action,
 * and then check `text()`, `unit_of()` and the `w1` word of the resulting cell. Errors are checked
 * by comparing what `error_of` returns for a lambda with the expected `script(...)` or
 * `runtime::ErrorSite`. Set operations take their operands from an argument frame filled by
 * `frame_result`, not from the cell.
 */
#include "series_fixture.h"

#include "runtime/heap.h"

using namespace kiv;
using namespace kiv::testing;

namespace {

class StringActions : public SeriesTest {
  protected:
    // Lets a test name only the refinements it uses. Every argument is forwarded to the find
    // action in that action's own order, and false or null fills the slots this helper never sets.
    // `s` is taken by value and returned because the action writes its outcome into the cell it is
    // given: a hit leaves a string there and a miss leaves none.
    static Cell find_in(Cell s, const Cell& value, const Cell* part = nullptr, bool case_ = false,
                        const Cell* skip = nullptr, bool last = false, bool reverse = false,
                        bool tail = false, bool match = false, bool any = false) {
        // The action's order differs from this helper's signature: `any` is the seventh argument,
        // ahead of `skip` in ninth place, while `part` is third and `case_` fifth.
        act<Slot::find>(s)(&s, &value, part, false, case_, false, any, nullptr, skip, last, reverse,
                           tail, match);
        return s;
    }
    // A text whose characters are widened to the unit: for units 2 and 4
    // the letters are moved above 0xFF (or 0xFFFF) so that the wide units
    // really hold wide code points.
    static std::u32string widened(const std::u32string& t, uint32_t unit) {
        // Worked case: 'a' (0x61) becomes 0x4E61 at unit 2 and 0x20061 at unit 4, each inside that
        // width's range. Upper-case letters and digits are left unchanged.
        std::u32string out = t;
        if (unit == 1) return out;
        for (char32_t& c : out)
            if (c >= 'a' && c <= 'z') c += unit == 2 ? 0x4E00 : 0x20000; // no case there
        return out;
    }
};

// Each table below runs once per width, so one row checks the 1-, 2- and 4-unit paths alike.
constexpr uint32_t units[] = {1, 2, 4};

TEST_F(StringActions, Compare) {
    struct Case {
        std::u32string a, b;
        int32_t op, want;
    };
    // Rows are {a, b, op, want}, and the same pair can give different results by op. "ab" against
    // "abc" expects -1 under op 3 but 1 under op 0, and "abc" against "ABC" expects 0 under op 0
    // but 1 under op 2.
    const Case cases[] = {
        {U"abc", U"ABC", 0, 0}, {U"abc", U"ABC", 2, 1}, {U"abc", U"abd", 3, -1},
        {U"ab", U"abc", 3, -1}, {U"abc", U"ab", 5, 1},  {U"", U"", 0, 0},
        {U"abc", U"", 3, 1},    {U"", U"a", 3, -1},     {U"b", U"A", 3, 1},
        {U"B", U"a", 8, -1},    {U"ab", U"abc", 0, 1},  {U"\u00E9", U"\u00C9", 0, 0},
    };
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " op " + std::to_string(c.op));
            // Only `a` takes the loop's width; `b` is built without a unit argument, so operands
            // of different widths are compared too.
            Cell a = str(c.a, unit), b = str(c.b);
            EXPECT_EQ(compare(a, b, c.op), c.want);
        }
    // A file built from the same letters expects 0 under op 0 but -2 under op 3. An integer
    // operand also expects -2 under op 0.
    Cell s = str(U"abc"), f = str(U"ABC", 1, 0, TYPE_FILE);
    EXPECT_EQ(compare(s, f, 0), 0);
    EXPECT_EQ(compare(s, f, 3), -2);
    EXPECT_EQ(compare(s, int_cell(1), 0), -2);
    // A copy of the cell compares 0 under op 9, while a separately built string with equal text
    // gives -1. Op 9 therefore tells the two apart.
    Cell same = s;
    EXPECT_EQ(compare(s, same, 9), 0);
    EXPECT_EQ(compare(s, str(U"abc"), 9), -1);
}

TEST_F(StringActions, Find) {
    struct Case {
        std::u32string value; // a one-letter value is searched as a char! when `as_char`
        bool as_char;
        uint32_t head;
        int32_t part, skip;
        bool case_, last, reverse, tail, match;
        int32_t want;
    };
    // Every row searches "abcabc" (positions 0 to 5). "c" hits 2, or 5 with last. "b" with tail
    // gives 2, just past the b at 1. "ab" with match gives 0, or 2 with tail. "b" with match fails
    // because the text starts with a. A head of 4 with reverse finds the b at 1, and reverse from
    // 0 finds nothing.
    const Case cases[] = {
        {U"c", false, 0, 0, 0, false, false, false, false, false, 2},
        {U"c", true, 0, 0, 0, false, false, false, false, false, 2},
        {U"c", false, 0, 0, 0, false, true, false, false, false, 5},
        {U"b", false, 0, 0, 0, false, false, false, true, false, 2},
        {U"ab", false, 0, 0, 0, false, false, false, false, true, 0},
        {U"ab", false, 0, 0, 0, false, false, false, true, true, 2},
        {U"b", false, 0, 0, 0, false, false, false, false, true, -1},
        {U"BC", false, 0, 0, 0, false, false, false, false, false, 1},
        {U"BC", false, 0, 0, 0, true, false, false, false, false, -1},
        {U"b", false, 4, 0, 0, false, false, true, false, false, 1},
        {U"b", false, 0, 0, 0, false, false, true, false, false, -1},
        {U"a", false, 1, 0, 3, false, false, false, false, false, -1},
        {U"b", false, 1, 0, 3, false, false, false, false, false, 1},
        {U"c", false, 0, 2, 0, false, false, false, false, false, -1},
        {U"c", false, 0, 3, 0, false, false, false, false, false, 2},
        {U"ca", false, 0, 0, 0, false, false, false, false, false, 2},
        {U"", false, 0, 0, 0, false, false, false, false, false, -1},
        {U"a", false, 6, 0, 0, false, false, false, false, false, -1},
    };
    // More traces. With head 1 and skip 3 only positions 1 and 4 are tried, and both hold b, so
    // "a" misses and "b" hits at 1. Part 2 limits the search to "ab", so "c" misses; part 3
    // reaches it at 2. "ca" spans the seam at 2. An empty value and a head of 6 (the length) both
    // give none.
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " value " +
                         std::to_string(c.value.size()) + " want " + std::to_string(c.want));
            Cell s = str(widened(U"abcabc", unit), unit, c.head);
            // The skip comes after `s` is built, so only unit 1 runs the "BC" rows.
            if (unit > 1 && c.value == U"BC") continue; // case needs letters
            // "BC" stays unwidened so that it can meet the unit-1 "bc" at 1 when case is ignored.
            // With `case_` set it misses.
            std::u32string v = c.value == U"BC" ? c.value : widened(c.value, unit);
            // For `as_char` rows the first code point is searched as a char cell, so the char path
            // runs at every width.
            Cell value = c.as_char ? char_cell(v[0]) : str(v, unit);
            // A zero in the table means the refinement is left out. A present skip of 0 is an
            // error, as the next test checks.
            Cell part = int_cell(c.part), skip = int_cell(c.skip);
            Cell r = find_in(s, value, c.part ? &part : nullptr, c.case_, c.skip ? &skip : nullptr,
                             c.last, c.reverse, c.tail, c.match);
            if (c.want < 0) {
                EXPECT_TRUE(is_none(r));
                continue;
            }
            // The ASSERT stops the row before `w1` of a none result would be read.
            ASSERT_EQ(cell::type_of(r), TYPE_STRING);
            EXPECT_EQ(r.w1, uint32_t(c.want));
        }
}

// Non-string values are formed into text before searching: integer 12 is found at 1 in "a12b" and
// the word b at 3. The any refinement raises `internal_not_done`, and a skip of 0 raises
// `out_of_range`.
TEST_F(StringActions, FindFormsOtherValuesAndRefusesAny) {
    Cell s = str(U"a12b");
    EXPECT_EQ(find_in(s, int_cell(12)).w1, 1u);
    EXPECT_EQ(find_in(s, word("b")).w1, 3u);
    EXPECT_EQ(error_of([&] {
                  find_in(s, str(U"a"), nullptr, false, nullptr, false, false, false, false, true);
              }),
              internal_not_done);
    Cell zero = int_cell(0);
    EXPECT_EQ(error_of([&] { find_in(s, str(U"a"), nullptr, false, &zero); }),
              script(err::script::out_of_range));
}

// Select yields the character after the match: finding "a" in "abc" leaves char 'b'. Finding "c"
// leaves none, since nothing follows it.
TEST_F(StringActions, Select) {
    for (uint32_t unit : units) {
        Cell s = str(U"abc", unit), a = str(U"a"), c = str(U"c");
        act<Slot::select>(s)(&s, &a, nullptr, false, false, false, false, nullptr, nullptr, false,
                             false);
        EXPECT_EQ(cell::type_of(s), TYPE_CHAR);
        EXPECT_EQ(s.w2, uint32_t('b'));
        Cell t = str(U"abc", unit);
        act<Slot::select>(t)(&t, &c, nullptr, false, false, false, false, nullptr, nullptr, false,
                             false);
        EXPECT_TRUE(is_none(t));
    }
}

TEST_F(StringActions, AppendInsertChange) {
    enum Op { append, insert, change };
    struct Case {
        std::u32string start;
        uint32_t unit, head;
        Cell value;
        int32_t part, dup;
        Op op;
        std::u32string want;
        uint32_t want_unit, want_head;
    };
    // Traces: char 0xE9 appended to a unit-1 string widens it to 2, while 'd' keeps 1. Insert of
    // "X" at head 0 expects `w1` 1, but every append row expects `w1` 0, even from head 1. Change
    // of "XY" with part 1 replaces one character with two ("XYbc"). At head 3 change extends the
    // text. Dup 2 of an astral string overwrites two characters. A block {1, 2} appends as "12"
    // and a tag value as "<b>".
    const Case cases[] = {
        {U"abc", 1, 0, char_cell(0xE9), -1, 1, append, U"abc\u00E9", 2, 0},
        {U"abc", 1, 0, char_cell('d'), -1, 1, append, U"abcd", 1, 0},
        {U"a", 1, 0, str(U"b"), -1, 3, append, U"abbb", 1, 0},
        {U"abc", 1, 0, str(U"X"), -1, 1, insert, U"Xabc", 1, 1},
        {U"ab", 1, 1, int_cell(12), -1, 1, append, U"ab12", 1, 0},
        {U"a", 1, 0, ints({1, 2}), -1, 1, append, U"a12", 1, 0},
        {U"a", 1, 0, str(U"bcd"), 2, 1, append, U"abc", 1, 0},
        {U"ac", 1, 1, str(U"\u0101", 2), -1, 1, insert, U"a\u0101c", 2, 2},
        {U"\u0101", 2, 0, char_cell(0x1F600), -1, 1, append, U"\u0101\U0001F600", 4, 0},
        {U"ab", 1, 1, str(U"X"), -1, 2, insert, U"aXXb", 1, 3},
        {U"ab", 4, 2, str(U"X"), -1, 1, insert, U"abX", 4, 3},
        {U"abc", 1, 0, str(U"X"), -1, 1, change, U"Xbc", 1, 1},
        {U"abc", 1, 0, str(U"XY"), 1, 1, change, U"XYbc", 1, 2},
        {U"abc", 2, 2, str(U"XYZ"), -1, 1, change, U"abXYZ", 2, 5},
        {U"abc", 1, 3, str(U"d"), -1, 1, change, U"abcd", 1, 4},
        {U"abc", 1, 0, str(U"\U0001F600", 4), -1, 2, change, U"\U0001F600\U0001F600c", 4, 2},
        {U"a", 1, 0, str(U"b", 1, 0, TYPE_TAG), -1, 1, append, U"a<b>", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start.size()) + " want " +
                     std::to_string(c.want.size()) + " op " + std::to_string(c.op));
        Cell s = str(c.start, c.unit, c.head);
        if (c.op == change)
            act<Slot::change>(s)(&s, &c.value, c.part, false, c.dup);
        else
            act<Slot::insert>(s)(&s, &c.value, c.part, false, c.dup, c.op == append);
        EXPECT_EQ(s.w1, c.want_head);
        // A copy with `w1` zeroed is compared with the whole expected text, while `s` itself keeps
        // `w1` for the check above.
        Cell whole = s;
        whole.w1 = 0;
        EXPECT_EQ(text(whole), c.want);
        EXPECT_EQ(unit_of(s), c.want_unit);
    }
}

// Appending a text of the same unit to a string with room copies its
// characters straight after the tail: every length the copy treats
// apart, from a head inside or past the text, cut by /part or not.
TEST_F(StringActions, AppendTextInRoom) {
    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    struct Case {
        uint32_t length, head;
        int32_t part;
    };
    const Case cases[] = {
        {0, 0, -1},  {1, 0, -1}, {2, 0, -1},  {3, 0, -1},  {4, 0, -1},  {7, 0, -1},
        {8, 0, -1},  {9, 0, -1}, {15, 0, -1}, {16, 0, -1}, {17, 0, -1}, {40, 0, -1},
        {20, 3, -1}, {20, 3, 5}, {20, 3, 30}, {9, 9, -1},  {3, 5, -1},  {5, 0, 0},
    };
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " length " + std::to_string(c.length) +
                         " head " + std::to_string(c.head) + " part " + std::to_string(c.part));
            // Allocated with room for 64 units of the loop's width and given "<>" first, so the
            // appended text lands after two characters. The buffer is large enough that every row
            // fits without growing.
            Cell s = test::hold(Cell{TYPE_STRING, 2, memory::alloc_units(64, unit), 0});
            string::append_c_string(s, "<>");
            Cell value = str(widened(letters.substr(0, c.length), unit), unit, c.head);
            act<Slot::insert>(s)(&s, &value, c.part, false, 1, true);
            // Expected slice, traced: length 20, head 3, part 5 gives from 3 and n = min(17, 5) =
            // 5, so the result is "<>defgh". Part 30 gives n 17. Head 5 over length 3 clamps from
            // to 3, n is 0, and only "<>" remains.
            size_t from = std::min(c.head, c.length);
            size_t n = std::min<size_t>(c.length - from, c.part < 0 ? SIZE_MAX : size_t(c.part));
            EXPECT_EQ(s.w1, 0u);
            EXPECT_EQ(text(s), U"<>" + widened(letters.substr(from, n), unit));
            EXPECT_EQ(unit_of(s), unit);
        }
}

TEST_F(StringActions, SortAndFaults) {
    struct Case {
        std::u32string input;
        bool case_, reverse;
        int32_t skip;
        std::u32string want;
    };
    // "cBa" sorts to "aBc" by default and to "Bac" with case. With reverse it stays "cBa". Skip 2
    // sorts the records "dc" and "ba" as whole records, giving "badc". An empty string stays
    // empty.
    const Case cases[] = {
        {U"cBa", false, false, 0, U"aBc"}, {U"cBa", true, false, 0, U"Bac"},
        {U"cBa", false, true, 0, U"cBa"},  {U"dcba", false, false, 2, U"badc"},
        {U"", false, false, 0, U""},
    };
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " input size " +
                         std::to_string(c.input.size()));
            Cell s = str(c.input, unit);
            Cell skip = int_cell(c.skip);
            act<Slot::sort>(s)(&s, c.case_, c.skip ? &skip : nullptr, nullptr, nullptr, false,
                               c.reverse, false);
            EXPECT_EQ(text(s), c.want);
        }
    Cell s = str(U"ab");
    Cell three = int_cell(3);
    // A skip of 3 does not divide a 2-character string and raises `invalid_refine_arg`. Setting
    // the flag in the sixth argument position raises `bad_refines`.
    EXPECT_EQ(error_of([&] {
                  act<Slot::sort>(s)(&s, false, &three, nullptr, nullptr, false, false, false);
              }),
              script(err::script::invalid_refine_arg));
    EXPECT_EQ(error_of([&] {
                  act<Slot::sort>(s)(&s, false, nullptr, nullptr, nullptr, true, false, false);
              }),
              script(err::script::bad_refines));
}

// Counts calls made with the raising function, so that the fourth of them throws.
int32_t calls = 0;
// Orders two elements by their `w2`, turning the logic cell into the sort's result through
// `series::comparison_result`. When `f.w1` is 1 it fires a user error once `calls` passes 3, which
// abandons the sort partway.
int32_t less_than(const Cell& f, const Cell& a, const Cell& b) {
    if (f.w1 == 1 && ++calls > 3) runtime::fire_error(runtime::Category::user, 0);
    Cell result;
    logic::make_at(result, a.w2 < b.w2);
    return series::comparison_result(result);
}

TEST_F(StringActions, FunctionComparator) {
    // Installing `less_than` as the global comparator routes every function comparison of the sort
    // through the code above.
    series::call_comparator = less_than;
    Cell f{TYPE_FUNCTION, 0, 0, 0};
    for (uint32_t unit : units) {
        Cell s = str(U"dbeca", unit);
        act<Slot::sort>(s)(&s, false, nullptr, &f, nullptr, false, false, false);
        EXPECT_EQ(text(s), U"abcde");
        // With the seventh argument (reverse, as in the table above) and the eighth set, the same
        // function yields descending order.
        act<Slot::sort>(s)(&s, false, nullptr, &f, nullptr, false, true, true);
        EXPECT_EQ(text(s), U"edcba");
    }
    Cell raising{TYPE_FUNCTION, 1, 0, 0};
    Cell s = str(U"qwertyuiopasdfghjkl");
    // The block count is taken before the sort so the test can check that the abandoned sort frees
    // its working blocks. The string's text is also left in its original order.
    size_t blocks = heap::block_count();
    calls = 0;
    EXPECT_EQ(error_of([&] {
                  act<Slot::sort>(s)(&s, false, nullptr, &raising, nullptr, false, false, false);
              }),
              (runtime::ErrorSite{runtime::Category::user, 0}));
    EXPECT_EQ(text(s), U"qwertyuiopasdfghjkl");
    EXPECT_EQ(heap::block_count(), blocks);
}

TEST_F(StringActions, SwapAndTake) {
    // Swap exchanges only the first characters. The unit-1 "ab" takes ā and widens to 2, and the
    // other value becomes "ad". A block argument raises `invalid_arg`.
    Cell a = str(U"ab"), b = str(U"\u0101d", 2);
    act<Slot::swap>(a)(&a, &b);
    EXPECT_EQ(text(a), U"\u0101b");
    EXPECT_EQ(unit_of(a), 2u);
    EXPECT_EQ(text(b), U"ad");
    Cell block = ints({1});
    EXPECT_EQ(error_of([&] { act<Slot::swap>(a)(&a, &block); }), script(err::script::invalid_arg));

    for (uint32_t unit : units) {
        // `kept` shares `s`'s buffer. Take without a part turns `s` into the char 'a' and removes
        // it, so `kept` then reads "bc". Take with part 2 leaves a string holding the two
        // characters taken.
        Cell s = str(U"abc", unit), kept = s;
        act<Slot::take>(s)(&s, nullptr, false, false);
        EXPECT_EQ(cell::type_of(s), TYPE_CHAR);
        EXPECT_EQ(s.w2, uint32_t('a'));
        EXPECT_EQ(text(kept), U"bc");
        Cell two = int_cell(2);
        act<Slot::take>(kept)(&kept, &two, false, false);
        EXPECT_EQ(cell::type_of(kept), TYPE_STRING);
        EXPECT_EQ(text(kept), U"bc");
    }
}

TEST_F(StringActions, Trim) {
    enum Mode { plain, head, tail, lines, all, with };
    struct Case {
        std::u32string input;
        Mode mode;
        Cell set;
        std::u32string want;
    };
    const Cell no_set{};
    // Traces: with lines, "  a \n  b  " joins into "a b". A plain trim keeps one newline per line,
    // as in "a\nb\n". U+3000 counts as blank space. With a string, char or integer set, every
    // matching character is removed; integer 'c' is taken as that code point.
    const Case cases[] = {
        {U"  a  b  ", plain, no_set, U"a  b"},   {U" a b ", all, no_set, U"ab"},
        {U" a ", head, no_set, U"a "},           {U" a ", tail, no_set, U" a"},
        {U"  a \n  b  ", lines, no_set, U"a b"}, {U"  a  \n   b  \n  ", plain, no_set, U"a\nb\n"},
        {U"a \t\n b", plain, no_set, U"a\nb"},   {U"\u3000a\u3000", plain, no_set, U"a"},
        {U"axbxc", with, str(U"x"), U"abc"},     {U"abcb", with, char_cell('b'), U"ac"},
        {U"abcb", with, int_cell('c'), U"abb"},
    };
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("unit " + std::to_string(unit) + " mode " + std::to_string(c.mode) +
                         " size " + std::to_string(c.input.size()));
            // U+3000 cannot be stored at unit 1, so those rows run only at widths 2 and 4.
            if (unit == 1 && c.input.find(U'\u3000') != std::u32string::npos) continue;
            Cell s = str(c.input, unit);
            act<Slot::trim>(s)(&s, c.mode == head, c.mode == tail, false, c.mode == lines,
                               c.mode == all, c.mode == with ? &c.set : nullptr);
            EXPECT_EQ(text(s), c.want);
        }
    Cell s = str(U" a ");
    Cell block = ints({1});
    // A block set raises `invalid_arg` and the third flag raises `internal_not_done`. After both
    // errors the text is still " a ".
    EXPECT_EQ(error_of([&] { act<Slot::trim>(s)(&s, false, false, false, false, false, &block); }),
              script(err::script::invalid_arg));
    EXPECT_EQ(error_of([&] { act<Slot::trim>(s)(&s, false, false, true, false, false, nullptr); }),
              internal_not_done);
    EXPECT_EQ(text(s), U" a ");
}

TEST_F(StringActions, SetOperations) {
    struct Case {
        int32_t op;
        std::u32string a, b;
        bool case_;
        int32_t skip;
        std::u32string want;
    };
    // Worked: unique of "abacdb" with skip 2 sees records ab, ac and db. Only first characters
    // count, so ac repeats a and "abdb" remains. Without case, unique of "éÉe" treats é and É as
    // one. Difference of "aB" and "bc" drops b/B, giving "ac", but keeps all four characters when
    // case is set.
    const Case cases[] = {
        {block::unique, U"aabbcc", U"", false, 0, U"abc"},
        {block::union_, U"ab", U"bc", false, 0, U"abc"},
        {block::intersect, U"abc", U"bcd", false, 0, U"bc"},
        {block::exclude, U"abc", U"b", false, 0, U"ac"},
        {block::difference, U"abc", U"bcd", false, 0, U"ad"},
        {block::unique, U"aA", U"", false, 0, U"a"},
        {block::unique, U"aA", U"", true, 0, U"aA"},
        {block::unique, U"abacdb", U"", false, 2, U"abdb"},
        {block::unique, U"\u00E9\u00C9e", U"", false, 0, U"\u00E9e"},
        {block::difference, U"aB", U"bc", false, 0, U"ac"},
        {block::difference, U"aB", U"bc", true, 0, U"aBbc"},
        {block::intersect, U"abAB", U"ba", true, 0, U"ab"},
        // With /skip only the first character of each record counts, in
        // either operand and in the result.
        {block::exclude, U"abcdef", U"ce", false, 2, U"abef"},
        {block::intersect, U"abcdef", U"ea", false, 2, U"ef"},
        {block::difference, U"abcd", U"bcda", false, 2, U"abcdbcda"},
        {block::union_, U"aAbB", U"AaBb", true, 2, U"aAbBAaBb"},
        // A last record cut short shifts the records appended after it: the
        // result's y of "xy" sits where a record begins, so "yz" is kept out.
        {block::union_, U"abc", U"xyyz", false, 2, U"abcxy"},
    };
    for (uint32_t unit : units)
        for (const Case& c : cases) {
            SCOPED_TRACE("op " + std::to_string(c.op) + " unit " + std::to_string(unit));
            Cell args[2] = {str(c.a, unit), str(c.b, unit)};
            Cell skip = int_cell(c.skip);
            // The two operands are passed through `args`; `do_set_op` itself receives only the
            // case, skip and operation.
            Cell r = frame_result(
                args, [&] { string::do_set_op(c.case_, c.skip ? &skip : nullptr, c.op); });
            EXPECT_EQ(text(r), c.want);
            EXPECT_EQ(cell::type_of(r), TYPE_STRING);
        }
}

TEST_F(StringActions, MakeToAndPaths) {
    // Make with 10 yields an empty string and with -1 raises `out_of_range`. To from none raises
    // `bad_to_arg`. A block forms each element in turn into "1ab".
    Cell proto{}, ten = int_cell(10);
    string::make(&proto, &ten, TYPE_STRING);
    EXPECT_EQ(text(proto), U"");
    Cell minus = int_cell(-1);
    EXPECT_EQ(error_of([&] { string::make(&proto, &minus, TYPE_STRING); }),
              script(err::script::out_of_range));
    EXPECT_EQ(error_of([&] { string::to(&proto, &none::value, TYPE_STRING); }),
              script(err::script::bad_to_arg));
    Cell mixed = cells({int_cell(1), str(U"a"), char_cell('b')});
    string::to(&proto, &mixed, TYPE_STRING);
    EXPECT_EQ(text(proto), U"1ab");
    Cell source = str(U"abc", 2);
    // Converting to a file copies into a new buffer, as the unequal `w2` shows, and keeps the
    // text.
    string::to(&proto, &source, TYPE_FILE);
    EXPECT_EQ(cell::type_of(proto), TYPE_FILE);
    EXPECT_NE(proto.w2, source.w2);
    EXPECT_EQ(text(proto), U"abc");
    // Builds a binary cell by copying the bytes into a fresh byte buffer and moving its tail past
    // them.
    auto binary = [](std::string bytes) {
        Cell b{TYPE_BINARY, 0, memory::alloc_bytes(uint32_t(bytes.size())), 0};
        Buffer* buf = memory::buffer_of(b.w2);
        std::memcpy(buf->head, bytes.data(), bytes.size());
        buf->tail = buf->head + bytes.size();
        return b;
    };
    Cell utf8 = binary("a\xC3\xA9");
    string::to(&proto, &utf8, TYPE_STRING);
    EXPECT_EQ(text(proto), U"a\u00E9");
    // The lead byte 0xC3 is followed by '(' rather than a continuation byte, so decoding raises
    // `invalid_utf8` in the access category.
    Cell invalid = binary("ab\xC3(");
    EXPECT_EQ(error_of([&] { string::to(&proto, &invalid, TYPE_STRING); }),
              (runtime::ErrorSite{runtime::Category::access, err::access::invalid_utf8}));
    Cell n = int_cell(42);
    string::to(&proto, &n, TYPE_STRING);
    EXPECT_EQ(text(proto), U"42");

    Cell s = str(U"abc");
    Cell two = int_cell(2), x = char_cell('x'), a = str(U"a"), w = word("a");
    // Path cases: integer 2 picks 'b', and the string "a" picks the character after it, also 'b'.
    // Setting index 2 to 'x' makes "axc". A word path raises `invalid_path`.
    EXPECT_EQ(act<Slot::eval_path>(s)(&s, &two, nullptr, nullptr, nullptr, nullptr, -1, false,
                                      false, false, false)
                  ->w2,
              uint32_t('b'));
    EXPECT_EQ(act<Slot::eval_path>(s)(&s, &a, nullptr, nullptr, nullptr, nullptr, -1, false, false,
                                      false, false)
                  ->w2,
              uint32_t('b'));
    act<Slot::eval_path>(s)(&s, &two, &x, nullptr, nullptr, nullptr, -1, false, false, false,
                            false);
    EXPECT_EQ(text(s), U"axc");
    EXPECT_EQ(error_of([&] {
                  act<Slot::eval_path>(s)(&s, &w, nullptr, nullptr, nullptr, nullptr, -1, false,
                                          false, false, false);
              }),
              script(err::script::invalid_path));
}

} // namespace
