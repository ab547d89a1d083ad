/*
 * Tests the runtime's hashing and its hash tables. The hashing tests cover murmur3 under a global
 * seed, the mixer, power-of-two rounding and how each cell type is hashed. The second argument of
 * hash_value and hash_string is 0 for case-folding hashes and 1 for case-exact ones. The table
 * tests use the TableTest fixture to build tables of the value, map, integer and word kinds over
 * blocks. They then check lookups from a head position, insertion and removal, block edits
 * followed by refresh or move_range, and the rebuilds triggered when memory::record.collections
 * passes a table's refresh_stamp. Several tests change globals such as hashing::seed,
 * hashing::compare_hook, memory::collect_hook and collector::active before building their tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "runtime/array.h"
#include "runtime/roots.h"
#include "table_fixture.h"

using namespace kiv;
using kiv::testing::TableTest;

namespace {

// Sets the global hashing seed for one scope and puts back default_seed when the scope ends, so a
// failing case cannot leave its seed behind for later tests.
struct SeedGuard {
    explicit SeedGuard(uint32_t s) { hashing::seed = s; }
    ~SeedGuard() { hashing::seed = hashing::default_seed; }
};

} // namespace

// Each case pairs a text with a seed and the 32-bit hash murmur3 must give. The cases cover the
// empty text, every tail length from 1 to 3 bytes past a 4-byte block, and longer texts.
TEST(Murmur3, PublishedVectors) {
    struct Case {
        const char* text;
        uint32_t seed, hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {"test", 0, 0xBA6BD213},
        {"test", 0x9747B28C, 0x704B81DC},
        {"aaaa", 0x9747B28C, 0x5A97808A},
        {"aaa", 0x9747B28C, 0x283E0130},
        {"aa", 0x9747B28C, 0x5D211726},
        {"a", 0x9747B28C, 0x7FA09EA6},
        {"abc", 0, 0xB3DD93FA},
        {"Hello, world!", 1234, 0xFAF6CDB3},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723},
    };
    for (const Case& c : cases) {
        // The guard is built inside the loop body, so each iteration restores the default before
        // the next case sets its own seed.
        SeedGuard seed(c.seed);
        // The length comes from strlen, so the whole C string is hashed and the terminating zero
        // is not.
        EXPECT_EQ(hashing::murmur3(c.text, uint32_t(std::strlen(c.text))), c.hash)
            << '"' << c.text << "\" seed " << c.seed;
    }
}

// With seed 0 the empty text hashes to 0, as mix_int(0) does. This ties the text hash with an
// empty body to the mixer alone.
TEST(Murmur3, MixerIsTheFinalStepAlone) {
    EXPECT_EQ(hashing::mix_int(0), 0u);
    EXPECT_EQ(hashing::mix_int(1), 0x514E28B7u); // "" with seed 1 only mixes the seed
    // A spot check that neighbouring inputs spread apart; it does not prove that the mixer never
    // collides.
    EXPECT_NE(hashing::mix_int(2), hashing::mix_int(3));
}

// Rounds up to a power of two and leaves exact powers as they are: 1 stays 1, 8 stays 8, 9 becomes
// 16 and 10389 becomes 16384.
TEST(Murmur3, NextPowerOfTwo) {
    for (auto [in, out] : {std::pair{1u, 1u}, {5u, 8u}, {8u, 8u}, {9u, 16u}, {10389u, 16384u}})
        EXPECT_EQ(hashing::next_power_of_2(in), out) << in;
}

// Unset and none cells hash to fixed constants, and vector and bitset cells hash to 0 whatever
// their words hold. Equal-typed values of those kinds therefore always share a hash, and only
// comparison tells them apart.
TEST_F(TableTest, ValueHashesByType) {
    EXPECT_EQ(hashing::hash_value(Cell{TYPE_NONE, 0, 0, 0}, 0), 0xFFFFFFFFu);
    EXPECT_EQ(hashing::hash_value(Cell{TYPE_UNSET, 0, 0, 0}, 0), 0xFFFFFFFEu);
    EXPECT_EQ(hashing::hash_value(Cell{TYPE_VECTOR, 1, 2, 3}, 0), 0u);
    EXPECT_EQ(hashing::hash_value(Cell{TYPE_BITSET, 4, 5, 6}, 0), 0u);
    // An integer hashes to its value passed through mix_int.
    EXPECT_EQ(hashing::hash_value(integer(7), 0), hashing::mix_int(7));

    // The float cell is filled by put_float. Integer 1 and float 1.0 must hash differently, so
    // number types stay apart in the hash.
    Cell one_float{TYPE_FLOAT, 0, 0, 0};
    cell::put_float(one_float, 1.0);
    EXPECT_NE(hashing::hash_value(integer(1), 0), hashing::hash_value(one_float, 0));

    // The money sign bit counts, other header flags do not.
    Cell money{TYPE_MONEY, 1, 2, 3};
    // The two copies differ from money in header bits only. flagged gains the new-line flag and
    // negative gains bit 0x4000.
    Cell flagged = money;
    flagged.header |= cell::new_line_flag;
    Cell negative = money;
    negative.header |= 0x4000;
    EXPECT_EQ(hashing::hash_value(money, 0), hashing::hash_value(flagged, 0));
    EXPECT_NE(hashing::hash_value(money, 0), hashing::hash_value(negative, 0));

    // Tuples that compare equal hash alike: trailing zero bytes do not count
    // (1.2.3 and 1.2.3.0), the others do (1.2.3 and 1.2.3.4).
    auto tuple = [](uint32_t size, uint32_t w1) { return Cell{size << 19 | TYPE_TUPLE, w1, 0, 0}; };
    // The lambda stores the byte count in the header from bit 19 up and the first four bytes in
    // w1, lowest byte first. So 0x030201 with size 3 is 1.2.3.
    EXPECT_EQ(hashing::hash_value(tuple(3, 0x030201), 0),
              hashing::hash_value(tuple(4, 0x030201), 0));
    EXPECT_NE(hashing::hash_value(tuple(3, 0x030201), 0),
              hashing::hash_value(tuple(4, 0x04030201), 0));
    // All bytes are zero, so every byte is a trailing zero: 3 zero bytes and 12 zero bytes hash
    // alike.
    EXPECT_EQ(hashing::hash_value(tuple(3, 0), 0), hashing::hash_value(tuple(12, 0), 0));
}

// The second argument of string is the code-unit width. The same letters held in 1-byte and 2-byte
// units, in different case, give one folded hash.
TEST_F(TableTest, StringsHashByCodePointIgnoringCase) {
    Cell narrow = string(U"Hello");
    Cell wide = string(U"HELLO", 2);
    Cell other = string(U"Hellp");
    EXPECT_EQ(hashing::hash_value(narrow, 0), hashing::hash_value(wide, 0));
    EXPECT_NE(hashing::hash_value(narrow, 0), hashing::hash_value(other, 0));
    // With mode 1 case is kept, so the narrow "Hello" and the wide "HELLO" hash apart.
    EXPECT_NE(hashing::hash_string(narrow, 1), hashing::hash_string(wide, 1));
    // Folding is Unicode-wide: é and É hash alike.
    EXPECT_EQ(hashing::hash_value(string(U"caf\u00E9"), 0),
              hashing::hash_value(string(U"CAF\u00C9"), 0));
    // Only the part from the head counts.
    Cell tail = narrow;
    // Setting w1 to 1 moves the head past the first character, so only "ello" is hashed.
    tail.w1 = 1;
    EXPECT_EQ(hashing::hash_value(tail, 0), hashing::hash_value(string(U"ello"), 0));
}

// Texts are hashed four code points at a time, bytes of 1-byte units
// upper-cased four at once: every width, and every case unless exact, must
// give the same code points the same hash, at every length around a group.
TEST_F(TableTest, TextsHashAlikeInEveryWidthAndCase) {
    // Lengths 0 to 9 land on every spot around a group of four. The characters next to the letter
    // ranges ('`', '{', '@' and '[') must pass through the upper-casing untouched. Characters at
    // U+00FF and above, U+0100 and a code point beyond 16 bits force the wider units.
    const std::u32string texts[] = {U"",           U"a",           U"zA",
                                    U"a`{z",       U"abcde",       U"@[Hello_]",
                                    U"caf\u00E9s", U"\u00FFaaaa",  U"ab\u00B5cdefg",
                                    U"x\u0100yz",  U"Stra\u00DFe", U"\U0001F600abcd"};
    // Upper-cases one code point at a time, giving the reference that every width and case of the
    // text must match under the folding hash.
    auto upper = [](std::u32string text) {
        for (char32_t& c : text) c = unicode::change_case_char(c, unicode::case_mode::upper);
        return text;
    };
    for (const std::u32string& text : texts) {
        // The largest code point decides which unit widths can hold the text.
        uint32_t widest = 0;
        for (char32_t c : text) widest = std::max(widest, uint32_t(c));
        Cell reference = string(upper(text), 4);
        Cell exact = string(text, 4);
        for (uint32_t unit : {1u, 2u, 4u}) {
            if (unit < 4 && widest >= (1u << (8 * unit))) continue;
            Cell in_unit = string(text, unit);
            std::string where =
                "text " + std::to_string(text.size()) + " unit " + std::to_string(unit);
            // The folding hash of any width must equal that of the upper-cased text in 4-byte
            // units.
            EXPECT_EQ(hashing::hash_value(in_unit, 0), hashing::hash_value(reference, 0)) << where;
            // The exact hash of any width must equal the exact hash of the unchanged text in
            // 4-byte units.
            EXPECT_EQ(hashing::hash_string(in_unit, 1), hashing::hash_string(exact, 1)) << where;
        }
    }
    // Exact hashing keeps case apart at every position of a group.
    EXPECT_NE(hashing::hash_string(string(U"abcde"), 1), hashing::hash_string(string(U"abcdE"), 1));
    // The first letter of the first group and the first letter of the second group (index 4) are
    // both checked.
    EXPECT_NE(hashing::hash_string(string(U"abcde"), 1), hashing::hash_string(string(U"Abcde"), 1));
}

// Decimal keys, as formed integers are, hash apart.
TEST_F(TableTest, DecimalTextsHashApart) {
    // The decimal strings 1 to 20000 are hashed with mode 0 under the default seed, and the set
    // must end up with 20000 members, so no two collide.
    std::set<uint32_t> hashes;
    constexpr int32_t count = 20000;
    for (int32_t i = 1; i <= count; ++i) {
        std::string digits = std::to_string(i);
        // Each ASCII digit is widened to char32_t as it stands.
        hashes.insert(hashing::hash_value(string(std::u32string(digits.begin(), digits.end())), 0));
    }
    EXPECT_EQ(hashes.size(), size_t(count));
}

// intern keeps "print" and "PRINT" as two symbols. The hash uses the canonical symbol and ignores
// word versus set-word type, so both cells hash alike.
TEST_F(TableTest, WordsHashByCanonicalSymbol) {
    uint32_t lower = symbol::intern("print");
    uint32_t upper = symbol::intern("PRINT");
    ASSERT_NE(lower, upper);
    EXPECT_EQ(hashing::hash_value(Cell{TYPE_WORD, 0, lower, 0}, 0),
              hashing::hash_value(Cell{TYPE_SET_WORD, 0, upper, 0}, 0));
}

// Each case pins the bucket count and the n_upper limit a table gets for a requested size. For
// example, 100 gives 256 buckets with limit 197, and 4000 gives 16384 with 12615. Sizes 0 and 3
// both get the minimum of 8 buckets with limit 6.
TEST_F(TableTest, SizingFollowsLoadLimit) {
    struct Case {
        uint32_t size;
        hashtable::Kind kind;
        uint32_t buckets, upper;
    };
    const Case cases[] = {
        {0, hashtable::value, 8, 6},
        {3, hashtable::integer, 8, 6},
        {100, hashtable::map, 256, 197},
        {4000, hashtable::word, 16384, 12615},
    };
    for (const Case& c : cases) {
        // With no block, nothing is filed, so size starts at 0 for every kind.
        NodeId t = new_table(c.size, nullptr, c.kind, 1);
        EXPECT_EQ(hashtable::record_of(t).n_buckets, c.buckets) << c.size;
        EXPECT_EQ(hashtable::record_of(t).n_upper, c.upper) << c.size;
        EXPECT_EQ(hashtable::record_of(t).size, 0u);
    }
}

// The block is [5 7 5 9 5], and size counts distinct keys: 5, 7 and 9 give 3.
TEST_F(TableTest, EqualValuesShareOneBucketAndAreAllFound) {
    Cell blk = block_of({integer(5), integer(7), integer(5), integer(9), integer(5)});
    NodeId t = new_table(5, &blk, hashtable::value, 0);
    EXPECT_EQ(hashtable::record_of(t).size, 3u);
    Cell five = integer(5);
    struct Case {
        int32_t head, skip;
        bool last, reverse;
        int32_t found;
    };
    // Arguments are head, skip, last, reverse and expected position, with -1 meaning no match.
    // Forward from head 1 gives 2. Reverse from head 5 gives 4 and from head 4 gives 2, so reverse
    // finds the nearest position below the head. Skip 2 from head 1 visits 1 and 3 and finds
    // nothing. Skip 2 with last from 0 visits 0, 2 and 4 and returns 4.
    const Case cases[] = {
        {0, 1, false, false, 0}, {1, 1, false, false, 2}, {0, 1, true, false, 4},
        {5, 1, false, true, 4},  {4, 1, false, true, 2},  {1, 2, false, false, -1},
        {0, 2, true, false, 4},  {3, 1, false, false, 4}, {0, 1, false, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(position_of(t, hashtable::get(t, &five, c.head, c.skip, 0, c.last, c.reverse)),
                  c.found)
            << "head " << c.head << " skip " << c.skip;
    // A key absent from the table makes get return nullptr.
    Cell eight = integer(8);
    EXPECT_EQ(hashtable::get(t, &eight, 0, 1, 0, false, false), nullptr);
}

// A walk over many equal keys, each search starting past the last one
// found, compares a few cells per search: the positions before the head
// are not visited again.
TEST_F(TableTest, SearchesFromSuccessiveHeadsOverEqualKeysStayShort) {
    // 2000 equal characters fill one chain with 2000 positions.
    constexpr int32_t n = 2000;
    Cell blk = block_of(std::vector<Cell>(n, character('a')));
    NodeId t = new_table(n, &blk, hashtable::value, 0);
    // Static so that the captureless lambda, used as a plain function hook, can reach it. It is
    // reset because statics outlive a single run of the test.
    static uint64_t compared;
    compared = 0;
    // Counts every comparison the table makes, then answers as the fixture's stub does.
    hashing::compare_hook = [](const Cell* a, const Cell* b, int32_t op) {
        ++compared;
        return kiv::testing::compare_stub(a, b, op);
    };
    Cell one = character('a');
    auto found = [&](int32_t head, bool last, bool reverse) {
        return position_of(t, hashtable::get(t, &one, head, 1, 0, last, reverse));
    };
    // For each head, three searches are made: forward finds the head itself, reverse from head+1
    // finds it too, and last always finds n-1.
    for (int32_t head = 0; head < n; ++head) {
        ASSERT_EQ(found(head, false, false), head);
        ASSERT_EQ(found(head + 1, false, true), head);
        ASSERT_EQ(found(head, true, false), n - 1);
    }
    // The bound of 10*n = 20000 covers 6000 searches. Rescanning the positions before each head
    // would alone take about n*n/2 = 2,000,000 comparisons.
    EXPECT_LT(compared, uint64_t(10 * n));
}

// Both kinds start from an empty block. Each step appends a key (and its value for a map) and then
// files just that key cell, so the table grows from its minimum size while keys arrive.
TEST_F(TableTest, GrowthKeepsEveryKey) {
    for (hashtable::Kind kind : {hashtable::value, hashtable::map}) {
        Cell blk = block_of({});
        NodeId t = new_table(0, &blk, kind, 0);
        uint32_t step = kind == hashtable::map ? 2 : 1;
        for (int32_t n = 0; n < 1000; ++n) {
            // The buffer is looked up again each time, since an append may move it.
            Buffer* b = memory::buffer_of(blk.w2);
            *cell::append_unset(b) = integer(n * 31);
            if (step == 2) *cell::append_unset(b) = integer(n);
            // cells_of is read after the appends, because a pointer taken earlier may refer to a
            // moved buffer. Map keys sit at even positions.
            hashtable::put(t, hashtable::cells_of(blk.w2) + n * step);
        }
        const hashtable::Table& r = hashtable::record_of(t);
        EXPECT_EQ(r.size, 1000u) << kind;
        // 1000 keys need at least 1024 buckets, and growth keeps n_occupied within n_upper.
        EXPECT_GE(r.n_buckets, 1024u) << kind;
        EXPECT_LE(r.n_occupied, r.n_upper) << kind;
        for (int32_t n = 0; n < 1000; ++n) {
            Cell key = integer(n * 31);
            EXPECT_EQ(position_of(t, hashtable::get(t, &key, 0, 1, 0, false, false)),
                      int32_t(n * step))
                << kind << ' ' << n;
        }
    }
}

// The block is [1 2 1]. Removing position 0 leaves 2 as the first 1 found, and size becomes 2
// because 1 is still filed at position 2.
TEST_F(TableTest, RemovedValueCanBeFiledAgain) {
    Cell blk = block_of({integer(1), integer(2), integer(1)});
    NodeId t = new_table(3, &blk, hashtable::value, 0);
    Cell* cells = hashtable::cells_of(blk.w2);
    Cell one = integer(1), two = integer(2);
    // A chain keeps its bucket until its last position leaves.
    hashtable::remove_key(t, cells + 0);
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
    EXPECT_EQ(position_of(t, hashtable::get(t, &one, 0, 1, 0, false, false)), 2);
    hashtable::remove_key(t, cells + 2);
    hashtable::remove_key(t, cells + 1);
    EXPECT_EQ(hashtable::record_of(t).size, 0u);
    EXPECT_EQ(hashtable::get(t, &one, 0, 1, 0, false, false), nullptr);
    EXPECT_EQ(hashtable::get(t, &two, 0, 1, 0, false, false), nullptr);
    // Once everything is removed, filing position 1 again counts the 2 once and finds it at its
    // old position.
    hashtable::put(t, cells + 1);
    EXPECT_EQ(hashtable::record_of(t).size, 1u);
    EXPECT_EQ(position_of(t, hashtable::get(t, &two, 0, 1, 0, false, false)), 1);
}

// A map over [a: 1 b: 2], with keys at positions 0 and 2.
TEST_F(TableTest, MapRemoveThenPutKeepsTheCount) {
    uint32_t a = symbol::intern("a"), b = symbol::intern("b");
    Cell blk = block_of(
        {Cell{TYPE_SET_WORD, 0, a, 0}, integer(1), Cell{TYPE_SET_WORD, 0, b, 0}, integer(2)});
    NodeId t = new_table(2, &blk, hashtable::map, 0);
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
    Cell* cells = hashtable::cells_of(blk.w2);
    hashtable::remove_key(t, cells + 0);
    // Removing a map key also clears the header of its value cell.
    EXPECT_EQ(cells[1].header, 0u);
    EXPECT_EQ(hashtable::record_of(t).size, 1u);
    hashtable::remove_key(t, cells + 0); // removing twice counts once
    EXPECT_EQ(hashtable::record_of(t).size, 1u);
    // The key is found again (as a word too) and counts again once re-filed.
    Cell word{TYPE_WORD, 0, a, 0};
    // The nonzero fifth argument of get is the one map lookups use here.
    EXPECT_EQ(position_of(t, hashtable::get(t, &word, 0, 1, 2, false, false)), 0);
    hashtable::put(t, cells + 0);
    // The value cell was cleared by the removal, so it is written again after the key is re-filed.
    cells[1] = integer(3);
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
    hashtable::put(t, cells + 2); // a live key filed again changes nothing
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
}

// Case variants of a key are filed as separate map entries. Lookup with mode 2 finds "KEY" at 2
// rather than "key" at 0.
TEST_F(TableTest, MapFilesCaseVariantsApartAndNextMatchFindsBoth) {
    Cell lower = string(U"key"), upper = string(U"KEY"), other = string(U"kez");
    Cell blk = block_of({lower, integer(1), upper, integer(2), other, integer(3)});
    NodeId t = new_table(3, &blk, hashtable::map, 0);
    EXPECT_EQ(hashtable::record_of(t).size, 3u);
    EXPECT_EQ(position_of(t, hashtable::get(t, &upper, 0, 1, 2, false, false)), 2);
    std::set<int32_t> found;
    // These three variables hold the walk between calls to next_match, which starts at bucket -1.
    // The walk yields positions 0 and 2 but not "kez".
    int32_t bucket = -1, end = 0, step = 0;
    while (Cell* c = hashtable::next_match(t, &lower, bucket, end, step))
        found.insert(position_of(t, c));
    EXPECT_EQ(found, (std::set<int32_t>{0, 2}));
}

// Each record in this integer table carries two value cells, which put_int returns for filling.
TEST_F(TableTest, IntegerRecordsPutGetRemove) {
    // The keys are plain numbers, not the series nodes a collection marks.
    collector::active = false;
    NodeId t = new_table(0, nullptr, hashtable::integer, 2);
    // The keys k*7919 for k from 1 to 300 give 300 distinct records.
    for (uint32_t k = 1; k <= 300; ++k) {
        Cell* v = hashtable::put_int(t, k * 7919);
        v[0] = integer(int32_t(k));
        v[1] = integer(-int32_t(k));
    }
    EXPECT_EQ(hashtable::record_of(t).size, 300u);
    for (uint32_t k = 1; k <= 300; ++k) {
        Cell* v = hashtable::get_int(t, k * 7919);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(int32_t(v[0].w2), int32_t(k));
        EXPECT_EQ(int32_t(v[1].w2), -int32_t(k));
    }
    // A second removal of the same key finds nothing and returns nullptr, and size drops by one
    // only.
    EXPECT_NE(hashtable::remove_int(t, 7919), nullptr);
    EXPECT_EQ(hashtable::remove_int(t, 7919), nullptr);
    EXPECT_EQ(hashtable::get_int(t, 7919), nullptr);
    EXPECT_EQ(hashtable::record_of(t).size, 299u);
    // Filing a removed key again gives it fresh value cells and brings size back to 300.
    hashtable::put_int(t, 7919)->w2 = 42;
    EXPECT_EQ(hashtable::get_int(t, 7919)->w2, 42u);
    EXPECT_EQ(hashtable::record_of(t).size, 300u);
}

TEST_F(TableTest, IntegerTableRehashesAfterCompaction) {
    // The keys are plain numbers, not the series nodes a collection marks.
    collector::active = false;
    // Five keys go into a table sized for four, then key 3 is removed.
    NodeId t = new_table(4, nullptr, hashtable::integer, 1);
    for (uint32_t k = 1; k <= 5; ++k) hashtable::put_int(t, k)->w2 = k * 10;
    hashtable::remove_int(t, 3);
    // Raising the collection count makes the table's refresh_stamp stale. The next get_int
    // rebuilds the table, after which n_occupied counts only the four live records and the stamp
    // becomes collections+1.
    memory::record.collections++;
    EXPECT_EQ(hashtable::get_int(t, 4)->w2, 40u);
    EXPECT_EQ(hashtable::get_int(t, 3), nullptr);
    const hashtable::Table& r = hashtable::record_of(t);
    EXPECT_EQ(r.size, 4u);
    EXPECT_EQ(r.n_occupied, 4u);
    EXPECT_EQ(r.refresh_stamp, memory::record.collections + 1);
}

TEST_F(TableTest, IntegerTableReusesTheRoomOfRemovedRecordsAfterCompaction) {
    // The keys are plain numbers, not the series nodes a collection marks.
    collector::active = false;
    NodeId t = new_table(4, nullptr, hashtable::integer, 1);
    // Gives the number of records the record buffer holds, from its byte length and the table's
    // indexes field.
    auto records = [&] {
        const hashtable::Table& r = hashtable::record_of(t);
        return memory::buffer_of(r.blk)->length() * 16 / r.indexes;
    };
    for (uint32_t k = 1; k <= 6; ++k) hashtable::put_int(t, k)->w2 = k * 10;
    // Half of the six records are removed.
    for (uint32_t k : {1u, 3u, 4u}) hashtable::remove_int(t, k);
    memory::record.collections++;
    for (uint32_t k : {2u, 5u, 6u}) EXPECT_EQ(hashtable::get_int(t, k)->w2, k * 10);
    // After the rebuild only the three live records take room.
    EXPECT_EQ(records(), 3u);
    for (uint32_t k = 7; k <= 9; ++k) hashtable::put_int(t, k)->w2 = k * 10;
    // Three new keys fill the buffer to six records rather than nine, so the removed records' room
    // was reused.
    EXPECT_EQ(records(), 6u);
    for (uint32_t k : {2u, 5u, 6u, 7u, 8u, 9u}) EXPECT_EQ(hashtable::get_int(t, k)->w2, k * 10);
}

// Only kept gets the mark flag. sweep drops the record whose key node is unmarked and lowers size
// to 1.
TEST_F(TableTest, SweepDropsRecordsOfUnmarkedSeries) {
    // Marks are set by hand here: no collection may run meanwhile.
    collector::active = false;
    NodeId t = new_table(4, nullptr, hashtable::integer, 1);
    NodeId kept = memory::alloc_bytes(8), dropped = memory::alloc_bytes(8);
    hashtable::put_int(t, kept);
    hashtable::put_int(t, dropped);
    memory::set_buffer_flags(kept, series_flag::mark);
    hashtable::sweep(t);
    EXPECT_NE(hashtable::get_int(t, kept), nullptr);
    EXPECT_EQ(hashtable::get_int(t, dropped), nullptr);
    EXPECT_EQ(hashtable::record_of(t).size, 1u);
}

TEST_F(TableTest, TablesAndSymbolsSurviveACollection) {
    // This test lays out garbage before its values and collects once itself.
    collector::active = false;
    // Dead buffers laid before the table and symbol make the collection move live data, which the
    // bytes_moved check confirms.
    for (int i = 0; i < 50; ++i) memory::alloc_bytes(1000); // garbage, so live buffers move
    uint32_t alpha = symbol::intern("alpha");
    Cell blk = block_of({integer(1), integer(1), string(U"Key"), integer(2)});
    // The rooted hash cell holds the block in w2 and the table node from init in w3, so both
    // survive and are found again after the collection.
    Rooted<Cell> held(Cell{TYPE_HASH, 0, blk.w2, hashtable::init(4, &blk, hashtable::value, 0)});
    for (int i = 0; i < 50; ++i) memory::alloc_bytes(1000);
    collector::collect();
    EXPECT_GT(collector::stats.bytes_moved, 0u);

    NodeId t = held->w3;
    Cell one = integer(1), key = string(U"KEY");
    // The last 1 is found at position 1, and "KEY" finds "Key" by case folding, so positions and
    // hashes stay valid after the move.
    EXPECT_EQ(position_of(t, hashtable::get(t, &one, 0, 1, 0, true, false)), 1);
    EXPECT_EQ(position_of(t, hashtable::get(t, &key, 0, 1, 0, false, false)), 2);
    // Interning returns the same symbol, "ALPHA" resolves to it, and its spelling is kept.
    EXPECT_EQ(symbol::intern("alpha"), alpha);
    EXPECT_EQ(symbol::resolve(symbol::intern("ALPHA")), alpha);
    EXPECT_STREQ(symbol::c_name(alpha), "alpha");
}

namespace {

// One chosen allocation made the first to collect after a buffer laid
// before a table died: the compare hook frees the buffer and skips the
// next collection (the new chain's), so the chain list's growth collects
// and moves the table's record while a chain is being filed.
RootedNode* garbage_before_table = nullptr;
// Armed by the compare hook, so exactly one collection is skipped.
bool skip_next_collection = false;
// The collector hook the test replaces, called for every collection not skipped and put back at
// the end.
void (*full_collection)() = nullptr;

// Stands in for the collector hook and lets one collection pass without running.
void collect_unless_skipped() {
    if (skip_next_collection)
        skip_next_collection = false;
    else
        full_collection();
}

// Fires when two cells with w2 equal to 5 are compared, which happens when the second 5 meets the
// first. It does so once, since it clears garbage_before_table.
int32_t compare_freeing_garbage(const Cell* a, const Cell* b, int32_t op) {
    if (a->w2 == 5 && b->w2 == 5 && garbage_before_table) {
        *garbage_before_table = 0;
        garbage_before_table = nullptr;
        // The skip lets the next allocation through without collecting, so the collection falls on
        // the chain list's growth instead.
        skip_next_collection = true;
    }
    return kiv::testing::compare_stub(a, b, op);
}

} // namespace

// Every allocation collects while the table is built. The hooks are put back right after
// new_table, before any check can fail.
TEST_F(TableTest, ChainFiledWhileTheTableMoves) {
    collector::active = true;
    memory::collect_always = true;
    full_collection = memory::collect_hook;
    memory::collect_hook = collect_unless_skipped;
    RootedNode garbage(memory::alloc_bytes(16));
    garbage_before_table = &garbage;
    hashing::compare_hook = compare_freeing_garbage;
    // Five values twice: the fifth chain outgrows the chain list.
    std::vector<Cell> values;
    // The block holds 1 to 5 and then 1 to 5 again, so each key lives at n-1 and n+4.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t n = 1; n <= 5; ++n) values.push_back(character(n));
    Cell blk = block_of(values);
    uint64_t moved_before = collector::stats.bytes_moved;
    NodeId t = new_table(10, &blk, hashtable::value, 0);
    memory::collect_hook = full_collection;
    memory::collect_always = collector::stress;
    EXPECT_EQ(garbage_before_table, nullptr);
    // A nonzero move shows that the collection during filing did relocate data.
    EXPECT_GT(collector::stats.bytes_moved, moved_before);
    // Each key is still found first at n-1 and last at n+4, and size is 5.
    for (int32_t n = 1; n <= 5; ++n) {
        Cell key = character(uint32_t(n));
        EXPECT_EQ(position_of(t, hashtable::get(t, &key, 0, 1, 0, false, false)), n - 1) << n;
        EXPECT_EQ(position_of(t, hashtable::get(t, &key, 0, 1, 0, true, false)), n + 4) << n;
    }
    EXPECT_EQ(hashtable::record_of(t).size, 5u);
}

// The block [1 2 1 3] gets 9 inserted at position 1 and becomes [1 9 2 1 3].
TEST_F(TableTest, RefreshFollowsInsertionAndRemoval) {
    Cell blk = block_of({integer(1), integer(2), integer(1), integer(3)});
    NodeId t = new_table(4, &blk, hashtable::value, 0);
    auto find = [&](int32_t n, bool last = false) {
        Cell key = integer(n);
        return position_of(t, hashtable::get(t, &key, 0, 1, 0, last, false));
    };
    // Insert 9 at position 1: the block moves up, the table follows.
    Buffer* b = memory::buffer_of(blk.w2);
    cell::append_unset(b);
    Cell* cells = b->head_cell();
    // The three cells from position 1 shift up by one before 9 is written into the gap.
    std::memmove(cells + 2, cells + 1, 3 * sizeof(Cell));
    cells[1] = integer(9);
    // Here refresh shifts the table's positions 1 to 3 by one and returns 0. The 9 at position 1
    // is filed separately on the next line.
    EXPECT_EQ(hashtable::refresh(t, 1, 1, 3, true), 0);
    // Read again: refreshing may allocate, and so move the block.
    hashtable::put(t, hashtable::cells_of(blk.w2) + 1);
    EXPECT_EQ(find(9), 1);
    EXPECT_EQ(find(2), 2);
    EXPECT_EQ(find(1, true), 3);
    EXPECT_EQ(find(3), 4);
    // Remove positions 1 and 2 (9 and 2).
    cells = hashtable::cells_of(blk.w2);
    // Positions 3 and 4 are copied down over 1 and 2, and the tail is shortened, leaving [1 1 3].
    std::memmove(cells + 1, cells + 3, 2 * sizeof(Cell));
    memory::buffer_of(blk.w2)->tail -= 2 * sizeof(Cell);
    // Shifts the two positions starting at 3 down by two. The 9 and the 2 drop out of the table,
    // and size counts the distinct 1 and 3.
    EXPECT_EQ(hashtable::refresh(t, -2, 3, 2, true), 0);
    EXPECT_EQ(find(9), -1);
    EXPECT_EQ(find(2), -1);
    EXPECT_EQ(find(1, true), 1);
    EXPECT_EQ(find(3), 2);
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
}

TEST_F(TableTest, RefreshRefusesHugeRanges) {
    Cell blk = block_of({integer(1)});
    NodeId t = new_table(1, &blk, hashtable::value, 0);
    // The first eight key slots are saved, so the test can show that a refused refresh leaves them
    // untouched.
    std::vector<int32_t> keys(hashtable::keys_of(hashtable::record_of(t)),
                              hashtable::keys_of(hashtable::record_of(t)) + 8);
    // A count of 30001 is refused and returns 1, as is shifting position 0 below zero.
    EXPECT_EQ(hashtable::refresh(t, 1, 0, 30001, true), 1);
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), hashtable::keys_of(hashtable::record_of(t))));
    EXPECT_EQ(hashtable::refresh(t, -1, 0, 1, true), 1);
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), hashtable::keys_of(hashtable::record_of(t))));
    // With the last argument false, a count of 30000 is accepted.
    EXPECT_EQ(hashtable::refresh(t, 1, 0, 30000, false), 0);
}

TEST_F(TableTest, MoveRangeFollowsTheBlock) {
    // Moves the first two cells of a 5-cell block before its last one, in
    // the block and in its table.
    auto move_first_two = [](const Cell& blk, NodeId t) {
        // The first two cells are rotated to sit before position 4, and move_range(t, 4, 0, 2)
        // makes the same move in the table.
        Cell* cells = hashtable::cells_of(blk.w2);
        std::rotate(cells, cells + 2, cells + 4);
        hashtable::move_range(t, 4, 0, 2);
    };
    // [1 2 3 4 5] with [1 2] moved before 5: [3 4 1 2 5]; then back.
    Cell blk = block_of({integer(1), integer(2), integer(3), integer(4), integer(5)});
    NodeId t = new_table(5, &blk, hashtable::value, 0);
    move_first_two(blk, t);
    auto find = [&](int32_t n) {
        Cell key = integer(n);
        return position_of(t, hashtable::get(t, &key, 0, 1, 0, false, false));
    };
    // After [1 2 3 4 5] becomes [3 4 1 2 5], each value is found at its new position.
    for (auto [n, pos] : {std::pair{1, 2}, {2, 3}, {3, 0}, {4, 1}, {5, 4}}) EXPECT_EQ(find(n), pos);
    Cell* cells = hashtable::cells_of(blk.w2);
    std::rotate(cells, cells + 2, cells + 4);
    // Moves positions 2 and 3 back to the front, restoring the original order.
    hashtable::move_range(t, 0, 2, 2);
    for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(find(n), n - 1);
    // Removing the cell at position 3 finds the key 4, which shows the position index was moved
    // along with the cells.
    hashtable::remove_key(t, cells + 3); // the position index moved too
    EXPECT_EQ(find(4), -1);

    // Equal keys that trade places are still found nearest the head:
    // [1 2 1 3 1] becomes [1 3 1 2 1].
    Cell ones = block_of({integer(1), integer(2), integer(1), integer(3), integer(1)});
    NodeId u = new_table(5, &ones, hashtable::value, 0);
    // [1 2 1 3 1] becomes [1 3 1 2 1], so the three 1s now sit at 0, 2 and 4.
    move_first_two(ones, u);
    Cell one = integer(1);
    struct Case {
        int32_t head;
        bool reverse;
        int32_t found;
    };
    // Forward from heads 0, 1 and 3 gives 0, 2 and 4. Reverse from heads 2 and 4 gives 0 and 2.
    for (Case c : {Case{0, false, 0}, {1, false, 2}, {3, false, 4}, {2, true, 0}, {4, true, 2}})
        EXPECT_EQ(position_of(u, hashtable::get(u, &one, c.head, 1, 0, false, c.reverse)), c.found)
            << "head " << c.head << " reverse " << c.reverse;
}

TEST_F(TableTest, RemoveFromAndClear) {
    Cell blk = block_of({integer(1), integer(1), integer(2), integer(3)});
    NodeId t = new_table(4, &blk, hashtable::value, 0);
    // Removes the table entries for positions 1 and 2, leaving the 1 at 0 and the 3: size 2.
    hashtable::remove_from(t, 1, 2); // one of the 1s and the 2
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
    // A count past the end removes everything from position 0.
    hashtable::remove_from(t, 0, 100);
    EXPECT_EQ(hashtable::record_of(t).size, 0u);
    Cell three = integer(3);
    EXPECT_EQ(hashtable::get(t, &three, 0, 1, 0, false, false), nullptr);
    // clear empties the block as well as the table, so the next append lands at position 0.
    hashtable::clear(t);
    EXPECT_EQ(memory::buffer_of(blk.w2)->length(), 0u);
    append_and_put(t, integer(3));
    EXPECT_EQ(position_of(t, hashtable::get(t, &three, 0, 1, 0, false, false)), 0);
}

TEST_F(TableTest, CopyOwnsItsChains) {
    Cell blk = block_of({integer(1), integer(1)});
    NodeId t = new_table(2, &blk, hashtable::value, 0);
    // The copy is built over a copied block, so removing from the original's chain must leave the
    // twin's chain whole.
    NodeId twin_block = memory::copy_series(memory::buffer_of(blk.w2));
    NodeId twin = hashtable::copy(t, twin_block);
    hashtable::remove_key(t, hashtable::cells_of(blk.w2) + 0);
    Cell one = integer(1);
    EXPECT_EQ(position_of(twin, hashtable::get(twin, &one, 0, 1, 0, false, false)), 0);
    // The original now finds its remaining 1 at position 1.
    EXPECT_EQ(position_of(t, hashtable::get(t, &one, 0, 1, 0, false, false)), 1);
}

TEST_F(TableTest, NodeKeysRebuildAfterCompaction) {
    Cell inner = block_of({integer(1)});
    Cell blk = block_of({inner, integer(2)});
    NodeId t = new_table(2, &blk, hashtable::value, 0);
    // Building sets refresh_stamp one past the current collection count.
    EXPECT_EQ(hashtable::record_of(t).refresh_stamp, memory::record.collections + 1);
    // Raising the count by three makes the stamp stale. The next get rebuilds the table around its
    // key nodes and updates the stamp, and size stays 2.
    memory::record.collections += 3;
    EXPECT_EQ(position_of(t, hashtable::get(t, &inner, 0, 1, 0, false, false)), 0);
    EXPECT_EQ(hashtable::record_of(t).refresh_stamp, memory::record.collections + 1);
    EXPECT_EQ(hashtable::record_of(t).size, 2u);
}

TEST_F(TableTest, WordTableCloneIsIndependent) {
    NodeId words = memory::alloc_cells(4);
    Cell blk{TYPE_BLOCK, 0, words, 0};
    NodeId source = new_table(4, &blk, hashtable::word, 0);
    uint32_t a = symbol::intern("a"), b = symbol::intern("b");
    int32_t index;
    // A nonzero fourth argument with an index out-pointer files the word, as the later lookups
    // show.
    hashtable::find_word(source, a, false, 1, &index);
    // The twin is built from source and gets a block of its own, so words added to it stay out of
    // source.
    NodeId twin = new_table(0, nullptr, hashtable::word, 2, source);
    EXPECT_NE(hashtable::record_of(twin).blk, words);
    hashtable::find_word(twin, b, false, 2, &index);
    // Lookups with 0 return the word's index: a is 0, b is 1, and b is -1 in source.
    EXPECT_EQ(hashtable::find_word(twin, a, false, 0, nullptr), 0);
    EXPECT_EQ(hashtable::find_word(twin, b, false, 0, nullptr), 1);
    EXPECT_EQ(hashtable::find_word(source, b, false, 0, nullptr), -1);
}
