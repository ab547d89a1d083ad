// The path family, paren! and issue!: construction, conversion, form and
// mold, cycles, and issue comparison.

#include <algorithm>

#include "callable_fixture.h"

using namespace kiv;
using namespace kiv::testing;

namespace {

// Fixture helpers that build datatype prototypes and paths and read single values, shared by every
// test below.
class PathTest : public CallableTest {
  protected:
    // Builds a datatype cell for the id; make_path and the issue tests pass it as the prototype
    // argument.
    static Cell type(uint32_t id) {
        Cell c;
        datatype::make_at(c, id);
        return c;
    }
    // Chooses path::to when to is set and path::make otherwise, and copies out the cell it
    // returns. The spec is rooted so that it stays reachable if the call allocates.
    static Cell make_path(uint32_t id, const Cell& spec, bool to = false) {
        Cell proto = type(id);
        Rooted<Cell> s(spec);
        return *(to ? path::to : path::make)(&proto, &*s, id);
    }
    // The first value the reader makes of the text.
    static Cell first(const std::string& text) { return block::rs_head(read(text))[0]; }
};

// One row of FormAndMold: the source text, its expected mold and its expected form.
struct MoldCase {
    const char* text;
    const char* mold;
    const char* form;
};

} // namespace

// Form drops every sigil and bracket that mold keeps: the leading quote or colon, the trailing
// colon, the colon of an inner get-word (a/1/:c forms as a/1/c), and the parentheses and brackets
// of a paren.
TEST_F(PathTest, FormAndMold) {
    const MoldCase cases[] = {
        {"a/b/c", "a/b/c", "a/b/c"},   {"'a/b", "'a/b", "a/b"},
        {"a/b:", "a/b:", "a/b"},       {":a/b", ":a/b", "a/b"},
        {"a/1/:c", "a/1/:c", "a/1/c"}, {"(a [b] 1)", "(a [b] 1)", "a b 1"},
    };
    for (const MoldCase& c : cases) {
        Cell value = first(c.text);
        EXPECT_EQ(molded(value), c.mold) << c.text;
        EXPECT_EQ(formed(value), c.form) << c.text;
    }
    EXPECT_EQ(molded(first("(a b)"), true), "a b") << "only? leaves the parentheses out";
    // A paren inserted at the head of a path molds with its parentheses and forms without them.
    // The path is rooted across the insert.
    Rooted<Cell> p(first("a/d"));
    block::insert_value(*p, first("(b c)"), false, false);
    EXPECT_EQ(molded(*p), "(b c)/a/d");
    EXPECT_EQ(formed(*p), "b c/a/d");
}

// The limit is five characters: "abc" is 3 and "abc/def" is 7, so the walk stops after the part
// that crossed the limit, and "ghi" is never written.
TEST_F(PathTest, PartLimitsStopTheWalk) {
    Cell p = first("abc/def/ghi");
    Cell limit = int_cell(5);
    EXPECT_EQ(molded(p, false, 5, &limit), "abc/def");
    Rooted<Cell> buffer(new_buffer());
    // form reports a walk cut short by the limit as -2.
    EXPECT_EQ(path::form(&p, &buffer.get(), &limit, 5), -2);
    EXPECT_EQ(path::mold(&p, &buffer.get(), false, false, false, nullptr, 20, 0), 9)
        << "no limit in force without an argument cell";
}

// p holds inner and inner holds p. On the second visit p is shown as "...", so the molded inner
// appears as "[x ...]".
TEST_F(PathTest, SelfContainingPathsAndParensEnd) {
    Rooted<Cell> p(first("a/b"));
    Rooted<Cell> inner(read("x"));
    block::append_value(*inner, *p);
    block::append_value(*p, *inner);
    EXPECT_EQ(molded(*p), "a/b/[x ...]");
    EXPECT_EQ(formed(*p), "a/b/x ...");

    Rooted<Cell> paren(first("(a)"));
    block::append_value(*paren, *paren);
    EXPECT_EQ(molded(*paren), "(a (...))");
    // Depth is back to zero after the cyclic molds, so each visit's entry into cycle tracking was
    // undone.
    EXPECT_EQ(cycles::depth(), 0u);
}

// An integer spec gives an empty path that still has buffer room for at least one cell. A float is
// accepted, a negative count gives length 0, and a block's values become the parts.
TEST_F(PathTest, MakeAndTo) {
    Rooted<Cell> empty(make_path(TYPE_PATH, int_cell(0)));
    EXPECT_EQ(cell::type_of(*empty), TYPE_PATH);
    EXPECT_EQ(block::rs_length(*empty), 0);
    EXPECT_GE(memory::buffer_of(empty->w2)->size, sizeof(Cell));
    EXPECT_EQ(cell::type_of(make_path(TYPE_SET_PATH, float_cell(2.9))), TYPE_SET_PATH);
    EXPECT_EQ(block::rs_length(make_path(TYPE_PATH, int_cell(-4))), 0);

    Rooted<Cell> ab(make_path(TYPE_PATH, read("a b")));
    EXPECT_EQ(molded(*ab), "a/b");
    EXPECT_EQ(molded(make_path(TYPE_GET_PATH, *ab)), ":a/b");
    EXPECT_EQ(molded(make_path(TYPE_LIT_PATH, first("(a 1)"))), "'a/1");

    // Text and a bare word are not accepted as make specs.
    Cell text = first("\"a/b\"");
    EXPECT_EQ(error_of([&] { make_path(TYPE_PATH, text); }), script(err::script::bad_make_arg));
    EXPECT_EQ(error_of([&] { make_path(TYPE_PATH, first("a")); }),
              script(err::script::bad_make_arg));

    // The zero-initialised cell is cleared as a typeset before the bit is set. path::to then wraps
    // the whole typeset as the single part instead of spreading it.
    Cell set{};
    typeset::clear(set);
    typeset::set_bit(set, TYPE_INTEGER);
    Rooted<Cell> holding(make_path(TYPE_PATH, set, true));
    ASSERT_EQ(block::rs_length(*holding), 1);
    EXPECT_EQ(cell::type_of(block::rs_head(*holding)[0]), TYPE_TYPESET);
    EXPECT_EQ(molded(make_path(TYPE_SET_PATH, read("x y"), true)), "x/y:");
}

// Each entry is compared through the datatype dispatch table. Mold is the one slot checked to
// differ between set-path and path.
TEST_F(PathTest, TheFamilyInheritsBlockActionsButNotItsRandomOrSort) {
    for (uint32_t t : {TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH, TYPE_PAREN})
        EXPECT_EQ(datatype::entry(t, Slot::compare), datatype::entry(TYPE_BLOCK, Slot::compare));
    EXPECT_EQ(datatype::entry(TYPE_SET_PATH, Slot::make), datatype::entry(TYPE_PATH, Slot::make));
    EXPECT_EQ(datatype::entry(TYPE_PAREN, Slot::to), datatype::entry(TYPE_BLOCK, Slot::to));
    EXPECT_NE(datatype::entry(TYPE_SET_PATH, Slot::mold), datatype::entry(TYPE_PATH, Slot::mold));

    Cell a = first("a/b"), b = first("a/b");
    EXPECT_EQ(compare(a, b, 0), 0);
}

// Both the returned cell and b itself carry the bare lit-path header afterwards, so push retypes
// b. A second push moves it on to paren.
TEST_F(PathTest, PushRetypes) {
    Rooted<Cell> b(read("a b"));
    Cell* pushed = lit_path::push(*b);
    EXPECT_EQ(pushed->header, uint32_t(TYPE_LIT_PATH));
    EXPECT_EQ(b->header, uint32_t(TYPE_LIT_PATH));
    EXPECT_EQ(paren::push(*b)->header, uint32_t(TYPE_PAREN));
}

// The lexer's reading of #name as one value, for names of letters and
// digits.
static bool scan_issue(const Cell& text, Cell& out) {
    // Reads every byte from head to tail of the text buffer, whatever the cell's head index.
    Buffer* b = memory::buffer_of(text.w2);
    std::string s(reinterpret_cast<const char*>(b->head), b->tail - b->head);
    // Needs '#' and at least one more character, each alphanumeric, so "#" alone or "#a b" fails.
    // Each char is cast to unsigned char before isalnum.
    if (s.size() < 2 || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isalnum(c); }))
        return false;
    // The issue is bound to the global context, with w3 set to all ones, and its symbol is
    // interned from the name after '#'.
    out = Cell{TYPE_ISSUE, context::global, symbol::intern(s.c_str() + 1), uint32_t(-1)};
    return true;
}

// Its classification of the text, making no value.
static uint32_t scan_issue_type(const Cell& text) {
    // The cell filled by scan_issue is discarded; only the success flag decides the type.
    Cell read;
    return scan_issue(text, read) ? TYPE_ISSUE : 0;
}

// The lexer's hooks, for the time of a test.
struct Scanning {
    // Installs both hooks. The destructor resets them to null so that later tests run with no
    // hooks.
    Scanning() {
        word::scan_value = scan_issue;
        word::scan_type = scan_issue_type;
    }
    ~Scanning() {
        word::scan_value = nullptr;
        word::scan_type = nullptr;
    }
};

// Text names an issue only when #name reads back as that issue.
TEST_F(PathTest, IssuesTakeTextThatReadsBackAsTheirName) {
    // "#a b" fails the scan because of the space, so make raises bad_to_arg. "1234" passes because
    // digits count as alphanumeric.
    Scanning scanning;
    Cell proto = type(TYPE_ISSUE);
    Rooted<Cell> text(first("\"a b\""));
    EXPECT_EQ(error_of([&] { issue::make(&proto, &*text, TYPE_ISSUE); }),
              script(err::script::bad_to_arg));
    Rooted<Cell> digits(first("\"1234\""));
    Rooted<Cell> made(*issue::make(&proto, &*digits, TYPE_ISSUE));
    EXPECT_EQ(cell::type_of(*made), TYPE_ISSUE);
    EXPECT_EQ(made->w1, context::global);
    EXPECT_EQ(made->w3, uint32_t(-1));
    EXPECT_EQ(molded(*made), "#1234");
    EXPECT_EQ(formed(*made), "1234");

    // With head index 2, only the text from that index on is used, and it yields #b.
    text->w1 = 2; // from the head index on
    EXPECT_EQ(molded(*issue::make(&proto, &*text, TYPE_ISSUE)), "#b");
    // A char, or a lit-word without its quote, also names an issue. An integer is rejected.
    Cell c = char_cell('x');
    EXPECT_EQ(molded(*issue::make(&proto, &c, TYPE_ISSUE)), "#x");
    Cell w = first("'abc");
    EXPECT_EQ(molded(*issue::make(&proto, &w, TYPE_ISSUE)), "#abc");
    Cell n = int_cell(1);
    EXPECT_EQ(error_of([&] { issue::make(&proto, &n, TYPE_ISSUE); }),
              script(err::script::bad_to_arg));

    Rooted<Cell> pushed(*issue::push_from(first("define")));
    EXPECT_EQ(molded(*pushed), "#define");
}

// The name is read before the scan allocates: it may lie in a series
// buffer (an issue made from text passes its new symbol's spelling), which
// a collection slides down over the garbage before it, poisoning the bytes
// it leaves.
TEST_F(PathTest, AWholeNameIsReadBeforeTheScanMovesItsBuffer) {
    // The garbage is allocated below the name and released when the block ends. A compacting
    // collection can then slide the name's buffer down into the freed space.
    Scanning scanning;
    const std::string spelling = "spelledInABufferThatMovesWhileItIsScanned";
    RootedNode name;
    {
        RootedNode garbage(memory::alloc_bytes(4096));
        name = memory::alloc_bytes(uint32_t(spelling.size()));
        Buffer* b = memory::buffer_of(name);
        std::memcpy(buffer::reserve_tail(b, uint32_t(spelling.size())), spelling.data(),
                    spelling.size());
    }
    Buffer* b = memory::buffer_of(name);
    // The view points into the buffer that is about to move.
    std::string_view view(reinterpret_cast<const char*>(b->head), spelling.size());
    bool stress = collector::stress;
    // Forces a collection on every allocation during the scan, then restores the saved flag.
    collector::stress = memory::collect_always = true;
    uint32_t symbol = word::symbol_of_whole(view, TYPE_ISSUE);
    collector::stress = memory::collect_always = stress;
    // Precondition of the test: without the move, the symbol check below would prove nothing.
    ASSERT_NE(memory::buffer_of(name), b) << "the buffer was meant to move";
    EXPECT_EQ(symbol, symbol::intern(spelling.c_str()));
}

TEST_F(PathTest, IssuesCompareOnlyWithIssues) {
    // A comparison between an issue and a word yields -2 in either order. Mode 0 ignores case, and
    // mode 2 does not.
    Cell i = first("#abc"), w = first("abc"), j = first("#ABC");
    EXPECT_EQ(compare(i, w, 0), -2);
    EXPECT_EQ(compare(w, i, 0), -2);
    EXPECT_EQ(compare(i, j, 0), 0);
    EXPECT_NE(compare(i, j, 2), 0);
}

// The context made from spec "abc" takes the word abc, while #abc keeps its global binding. held
// roots the context while the block is bound.
TEST_F(PathTest, BindingLeavesIssuesAlone) {
    Rooted<Cell> spec(read("abc"));
    NodeId ctx = context::make_from_spec(*spec, false, false, context::Kind::object);
    RootedNode held(ctx);
    Rooted<Cell> code(read("#abc abc"));
    context::bind_block(*code, ctx, false);
    EXPECT_EQ(block::rs_head(*code)[0].w1, context::global);
    EXPECT_EQ(block::rs_head(*code)[1].w1, ctx);
}

TEST_F(PathTest, LoadedIssues) {
    Rooted<Cell> b(read(""));
    Cell* i = issue::load_in("ooo", *b);
    EXPECT_EQ(molded(*i), "#ooo");
    EXPECT_EQ(molded(*issue::load("x")), "#x");
    // With word::collecting set, load adds exactly one entry to context::root.
    uint32_t before = uint32_t(block::rs_length(context::root));
    word::collecting = true;
    issue::load("y");
    word::collecting = false;
    EXPECT_EQ(uint32_t(block::rs_length(context::root)), before + 1);
}
