/*
 * Exercises the symbol table through its public calls. Interning hands out ids that count up from
 * 1 in order of first appearance, and each later case variant records the first spelling of its
 * name as its alias. `resolve` maps any id to that canonical id. The tests then build on this:
 * case-blind lookup, comparison with a name, growth past the load limit, the name strings kept per
 * symbol, word lookup in a context table, datatype registration, and transient symbols that the
 * collector reclaims. Each test expects the fixture to give it a fresh, empty table, since the
 * first intern is checked to return 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datatypes/datatype.h"
#include "table_fixture.h"

using namespace kiv;
using kiv::testing::TableTest;

namespace {

// Number of symbol records, read as the length of the records buffer; in a fresh table this equals
// the highest id made so far.
uint32_t symbol_count() {
    return memory::buffer_of(symbol_table::block)->length();
}

} // namespace

// Three spellings, one name: the first one interned stays canonical with alias -1, and every later
// variant points straight at it.
TEST_F(TableTest, CaseVariantsAliasTheFirstSpelling) {
    uint32_t foo = symbol::intern("foo");
    uint32_t Foo = symbol::intern("Foo");
    uint32_t FOO = symbol::intern("FOO");
    EXPECT_EQ(foo, 1u);
    EXPECT_EQ(Foo, 2u);
    EXPECT_EQ(FOO, 3u);
    EXPECT_EQ(symbol::alias(foo), -1);
    EXPECT_EQ(symbol::alias(Foo), 1);
    // Aliases always point at the canonical id, so resolving never has to follow a chain.
    EXPECT_EQ(symbol::alias(FOO), 1); // never the second spelling
    for (uint32_t id : {foo, Foo, FOO}) EXPECT_EQ(symbol::resolve(id), foo);
    // Interning an existing exact spelling returns its old id and adds no record.
    EXPECT_EQ(symbol::intern("Foo"), Foo);
    // `intern_bytes` reads only the given length, so 3 bytes of "FOOBAR" are "FOO" and return its
    // existing id.
    EXPECT_EQ(symbol::intern_bytes(reinterpret_cast<const uint8_t*>("FOOBAR"), 3), FOO);
    // The two repeat interns above made nothing new: still three records.
    EXPECT_EQ(symbol_count(), 3u);
}

// `intern_nocase` returns a symbol of any case if one exists, and otherwise makes a new canonical
// one.
TEST_F(TableTest, InternNocaseReturnsAnyCaseOrMakesCanonical) {
    uint32_t print = symbol::intern("print");
    EXPECT_EQ(symbol::intern_nocase("PRINT"), print);
    // The case-blind hit on "print" added no record.
    EXPECT_EQ(symbol_count(), 1u);
    uint32_t Print = symbol::intern("Print");
    EXPECT_EQ(symbol::resolve(Print), print);
    // No spelling of "probe" exists yet, so a new record is made: id 3, after print (1) and Print
    // (2), with no alias.
    uint32_t probe = symbol::intern_nocase("Probe");
    EXPECT_EQ(probe, 3u);
    EXPECT_EQ(symbol::alias(probe), -1);
}

// Only ASCII letters fold. Bytes outside ASCII must match exactly for two names to be variants of
// each other.
TEST_F(TableTest, CaseFoldingIsAsciiOnly) {
    uint32_t lower = symbol::intern("\xC3\xA9t\xC3\xA9"); // été
    uint32_t upper = symbol::intern("\xC3\x89T\xC3\x89"); // ÉTÉ
    uint32_t mixed = symbol::intern("\xC3\xA9T\xC3\xA9"); // éTé
    // Its non-ASCII bytes differ from the first name's, so it is a canonical symbol of its own.
    EXPECT_EQ(symbol::alias(upper), -1);
    // It differs from the first name only in an ASCII letter, so it resolves to it.
    EXPECT_EQ(symbol::resolve(mixed), lower);
}

// spelled answers what comparing canonical ids with the name interned
// would, and interns nothing.
TEST_F(TableTest, SpelledComparesAsTheCanonicalIdsWouldWithNothingInterned) {
    uint32_t foo = symbol::intern("foo");
    uint32_t Foo = symbol::intern("Foo");
    uint32_t ete = symbol::intern("\xC3\xA9t\xC3\xA9"); // été
    // Taken before the checks so the test can show that `spelled` adds no record.
    uint32_t count = symbol_count();
    struct Case {
        uint32_t id;
        const char* name;
        bool spelled;
    } cases[] = {
        {foo, "foo", true},
        {foo, "FOO", true},
        {Foo, "foo", true},
        {foo, "fo", false},
        {foo, "foo!", false},
        {foo, "bar", false},
        {ete, "\xC3\xA9T\xC3\xA9", true},  // éTé: ASCII case only
        {ete, "\xC3\x89T\xC3\x89", false}, // ÉTÉ
    };
    for (const Case& c : cases) EXPECT_EQ(symbol::spelled(c.id, c.name), c.spelled) << c.name;
    EXPECT_EQ(symbol_count(), count);
    // Cross-check against interning: each expected answer equals comparing canonical ids after the
    // name is interned. This loop does intern, which is why the count check comes first.
    for (const Case& c : cases)
        EXPECT_EQ(c.spelled, symbol::resolve(c.id) == symbol::resolve(symbol::intern(c.name)))
            << c.name;
}

TEST_F(TableTest, SymbolTableGrowsAndKeepsEveryName) {
    const uint32_t count = 13000; // past the 12615 load limit of 16384 buckets
    for (uint32_t i = 1; i <= count; ++i)
        ASSERT_EQ(symbol::intern(("name-" + std::to_string(i)).c_str()), i);
    // After the inserts the table is expected to hold 32 times its 16384 buckets.
    EXPECT_EQ(hashtable::record_of(symbol_table::table).n_buckets, 16384u * 32);
    // Every 97th name is looked up in upper case. The case-blind lookup finds the lower-case
    // record, and `c_name` still gives the first spelling.
    for (uint32_t i = 1; i <= count; i += 97) {
        std::string name = "NAME-" + std::to_string(i);
        EXPECT_EQ(symbol::intern_nocase(name.c_str()), i);
        EXPECT_STREQ(symbol::c_name(i), ("name-" + std::to_string(i)).c_str());
    }
    // The case-blind lookups made no records.
    EXPECT_EQ(symbol_count(), count);
}

// The name buffer is replaced by one filled to its end, with the tail at `data_end`. This leaves
// no spare unit after the 16 bytes, yet `c_name` must still return a terminated string.
TEST_F(TableTest, CNameOfAFullBufferIsTerminated) {
    uint32_t id = symbol::intern("abcdefghijklmnop");
    NodeId full = memory::alloc_bytes(16);
    Buffer* b = memory::buffer_of(full);
    std::memcpy(b->head, "abcdefghijklmnop", 16);
    b->tail = b->data_end();
    symbol::get(id)->w3 = full;
    EXPECT_STREQ(symbol::c_name(id), "abcdefghijklmnop");
    // Terminating the name does not add a unit to the buffer's length.
    EXPECT_EQ(memory::buffer_of(full)->length(), 16u);
}

// Each UTF-8 name becomes a string in the narrowest unit that holds its largest code point. Up to
// 0xFF needs 1 byte, so é (0xE9) stays in unit 1; U+20AC needs 2 and U+1F600 needs 4.
TEST_F(TableTest, NameStringsAreMadeOnceInTheNarrowestUnit) {
    struct Case {
        const char* utf8;
        uint32_t unit;
        std::vector<uint32_t> code_points;
    };
    const Case cases[] = {
        {"abc", 1, {'a', 'b', 'c'}},
        {"caf\xC3\xA9", 1, {'c', 'a', 'f', 0xE9}},
        {"\xE2\x82\xAC"
         "5",
         2,
         {0x20AC, '5'}},
        {"x\xF0\x9F\x98\x80", 4, {'x', 0x1F600}},
    };
    for (const Case& c : cases) {
        uint32_t id = symbol::intern(c.utf8);
        NodeId node = symbol::get_string(symbol::get(id));
        // A second call returns the same node, so the string is made once and kept with the
        // symbol.
        EXPECT_EQ(symbol::get_string(symbol::get(id)), node);
        Buffer* b = memory::buffer_of(node);
        ASSERT_EQ(b->unit(), c.unit) << c.utf8;
        ASSERT_EQ(b->length(), c.code_points.size()) << c.utf8;
        for (uint32_t i = 0; i < b->length(); ++i)
            EXPECT_EQ(kiv::testing::code_point(b, i), c.code_points[i]);
    }
}

TEST_F(TableTest, InternStringTakesTheTextFromTheHead) {
    // A string cell of unit 2, since U+20AC needs it. Setting w1 to 1 moves its head past the "H".
    Cell s = string(U"Hello\u20AC", 2);
    s.w1 = 1;
    // A length of 3 takes three characters from the head: "ell".
    uint32_t ell = symbol::intern_string(s, 3);
    EXPECT_STREQ(symbol::c_name(ell), "ell");
    // A length of -1 takes everything from the head to the tail, and the name comes back as UTF-8.
    EXPECT_STREQ(symbol::c_name(symbol::intern_string(s, -1)), "ello\xE2\x82\xAC");
}

TEST_F(TableTest, CompareGoesThroughStringComparison) {
    Cell a = *symbol::get(symbol::intern("alpha"));
    Cell b = *symbol::get(symbol::intern("ALPHA"));
    Cell copy = b;
    // With w2 cleared, `compare` has to make the missing string rather than read it from the copy.
    copy.w2 = 0; // a copy without its string yet
    EXPECT_EQ(symbol::compare(&a, &copy, 0), 0);
    // The same text in another case is equal under the argument 0 and unequal under 2.
    EXPECT_NE(symbol::compare(&a, &b, 2), 0);
}

TEST_F(TableTest, FindWordInAContext) {
    Cell blk = block_of({});
    NodeId words = blk.w2;
    // A table indexing the words of `blk`'s block, so word cells appended by `find_word` land in
    // `words`.
    NodeId table = new_table(4, &blk, hashtable::word, 0);
    const NodeId context = block_of({}).w2; // a node the new words are bound to
    uint32_t print = symbol::intern("print");
    uint32_t Print = symbol::intern("Print");
    // Starts at a value `find_word` never writes, so the check below shows the index was set.
    int32_t index = -5;
    // With context 0 a missing word is only reported as missing (-1).
    EXPECT_EQ(hashtable::find_word(table, print, false, 0, &index), -1);
    // With a nonzero context a missing word is appended, bound to that context, and its position
    // is written to `index`; the result is still -1, "not found before".
    EXPECT_EQ(hashtable::find_word(table, print, false, context, &index), -1);
    EXPECT_EQ(index, 0);
    Cell w = hashtable::cells_of(words)[0];
    EXPECT_EQ(w.header, uint32_t(TYPE_WORD));
    EXPECT_EQ(w.w1, context);
    EXPECT_EQ(w.w2, print);
    EXPECT_EQ(w.w3, 0u);
    // Found now at position 0 by exact match.
    EXPECT_EQ(hashtable::find_word(table, print, false, 0, nullptr), 0);
    // With the flag true, `Print` matches `print` through its canonical id.
    EXPECT_EQ(hashtable::find_word(table, Print, true, 0, nullptr), 0);
    // With the flag false, `Print` does not match `print`.
    EXPECT_EQ(hashtable::find_word(table, Print, false, 0, nullptr), -1);
    // Many words: the table grows and keeps them in order of addition.
    for (uint32_t i = 0; i < 200; ++i) {
        uint32_t id = symbol::intern(("w" + std::to_string(i)).c_str());
        hashtable::find_word(table, id, false, context, &index);
        // Each appended word takes the next position after `print`'s 0.
        EXPECT_EQ(index, int32_t(i + 1));
    }
    // w150 was appended at position 151; the upper-case probe finds it case-blind.
    EXPECT_EQ(hashtable::find_word(table, symbol::intern("W150"), true, 0, nullptr), 151);
    // `print` plus the 200 appended words.
    EXPECT_EQ(hashtable::record_of(table).size, 201u);
}

TEST_F(TableTest, SymbolRegistersOnlyCompare) {
    datatype::init();
    // Symbol registration needs the datatype table, so `datatype::init` runs first and `release`
    // undoes both at the end.
    symbol::init();
    EXPECT_STREQ(datatype::name_of(TYPE_SYMBOL).name, "symbol!");
    EXPECT_EQ(datatype::get<Slot::compare>(TYPE_SYMBOL), &symbol::compare);
    for (Slot slot : {Slot::make, Slot::form, Slot::mold, Slot::find, Slot::write})
        EXPECT_EQ(datatype::entry(TYPE_SYMBOL, slot), nullptr);
    datatype::release();
}

// Symbols made from outside names go once no word names them, their ids
// going to the next symbols made; a word, a permanent case variant or an
// intern outside the scope keeps one.
TEST_F(TableTest, TransientSymbolsGoOnceNothingNamesThem) {
    uint32_t named, gone, canonical, again, count;
    {
        // Held until the collections below (the collector's stress mode
        // collects at every allocation).
        symbol::HoldTransient held;
        {
            // Symbols interned while this guard lives are transient.
            symbol::MakeTransient made;
            named = symbol::intern("x-named");
            gone = symbol::intern("x-gone");
            canonical = symbol::intern("x-case");
            again = symbol::intern("x-again");
        }
        // A held word naming `named` keeps that symbol alive.
        test::hold(Cell{TYPE_WORD, 0, named, uint32_t(-1)});
        // A permanent case variant made outside the guard keeps its canonical transient symbol.
        uint32_t variant = symbol::intern("X-CASE");
        EXPECT_EQ(symbol::resolve(variant), canonical);
        // Interning the same spelling outside the guard returns the old id and keeps it.
        EXPECT_EQ(symbol::intern("x-again"), again);
        count = symbol_count();
        // While `HoldTransient` lives, even the unnamed transient survives a collection.
        collector::collect();
        EXPECT_STREQ(symbol::c_name(gone), "x-gone");
    }
    // With the hold gone, this collection frees `gone`.
    collector::collect();
    // The freed id is reused for the next new name, so the record count does not grow.
    EXPECT_EQ(symbol::intern("x-new"), gone);
    EXPECT_EQ(symbol_count(), count);
    EXPECT_STREQ(symbol::c_name(gone), "x-new");
    for (uint32_t id : {named, canonical, again}) {
        std::string name = symbol::c_name(id);
        EXPECT_EQ(symbol::intern(name.c_str()), id) << name;
    }
    // The canonical symbol kept by its permanent variant still resolves another new variant.
    EXPECT_EQ(symbol::resolve(symbol::intern("X-Case")), canonical);
    // Made again, a new record at the end.
    uint32_t made_again = symbol::intern("x-gone");
    EXPECT_EQ(made_again, symbol_count());
}

// Names freed at the pace they come leave the table and the records as
// large as they were.
TEST_F(TableTest, TransientSymbolsLeaveTheTableAsLargeAsItWas) {
    uint32_t buckets = 0, count = 0;
    // Forty rounds of 2000 transient names, each round collected before the next.
    for (int round = 0; round < 40; ++round) {
        {
            symbol::MakeTransient made;
            for (int i = 0; i < 2000; ++i)
                symbol::intern(("r" + std::to_string(round) + "-" + std::to_string(i)).c_str());
        }
        collector::collect();
        // Sizes are sampled after the second round's collection; the 38 rounds after it must leave
        // both unchanged.
        if (round == 1) {
            buckets = hashtable::record_of(symbol_table::table).n_buckets;
            count = symbol_count();
        }
    }
    EXPECT_EQ(hashtable::record_of(symbol_table::table).n_buckets, buckets);
    EXPECT_EQ(symbol_count(), count);
    // The last round's names were freed, so this intern makes a new permanent symbol, and its case
    // variant resolves to it.
    uint32_t again = symbol::intern("r39-7");
    EXPECT_EQ(symbol::resolve(symbol::intern("R39-7")), again);
}
