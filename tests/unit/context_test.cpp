// Contexts, binding, slot access through words, the word! family and the
// runtime word tables.

#include <cstring>
#include <string>

#include "datatype_fixture.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/binding.h"
#include "runtime/collector.h"
#include "runtime/hash.h"
#include "runtime/plan_store.h"
#include "runtime/roots.h"
#include "runtime/symbol.h"
#include "tests/unit/counted_plan.h"

namespace kiv::testing {
namespace {

using context::Kind;

// Reads a text as one value the way the lexer would for the cases used
// here: letters with an optional trailing colon make a word or set-word,
// anything else an integer.
bool scan_for_test(const Cell& text, Cell& out) {
    // The text's bytes run from head to tail of the buffer that w2 names. They are copied into a
    // std::string so that a trailing colon can be stripped without touching the value.
    Buffer* b = memory::buffer_of(text.w2);
    std::string s(reinterpret_cast<const char*>(b->head), b->tail - b->head);
    // For "abc:", set is true and s becomes "abc", which loads as a set-word. A lone ":" is empty
    // after the pop and falls to the integer case below.
    bool set = !s.empty() && s.back() == ':';
    if (set) s.pop_back();
    // Empty text, or text not opening with a letter such as "12", yields the same integer cell
    // whatever its digits. The cast to unsigned char keeps std::isalpha defined for bytes above
    // 0x7F.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) {
        out = Cell{TYPE_INTEGER, 0, 1, 0};
        return true;
    }
    // The colon alone picks the type. The name is interned and loaded as a global word, as
    // global_word does.
    out = word::load(s.c_str(), set ? TYPE_SET_WORD : TYPE_WORD);
    return true;
}

class ContextTest : public DatatypeTest {
  protected:
    // The tables come up in this order, and the runtime word tables follow init_global:
    // RuntimeWordsAreTheInternedSymbolsAndGlobalWords expects them bound to context::global. The
    // scan hook lets word::make read words out of text, and the collector is on, so the tests hold
    // their values in Rooted and RootedNode across allocations.
    void SetUp() override {
        DatatypeTest::SetUp();
        symbol::init();
        context::init();
        word::init();
        context::init_global();
        words::init_runtime_words();
        words::init_refinements();
        words::init_issue();
        word::scan_value = scan_for_test;
        collector::active = true;
    }
    // Clears the hooks that SetUp and SettingAnObjectFieldMarksItAndNotifiesTheObject install, so
    // that no later test calls into a lambda left by an earlier one.
    void TearDown() override {
        context::fire_on_change = nullptr;
        word::scan_value = nullptr;
        DatatypeTest::TearDown();
    }

    // Equal spellings intern to the same id and differing case does not, so comparing sym results
    // compares names exactly.
    static uint32_t sym(const char* name) { return symbol::intern(name); }
    static Cell global_word(const char* name) { return word::load(name); }
    // Binds a word to ctx by hand: w1 holds the context, w2 the symbol, w3 the entry found case
    // aside. A name the context lacks gives -1 from find_word, which the cast turns into
    // 0xFFFFFFFF.
    static Cell word_in(NodeId ctx, const char* name, uint32_t type = TYPE_WORD) {
        Cell w{type, ctx, sym(name), uint32_t(context::find_word(ctx, sym(name), true))};
        return w;
    }
    // A block of the given cells.
    static void block_of(Rooted<Cell>& out, std::initializer_list<Cell> cells) {
        // The block is made with room for every cell before any is appended.
        block::make_at(*out, int32_t(cells.size()));
        for (const Cell& c : cells) block::append_value(*out, c);
    }
    static std::string spelling(const Cell& w) { return symbol::c_name(w.w2); }

    // Forming makes the name string on first use: the output buffer is
    // held across that allocation.
    static std::string formed(const Cell& value) {
        Rooted<Cell> out(new_buffer());
        word::form(&value, &out.get(), nullptr, 1000);
        return text_of(*out);
    }
    // Finds the mold action through the datatype table by the value's type and gives it part as
    // the limit. The result is what is left of part: "/abc" under a part of 10 leaves 6.
    static int32_t mold_into(const Cell& value, Rooted<Cell>& out, int32_t part) {
        *out = new_buffer();
        return datatype::get<Slot::mold>(cell::type_of(value))(&value, &out.get(), false, false,
                                                               false, nullptr, part, 0);
    }
    // A part of 1000 is far above any mold in these tests, so the text is never cut.
    static std::string molded(const Cell& value) {
        Rooted<Cell> out;
        mold_into(value, out, 1000);
        return text_of(*out);
    }
};

TEST_F(ContextTest, SpellingsOfAWordShareOneGlobalSlot) {
    // The first spelling makes the entry; the later spellings are checked against its w3.
    Rooted<Cell> lower(context::add_global(sym("print"), true, true));
    // The root block length is taken after "print" exists, so only what "Print" adds is counted.
    uint32_t root_before = block::rs_length(context::root);
    Rooted<Cell> asked(context::add_global(sym("Print"), true, true));
    EXPECT_EQ(spelling(*asked), "Print");
    EXPECT_EQ(asked->w3, lower->w3);
    // Asking for a new spelling of a known name adds one cell to the root block, while w3 still
    // points at the slot of "print".
    EXPECT_EQ(uint32_t(block::rs_length(context::root)), root_before + 1);

    uint32_t entries = context::size_of(context::global);
    // With both flags false a new entry is made in the global context, so its size grows by one.
    // Yet w3 still equals that of "print", so the two entries share one value.
    Rooted<Cell> exact(context::add_global(sym("Print"), false, false));
    EXPECT_EQ(context::size_of(context::global), entries + 1);
    EXPECT_EQ(exact->w3, lower->w3);

    // A store through the exact spelling is read back through both other words, which shows there
    // is one slot behind all three.
    word::set(*exact, int_cell(7));
    EXPECT_EQ(word::value_cell(*lower)->w2, 7u);
    EXPECT_EQ(word::value_cell(*asked)->w2, 7u);
}

// Caches of resolved words hold while the binding epoch stays: a store
// that puts, replaces or takes away a function or an operator must move
// it, any other store must not (loops store into their words on every
// step, and making an object stores its functions again). Filling a
// context being made, which no code has run against, moves nothing.
TEST_F(ContextTest, StoresOfFunctionsMoveTheBindingEpoch) {
    // The context is made with room for no values; put_value grows it to hold v at entry 0.
    NodeId ctx = context::new_(0, false, false, 0, Kind::object);
    RootedNode held(ctx);
    context::put_value(ctx, global_word("v"), int_cell(1));
    // The two natives differ only in w1, and the table expects a store of one over the other to
    // move the epoch.
    const Cell native{TYPE_NATIVE, 1, 0, 0};
    const Cell other_native{TYPE_NATIVE, 2, 0, 0};
    // The header packs TYPE_OP in its low part and the type of the wrapped function shifted left
    // by 16. op_of_native differs from op only there, and that still counts as a change.
    const Cell op{TYPE_OP | (TYPE_ACTION << 16), 1, 0, 0};
    // new_line_flag is carried in the header next to the type. Per the table, adding it to the
    // same op is not a change.
    const Cell op_on_new_line{op.header | cell::new_line_flag, 1, 0, 0};
    const Cell op_of_native{TYPE_OP | (TYPE_NATIVE << 16), 1, 0, 0};
    struct Case {
        const char* what;
        Cell value;
        bool moves;
    } cases[] = {{"integer over integer", int_cell(2), false},
                 {"native over integer", native, true},
                 {"the same native again", native, false},
                 {"another native over it", other_native, true},
                 {"integer over native", int_cell(3), true},
                 {"op over integer", op, true},
                 {"the same op on a new line", op_on_new_line, false},
                 {"an op of a native over an op of an action", op_of_native, true},
                 {"integer over op", int_cell(4), true},
                 {"integer again", int_cell(5), false}};
    // Each case stores over the value the case before left in slot 0, so whether the epoch moves
    // depends on the pair. For example, "the same native again" stores native over native and must
    // not move it.
    for (const Case& c : cases) {
        uint64_t before = binding::epoch;
        context::store(ctx, 0, c.value);
        EXPECT_EQ(binding::epoch != before, c.moves) << c.what;
        // Whether or not the epoch moved, the value must have been stored.
        EXPECT_EQ(cell::type_of(*context::slot_at(ctx, 0)), cell::type_of(c.value)) << c.what;
    }
    uint64_t before = binding::epoch;
    // fill stores a native over the integer 5, a change that store would count, yet the epoch
    // stays.
    context::fill(ctx, 0, native);
    EXPECT_EQ(binding::epoch, before) << "filling";
    // A copy made of the context takes its values (an operator on a new
    // line among them) as they stand; clearing the marks of the copy takes
    // the new line away. Neither moves the epoch.
    context::store(ctx, 0, op_on_new_line);
    // A set mark on the source word lets the test show that clear_marks on the copy leaves the
    // source's mark in place.
    context::own_word_at(ctx, 0)->header |= context::flag::set_mark;
    // Made with room for the value, so that copying it allocates nothing:
    // a collection would move the epoch.
    NodeId copy = context::new_(1, false, false, ctx, Kind::object);
    RootedNode copy_held(copy);
    // The epoch is read after new_ has run, so that only append_values and clear_marks are
    // measured.
    before = binding::epoch;
    context::append_values(copy, ctx);
    // The copy takes the header as it stands, new-line flag included.
    EXPECT_EQ(context::slot_at(copy, 0)->header, op_on_new_line.header);
    // One call strips both the new-line flag from the slot and the set mark from the word, in the
    // copy only.
    context::clear_marks(copy);
    EXPECT_EQ(binding::epoch, before) << "copying";
    EXPECT_EQ(context::slot_at(copy, 0)->header, op.header);
    EXPECT_FALSE(context::word_at(copy, 0)->header & context::flag::set_mark);
    // The source still holds its flag and its mark, so the copy's values and words are its own.
    EXPECT_EQ(context::slot_at(ctx, 0)->header, op_on_new_line.header);
    EXPECT_TRUE(context::word_at(ctx, 0)->header & context::flag::set_mark);
}

TEST_F(ContextTest, LookupsAreExactOrCaseInsensitive) {
    NodeId ctx = context::new_(0, false, false, 0, Kind::object);
    RootedNode held(ctx);
    context::put_value(ctx, global_word("size"), int_cell(3));
    struct Case {
        const char* name;
        bool nocase;
        int32_t index;
    } cases[] = {{"size", false, 0}, {"SIZE", false, -1}, {"SIZE", true, 0}, {"width", true, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(context::find_word(ctx, sym(c.name), c.nocase), c.index) << c.name;
    // value_of finds "Size" though only "size" was put, so it looks up case aside.
    EXPECT_EQ(context::value_of(sym("Size"), ctx)->w2, 3u);
    // A missing name gives nullptr rather than an error.
    EXPECT_EQ(context::value_of(sym("width"), ctx), nullptr);
}

// From the spec a b /c d "doc" [integer!] e:, only a, b, c and d become entries: the refinement
// counts, the string, the type block and the later set-word do not.
TEST_F(ContextTest, SpecEntriesAreItsWordsAndRefinementsInOrder) {
    Rooted<Cell> type_block;
    block_of(type_block, {global_word("integer!")});
    Rooted<Cell> doc;
    string::make_at(*doc, 4);
    string::append_c_string(*doc, "doc");
    Rooted<Cell> spec;
    block_of(spec, {global_word("a"), global_word("b"), word::load("c", TYPE_REFINEMENT),
                    global_word("d"), *doc, *type_block, word::load("e", TYPE_SET_WORD)});
    // The same spec is made twice: once with its values held apart and once with them left to the
    // stack.
    for (bool on_stack : {false, true}) {
        RootedNode ctx(context::make_from_spec(*spec, on_stack, false, Kind::function));
        ASSERT_EQ(context::size_of(ctx), 4u);
        const char* names[] = {"a", "b", "c", "d"};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(spelling(*context::word_at(ctx, i)), names[i]);
            EXPECT_EQ(context::word_at(ctx, i)->w1, NodeId(ctx));
            // Each entry is bound to the new context, and its index is its position among the
            // four.
            EXPECT_EQ(context::word_at(ctx, i)->w3, i);
        }
        const Cell& c = context::cell_of(ctx);
        // Kind::function is stored as 1 in the kind bits of the context cell's header.
        EXPECT_EQ(c.header & context::flag::kind_mask, 1u << context::flag::kind_shift);
        // A context on the stack has no value buffer of its own (w2 is 0). One off the stack has
        // one value per entry.
        if (on_stack)
            EXPECT_EQ(c.w2, 0u);
        else
            EXPECT_EQ(memory::buffer_of(c.w2)->length(), 4u);
    }
}

TEST_F(ContextTest, SpecWordsBeforeTheHeadStillFitTheValues) {
    Rooted<Cell> spec;
    block_of(spec, {global_word("a"), global_word("b"), global_word("c")});
    // Moving the head to the third word must not shorten the context: all three words still get
    // entries and values.
    spec->w1 = 2;
    RootedNode ctx(context::make_from_spec(*spec, false, false, Kind::function));
    EXPECT_EQ(context::size_of(ctx), 3u);
    EXPECT_EQ(memory::buffer_of(context::cell_of(ctx).w2)->length(), 3u);
    // Setting the word at entry 2 lands in slot 2 of the buffer that was sized for all three.
    word::set_in(*context::word_at(ctx, 2), int_cell(5), ctx, false);
    EXPECT_EQ(context::slot_at(ctx, 2)->w2, 5u);
}

TEST_F(ContextTest, BindingABlockThatContainsItselfEnds) {
    RootedNode ctx(context::new_(2, false, false, 0, Kind::object));
    context::put_value(ctx, global_word("x"), int_cell(1));
    Rooted<Cell> inner;
    block_of(inner, {global_word("x")});
    Rooted<Cell> outer;
    block_of(outer, {global_word("x"), *inner, global_word("y"),
                     word::unresolved("x", TYPE_ISSUE, context::global)});
    // Outer now holds itself, and the next line makes inner hold outer too: bind_block must stop
    // on a block it has already met, or this test never returns.
    block::append_value(*outer, *outer);
    block::append_value(*inner, *outer);

    context::bind_block(*outer, ctx, false);
    Cell* cells = memory::buffer_of(outer->w2)->head_cell();
    EXPECT_EQ(cells[0].w1, NodeId(ctx));
    EXPECT_EQ(memory::buffer_of(inner->w2)->head_cell()[0].w1, NodeId(ctx));
    EXPECT_EQ(cells[2].w1, context::global) << "a word the context lacks keeps its binding";
    EXPECT_EQ(cells[3].w1, context::global) << "an issue is never bound";
    // The issue keeps the index of an unresolved word, read back as -1.
    EXPECT_EQ(int32_t(cells[3].w3), -1);
    EXPECT_EQ(word::value_cell(cells[0])->w2, 1u);
}

// A block bound anew before each run (an object's spec made in a loop)
// must not be planned for that one run: binding makes it, and the blocks
// in it, count as not met since, as a block never run. Binding moves no
// binding epoch (objects made in a loop bind their specs at every step,
// which would make every plan decode its words again): the plans of the
// block bound and of the blocks in it are dropped instead, and the plan of
// any other block stays.
TEST_F(ContextTest, BindingABlockMakesItAndItsBlocksMetAnewAndDropsTheirPlans) {
    // The flag is saved, turned off for this test, and restored on the last line, so later tests
    // see it as it was.
    bool verifying = plan_store::verifying;
    plan_store::verifying = false;
    RootedNode ctx(context::new_(2, false, false, 0, Kind::object));
    context::put_value(ctx, global_word("x"), int_cell(1));
    Rooted<Cell> inner;
    block_of(inner, {global_word("x")});
    Rooted<Cell> outer;
    block_of(outer, {global_word("x"), *inner});
    Rooted<Cell> other;
    block_of(other, {global_word("x")});
    int drops[3] = {};
    NodeId nodes[3] = {outer->w2, inner->w2, other->w2};
    for (int k = 0; k < 3; ++k) {
        // The first call marks the block as met; the second must then report it as already met.
        // Each block then gets a plan that counts its drops in drops[k].
        plan_store::first_meeting(nodes[k]);
        EXPECT_FALSE(plan_store::first_meeting(nodes[k]));
        plan_store::keep(nodes[k], test::counted_plan(drops[k]));
    }
    uint64_t before = binding::epoch;
    context::bind_block(*outer, ctx, false);
    EXPECT_EQ(binding::epoch, before);
    // After binding, the bound block and the block in it count as not met again.
    for (NodeId node : {outer->w2, inner->w2}) EXPECT_TRUE(plan_store::first_meeting(node));
    EXPECT_EQ(drops[0], 1) << "the block bound";
    EXPECT_EQ(drops[1], 1) << "a block in it";
    EXPECT_EQ(drops[2], 0) << "another block";
    // The unbound block keeps its plan. It is dropped by hand while its counter, a local of this
    // test, is still alive.
    EXPECT_NE(plan_store::find(other->w2), nullptr);
    plan_store::drop(other->w2);
    plan_store::verifying = verifying;
}

TEST_F(ContextTest, SelfIsBoundOnlyWhenAsked) {
    // The third argument of new_ is true here, as for the other contexts that carry a self value.
    RootedNode ctx(context::new_(2, false, true, 0, Kind::object));
    context::self_of(ctx) = Cell{TYPE_OBJECT, ctx, 0, 0};
    context::put_value(ctx, global_word("x"), int_cell(1));
    for (bool bind_self : {true, false}) {
        // The body is made afresh each round, so the binding of the first round does not carry
        // into the second.
        Rooted<Cell> body;
        block_of(body, {global_word("self"), global_word("x")});
        context::bind_block(*body, ctx, bind_self);
        Cell self = memory::buffer_of(body->w2)->head_cell()[0];
        if (bind_self) {
            EXPECT_EQ(self.w1, NodeId(ctx));
            // When bound, self gets w3 of -1 and reads the context's self value, not any entry
            // slot.
            EXPECT_EQ(int32_t(self.w3), -1);
            EXPECT_EQ(word::value_cell(self), &context::self_of(ctx));
        } else {
            EXPECT_EQ(self.w1, context::global);
        }
    }
}

TEST_F(ContextTest, UnresolvedWordsAndContextsWithoutValuesRaise) {
    Rooted<Cell> unresolved(word::unresolved("nowhere", TYPE_WORD, context::global));
    // A word with no entry anywhere raises no_value when read.
    EXPECT_EQ(error_of([&] { word::value_cell(*unresolved); }), script(err::script::no_value));

    Rooted<Cell> spec;
    block_of(spec, {global_word("a"), global_word("b")});
    // A function context made for the stack has no values outside a call.
    RootedNode ctx(context::make_from_spec(*spec, true, false, Kind::function));
    Rooted<Cell> a(word_in(ctx, "a"));
    // Reading such a word raises not_in_context, while setting it or pushing its value raises
    // not_defined.
    EXPECT_EQ(error_of([&] { word::value_cell(*a); }), script(err::script::not_in_context));
    EXPECT_EQ(error_of([&] { word::set(*a, int_cell(1)); }), script(err::script::not_defined));
    EXPECT_EQ(error_of([&] { context::push_value_at(ctx, 1); }), script(err::script::not_defined));
}

TEST_F(ContextTest, FunctionWordsReachTheArgumentsOfTheRunningCall) {
    Rooted<Cell> spec;
    block_of(spec, {global_word("a"), global_word("b")});
    RootedNode ctx(context::make_from_spec(*spec, true, false, Kind::function));
    Rooted<Cell> a(word_in(ctx, "a"));
    Rooted<Cell> b(word_in(ctx, "b"));
    Cell name = global_word("f");

    // The frame is set up in this order: first the context is marked, then the arguments are
    // pushed, then the function is marked. a reads the first value pushed (10) and b the second.
    stack::mark_func_ctx(name, ctx);
    stack::push(int_cell(10));
    stack::push(int_cell(20));
    stack::mark_func(name, ctx);
    EXPECT_EQ(word::value_cell(*a)->w2, 10u);
    word::set(*b, int_cell(21));
    // The value set through b is read back through push_value_at, which leaves its cell on the
    // stack for the unwind below.
    EXPECT_EQ(context::push_value_at(ctx, 1)->w2, 21u);
    // The stack is unwound before the function mark, the reverse of the order in which they were
    // set up.
    stack::unwind();
    stack::unwind_func();

    // Once the call ends, the context has no value buffer again, and reading a raises as it did
    // before the call.
    EXPECT_EQ(context::cell_of(ctx).w2, 0u);
    EXPECT_EQ(error_of([&] { word::value_cell(*a); }), script(err::script::not_in_context));
}

TEST_F(ContextTest, SettingAnObjectFieldMarksItAndNotifiesTheObject) {
    struct Seen {
        int calls = 0;
        uint32_t word = 0, old_value = 0, new_value = 0;
    };
    // The hook is a lambda with no captures, so it records into a static. The static is reset
    // before each use because it outlives each run of the test.
    static Seen seen;
    seen = {};
    context::fire_on_change = [](const Cell& object, const Cell& w, const Cell& old_value,
                                 const Cell& new_value) {
        EXPECT_EQ(cell::type_of(object), uint32_t(TYPE_OBJECT));
        seen.calls++;
        seen.word = w.w2;
        seen.old_value = old_value.w2;
        seen.new_value = new_value.w2;
    };
    RootedNode ctx(context::new_(2, false, true, 0, Kind::object));
    context::put_value(ctx, global_word("x"), int_cell(1));
    Rooted<Cell> x(word_in(ctx, "x"));
    Cell* top = stack::state.top;

    struct Case {
        uint32_t handler;
        bool notify;
        int calls;
    } cases[] = {{0, true, 0}, {5, false, 0}, {5, true, 1}};
    uint32_t value = 1;
    for (const Case& c : cases) {
        context::self_of(ctx) = Cell{TYPE_OBJECT, ctx, 0, c.handler};
        seen = {};
        // Each case raises x by one: 1 to 2, 2 to 3, then 3 to 4. So the one call, in the third
        // case, sees old value 3 and new value 4.
        const Cell* slot = word::set_in(*x, int_cell(int32_t(value + 1)), ctx, c.notify);
        EXPECT_EQ(slot->w2, value + 1);
        EXPECT_EQ(seen.calls, c.calls);
        if (c.calls) {
            EXPECT_EQ(seen.word, sym("x"));
            EXPECT_EQ(seen.old_value, value);
            EXPECT_EQ(seen.new_value, value + 1);
        }
        // set_in leaves the stack as it found it, also when it calls the hook.
        EXPECT_EQ(stack::state.top, top);
        ++value;
    }
    // Setting through set_in leaves the set mark on the word.
    EXPECT_TRUE(context::word_at(ctx, 0)->header & context::flag::set_mark);
}

TEST_F(ContextTest, SlotsSetFromTheStackMarkObjectFieldsOnly) {
    for (Kind kind : {Kind::object, Kind::function}) {
        RootedNode ctx(context::new_(1, false, false, 0, kind));
        context::add_word(ctx, global_word("v"));
        stack::push(int_cell(4));
        // Neither call pops. swap_value_from_top also pushes the old value, so three cells (4, 9
        // and 4) are left for pop(3) to drop.
        context::set_value_from_top(ctx, 0);
        stack::push(int_cell(9));
        context::swap_value_from_top(ctx, 0);
        EXPECT_EQ(stack::get_top()->w2, 4u) << "the old value is pushed";
        EXPECT_EQ(context::slot_at(ctx, 0)->w2, 9u);
        // The set mark comes only for an object's fields, never for a function's.
        EXPECT_EQ(bool(context::word_at(ctx, 0)->header & context::flag::set_mark),
                  kind == Kind::object);
        stack::pop(3);
    }
}

TEST_F(ContextTest, ContextsGrowByWordsAndSetWords) {
    RootedNode ctx(context::new_(1, false, false, 0, Kind::object));
    Rooted<Cell> body;
    block_of(body,
             {word::load("a", TYPE_SET_WORD), global_word("b"), word::load("c", TYPE_SET_WORD)});
    // A head of 9 on a block of three is past its end: collect_set_words clamps it to 3, finds
    // nothing and returns false.
    body->w1 = 9;
    EXPECT_FALSE(context::collect_set_words(ctx, *body));
    EXPECT_EQ(body->w1, 3u) << "the head is clamped";
    body->w1 = 0;
    // From the head, a and c are added (b is a plain word and is not), so it returns true. A
    // second pass adds nothing and returns false.
    EXPECT_TRUE(context::collect_set_words(ctx, *body));
    EXPECT_FALSE(context::collect_set_words(ctx, *body));
    EXPECT_EQ(context::size_of(ctx), 2u);

    // "A" matches the existing a case aside, so nothing is added and nullptr comes back. d is new
    // and goes to slot 2.
    EXPECT_EQ(context::add_value_if_new(ctx, global_word("A"), int_cell(1)), nullptr);
    const Cell* added = context::add_value_if_new(ctx, global_word("d"), int_cell(8));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->w2, 8u);
    EXPECT_EQ(context::slot_at(ctx, 2)->w2, 8u);
}

TEST_F(ContextTest, ObjectClonesGetTheirOwnBoundWordTable) {
    RootedNode ctx(context::new_(2, false, true, 0, Kind::object));
    context::put_value(ctx, global_word("p"), int_cell(1));
    context::put_value(ctx, global_word("q"), int_cell(2));
    // The object cell's w1 names the source; clone_for_object rewrites it in place to the new
    // context.
    Rooted<Cell> copy(Cell{TYPE_OBJECT, ctx, 0, 0});
    RootedNode fresh(context::clone_for_object(*copy, Kind::object));
    EXPECT_EQ(copy->w1, NodeId(fresh));
    EXPECT_EQ(context::size_of(fresh), 2u);
    EXPECT_EQ(context::word_at(fresh, 1)->w1, NodeId(fresh));
    EXPECT_EQ(context::word_at(ctx, 1)->w1, NodeId(ctx));
    EXPECT_TRUE(context::cell_of(fresh).header & context::flag::has_self);
    // The clone keeps the has_self flag, while its value buffer starts empty.
    EXPECT_EQ(memory::buffer_of(context::cell_of(fresh).w2)->length(), 0u);
}

// A word table grown many times over by additions is copied into as few
// buckets as hold its words: every word is still found, case aside, and
// the copy takes new words.
TEST_F(ContextTest, ObjectClonesFileTheirWordsInFewBuckets) {
    // Room for one value, so the nine put_values below grow the word table again and again.
    RootedNode ctx(context::new_(1, false, true, 0, Kind::object));
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (const char* name : names) context::put_value(ctx, global_word(name), int_cell(1));
    uint32_t grown = hashtable::record_of(context::cell_of(ctx).w1).n_buckets;
    Rooted<Cell> copy(Cell{TYPE_OBJECT, ctx, 0, 0});
    RootedNode fresh(context::clone_for_object(*copy, Kind::object));
    uint32_t buckets = hashtable::record_of(context::cell_of(fresh).w1).n_buckets;
    EXPECT_LT(buckets, grown);
    // The copy is held to the bucket count for the nine words plus one.
    EXPECT_LE(buckets, hashtable::buckets_for(std::size(names) + 1));
    for (uint32_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(context::find_word(fresh, sym(names[i]), false), int32_t(i)) << names[i];
        // Single-letter names make the upper-case form a one-character string, looked up case
        // aside.
        std::string upper(1, char(std::toupper(names[i][0])));
        EXPECT_EQ(context::find_word(fresh, sym(upper.c_str()), true), int32_t(i)) << upper;
    }
    // The new word goes after the nine copied ones, at index 9.
    EXPECT_EQ(context::add_word(fresh, global_word("j")), int32_t(std::size(names)));
    EXPECT_EQ(context::find_word(fresh, sym("j"), false), int32_t(std::size(names)));
    EXPECT_EQ(context::find_word(ctx, sym("j"), false), -1) << "the source keeps its words";
}

// An object made by share_object reads the source's words and a copy of
// its values; whichever of the two changes its words (a new entry, a set
// mark) takes a copy of its own first, so the other sees no change.
TEST_F(ContextTest, SharedWordTablesAreCopiedBeforeEitherChangesThem) {
    enum class Change { add, mark };
    struct Case {
        bool sharer_changes;
        Change change;
    } cases[] = {
        {true, Change::add}, {false, Change::add}, {true, Change::mark}, {false, Change::mark}};
    for (const Case& c : cases) {
        RootedNode source(context::new_(2, false, true, 0, Kind::object));
        context::put_value(source, global_word("p"), int_cell(1));
        context::put_value(source, global_word("q"), int_cell(2));
        RootedNode sharer(context::share_object(source));
        EXPECT_EQ(context::size_of(sharer), 2u);
        EXPECT_EQ(context::slot_at(sharer, 1)->w2, 2u) << "the values are copied";
        // Though the table starts as the source's, words got through the sharer are bound to the
        // sharer.
        EXPECT_EQ(context::word_of(sharer, sym("q")).w1, NodeId(sharer));
        // push_word_at leaves its word on the stack, and the next line drops it.
        EXPECT_EQ(context::push_word_at(sharer, 0)->w1, NodeId(sharer));
        stack::pop(1);

        NodeId changed = c.sharer_changes ? NodeId(sharer) : NodeId(source);
        NodeId other = c.sharer_changes ? NodeId(source) : NodeId(sharer);
        if (c.change == Change::add) {
            EXPECT_EQ(context::add_word(changed, global_word("r")), 2);
            EXPECT_EQ(context::size_of(changed), 3u);
            EXPECT_EQ(context::size_of(other), 2u);
            EXPECT_EQ(context::find_word(other, sym("r"), false), -1);
        } else {
            Rooted<Cell> word(global_word("p"));
            // The word is bound by hand to the context being changed, at entry 0, so that set_in
            // marks that entry.
            word->w1 = changed;
            word->w3 = 0;
            word::set_in(*word, int_cell(7), changed, false);
            EXPECT_TRUE(context::word_at(changed, 0)->header & context::flag::set_mark);
            EXPECT_FALSE(context::word_at(other, 0)->header & context::flag::set_mark);
            EXPECT_EQ(context::slot_at(other, 0)->w2, 1u);
        }
        // Whichever context changed ends with its words bound to itself, and both still find q at
        // 1.
        EXPECT_EQ(context::word_at(changed, 1)->w1, changed) << "its own words are bound to it";
        EXPECT_EQ(context::find_word(changed, sym("q"), false), 1);
        EXPECT_EQ(context::find_word(other, sym("q"), false), 1);
    }
}

TEST_F(ContextTest, WordOfFallsBackToTheGlobalWord) {
    RootedNode ctx(context::new_(1, false, false, 0, Kind::object));
    context::add_word(ctx, global_word("k"));
    EXPECT_EQ(context::word_of(ctx, sym("k")).w1, NodeId(ctx));
    // The name was never added to ctx, so a word bound to context::global comes back instead.
    Cell other = context::word_of(ctx, sym("elsewhere"));
    EXPECT_EQ(other.w1, context::global);
    // A non-negative w3 shows the global context holds an entry for the name.
    EXPECT_GE(int32_t(other.w3), 0);
}

TEST_F(ContextTest, SettingAnUnresolvedWordResolvesOrAddsIt) {
    RootedNode ctx(context::new_(1, false, false, 0, Kind::object));
    context::put_value(ctx, global_word("known"), int_cell(1));
    struct Case {
        const char* name;
        uint32_t index;
    } cases[] = {{"known", 0}, {"KNOWN", 0}, {"added", 1}};
    // Each set-word starts unresolved in the global context. set_in rewrites w in place: "known"
    // is found exactly, "KNOWN" case aside, and "added" is appended at 1.
    for (const Case& c : cases) {
        Cell w = word::unresolved(c.name, TYPE_SET_WORD, context::global);
        word::set_in(w, int_cell(9), ctx, false);
        EXPECT_EQ(w.w3, c.index) << c.name;
        EXPECT_EQ(context::slot_at(ctx, c.index)->w2, 9u) << c.name;
    }
    EXPECT_EQ(context::size_of(ctx), 2u);
    // The value buffer grows with the one added entry.
    EXPECT_EQ(memory::buffer_of(context::cell_of(ctx).w2)->length(), 2u);
}

// The word family.

struct Variant {
    uint32_t type;
    const char* molded;
};
// Each word type with the mold of the name "abc"; the marks differ only in where they go and which
// sign they use.
constexpr Variant variants[] = {{TYPE_WORD, "abc"},
                                {TYPE_SET_WORD, "abc:"},
                                {TYPE_LIT_WORD, "'abc"},
                                {TYPE_GET_WORD, ":abc"},
                                {TYPE_REFINEMENT, "/abc"}};

TEST_F(ContextTest, WordsFormToTheirNameAndMoldWithTheirMark) {
    for (const Variant& v : variants) {
        Rooted<Cell> w(word::load("abc", v.type));
        Cell before = *w;
        EXPECT_EQ(formed(*w), "abc") << v.molded;
        EXPECT_EQ(molded(*w), v.molded);
        // Forming makes the name string on first use, yet the word cell itself comes out byte for
        // byte the same.
        EXPECT_EQ(std::memcmp(&before, &w.get(), sizeof(Cell)), 0) << v.molded;
    }
}

TEST_F(ContextTest, MoldCountsItsMarkAgainstThePart) {
    for (const Variant& v : variants) {
        Rooted<Cell> w(word::load("abc", v.type));
        Rooted<Cell> out;
        // The whole mold, mark included, counts against part: "abc:" under 10 leaves 6.
        int32_t left = mold_into(*w, out, 10);
        EXPECT_EQ(left, 10 - int32_t(std::strlen(v.molded))) << v.molded;
    }
}

TEST_F(ContextTest, WordsCompareByOperator) {
    Cell lit_a = word::load("a", TYPE_LIT_WORD);
    Cell lit_A = word::load("A", TYPE_LIT_WORD);
    Cell set_a = word::load("a", TYPE_SET_WORD);
    Cell word_a = word::load("a");
    Cell word_A = word::load("A");
    Cell word_b = word::load("b");
    Cell issue_a = word::unresolved("a", TYPE_ISSUE, context::global);
    Cell bound_a = word_a;
    // bound_a differs from word_a only in w1, bound to a context of its own.
    bound_a.w1 = context::new_(1, false, false, 0, Kind::object);
    struct Case {
        Cell a, b;
        int32_t op, result;
    } cases[] = {
        {lit_a, lit_A, 0, 0},    {lit_a, lit_A, 2, 1},     {lit_a, set_a, 0, 0},
        {lit_a, set_a, 2, 1},    {lit_a, lit_a, 2, 0},     {word_a, word_b, 1, 1},
        {word_a, word_A, 12, 0}, {word_a, issue_a, 0, -2}, {word_a, int_cell(1), 0, -2},
        {word_a, word_a, 9, 0},  {word_a, bound_a, 9, 1},  {word_a, lit_a, 9, 1},
        {word_a, lit_a, 10, 0},  {lit_a, word_A, 10, 1},   {lit_a, word_A, 11, 0},
        {word_a, set_a, 10, 1},  {word_a, set_a, 11, 1},   {set_a, set_a, 10, 0},
    };
    // Each row gives two cells, an op and the expected result. -2 comes only for a word set
    // against an issue or an integer.
    for (const Case& c : cases)
        EXPECT_EQ(compare(c.a, c.b, c.op), c.result)
            << spelling(c.a) << " " << spelling(c.b) << " op " << c.op;
}

TEST_F(ContextTest, WordsOrderByTheirNames) {
    // The hook orders two cells by the bytes of the buffers their w2 names, giving -1, 0 or 1. It
    // is cleared at the end so other tests compare without it.
    hashing::compare_hook = [](const Cell* a, const Cell* b, int32_t) {
        Buffer* x = memory::buffer_of(a->w2);
        Buffer* y = memory::buffer_of(b->w2);
        std::string s(reinterpret_cast<char*>(x->head), x->tail - x->head);
        std::string t(reinterpret_cast<char*>(y->head), y->tail - y->head);
        return s.compare(t) < 0 ? -1 : s == t ? 0 : 1;
    };
    // "apple" sorts before "pear" though the two are of different word types, since only the names
    // are compared.
    EXPECT_LT(compare(word::load("apple"), word::load("pear", TYPE_SET_WORD), 3), 0);
    EXPECT_GT(compare(word::load("pear"), word::load("apple"), 7), 0);
    hashing::compare_hook = nullptr;
}

TEST_F(ContextTest, IndexOfAWordIsItsEntryPlusOne) {
    RootedNode ctx(context::new_(1, false, false, 0, Kind::object));
    context::add_word(ctx, global_word("first"));
    // call replaces the first argument with the result: entry 0 gives the integer 1.
    Cell args[] = {word_in(ctx, "first")};
    call(word::index_q, args);
    EXPECT_EQ(cell::type_of(args[0]), uint32_t(TYPE_INTEGER));
    EXPECT_EQ(args[0].w2, 1u);
    Cell none_args[] = {word::unresolved("loose", TYPE_WORD, context::global)};
    call(word::index_q, none_args);
    EXPECT_EQ(cell::type_of(none_args[0]), uint32_t(TYPE_NONE));
    // Refinements have no index? action in the datatype table.
    EXPECT_EQ(datatype::get<Slot::index_q>(TYPE_REFINEMENT), nullptr);
}

TEST_F(ContextTest, MakeWordsFromOtherValues) {
    struct Case {
        Cell spec;
        uint32_t type;
        const char* name;
    };
    Rooted<Cell> text;
    string::make_at(*text, 4);
    string::append_c_string(*text, "a:");
    // The text "a:" gives the name "a" for either type: the colon does not decide the type. The
    // other rows take their name from a char, a datatype, a logic value or another word type.
    Case cases[] = {
        {*text, TYPE_WORD, "a"},
        {*text, TYPE_SET_WORD, "a"},
        {char_cell('x'), TYPE_WORD, "x"},
        {Cell{TYPE_DATATYPE, TYPE_INTEGER, 0, 0}, TYPE_WORD, "integer!"},
        {logic::true_value, TYPE_WORD, "true"},
        {word::load("r", TYPE_REFINEMENT), TYPE_WORD, "r"},
        {word::load("q", TYPE_LIT_WORD), TYPE_GET_WORD, "q"},
    };
    for (const Case& c : cases) {
        Rooted<Cell> spec(c.spec);
        Rooted<Cell> out;
        word::make(&out.get(), &spec.get(), c.type);
        EXPECT_EQ(cell::type_of(*out), c.type) << c.name;
        EXPECT_EQ(spelling(*out), c.name);
        // Every word made this way is bound to the global context.
        EXPECT_EQ(out->w1, context::global) << c.name;
    }
}

TEST_F(ContextTest, MakeRefusesValuesThatAreNoWords) {
    Rooted<Cell> digits;
    string::make_at(*digits, 4);
    string::append_c_string(*digits, "1");
    Rooted<Cell> out;
    // Text that reads as a number is refused with invalid_chars, while a value of a type that has
    // no word form is refused with bad_to_arg.
    EXPECT_EQ(error_of([&] { word::make(&out.get(), &digits.get(), TYPE_WORD); }),
              script(err::script::invalid_chars));
    Cell number = int_cell(3);
    EXPECT_EQ(error_of([&] { word::make(&out.get(), &number, TYPE_WORD); }),
              script(err::script::bad_to_arg));
}

TEST_F(ContextTest, WordValuesAreReadAndSetThroughTheStack) {
    Rooted<Cell> w(global_word("counter"));
    // A global word that was never set raises no_value on reading, and setting it to unset raises
    // need_value.
    EXPECT_EQ(error_of([&] { word::get_value(*w); }), script(err::script::no_value));
    Cell unset_args[] = {*w, Cell{cell::unset_header, 0, 0, 0}};
    EXPECT_EQ(error_of([&] { call([] { word::set_from_arg(true); }, unset_args); }),
              script(err::script::need_value));
    Cell args[] = {*w, int_cell(12)};
    call([] { word::set_from_arg(true); }, args);
    // The set leaves the value in the first argument, and reading the word through the global slot
    // gives it back.
    EXPECT_EQ(args[0].w2, 12u);
    EXPECT_EQ(word::get_value(*w)->w2, 12u);
    stack::pop(1);
    Cell get_args[] = {*w};
    call([] { word::get_from_arg(false); }, get_args);
    EXPECT_EQ(get_args[0].w2, 12u);
}

TEST_F(ContextTest, ConstructorsMakeGlobalWordsOfEachType) {
    Rooted<Cell> blk;
    block::make_at(*blk, 1);
    // load_in and make_in leave nothing on the stack. push_new, push_from, push_at and push_name
    // each push one cell, which is why pop(4) closes the test.
    Cell in = *word::load_in("inside", *blk, TYPE_GET_WORD);
    EXPECT_EQ(cell::type_of(in), uint32_t(TYPE_GET_WORD));
    Cell made = *word::make_in(sym("made"), *blk);
    Cell pushed = *word::push_new(sym("pushed"));
    Cell retyped = *word::push_from(made, TYPE_LIT_WORD);
    // The slot index of made, with a different type asked for, gives a set-word of the same name.
    Cell at = *word::push_at(context::global, made.w3, TYPE_SET_WORD);
    for (const Cell& w : {in, made, pushed, retyped, at}) {
        EXPECT_EQ(w.w1, context::global) << spelling(w);
        EXPECT_EQ(std::string(symbol::c_name(context::word_at(context::global, w.w3)->w2)),
                  spelling(w));
    }
    EXPECT_EQ(cell::type_of(retyped), uint32_t(TYPE_LIT_WORD));
    EXPECT_EQ(at.w2, made.w2);
    EXPECT_EQ(cell::type_of(at), uint32_t(TYPE_SET_WORD));
    Cell* name = word::push_name(made);
    EXPECT_EQ(text_of(*name), "made");
    stack::pop(4);
}

// The runtime word tables.

TEST_F(ContextTest, RuntimeWordsAreTheInternedSymbolsAndGlobalWords) {
    // Each runtime symbol is the id that interning the same spelling gives.
    EXPECT_EQ(words::sym<"exit">(), sym("exit"));
    EXPECT_EQ(words::sym<"self">(), sym("self"));
    const Cell& body = words::word<"<body>">();
    EXPECT_EQ(spelling(body), "<body>");
    EXPECT_EQ(body.w1, context::global);
    Cell w = global_word("try");
    word::set(w, int_cell(42));
    // The runtime word and a word loaded by the same name share the global slot, so a set through
    // one is read through the other.
    EXPECT_EQ(word::value_cell(words::word<"try">())->w2, 42u);
    EXPECT_EQ(words::symbol_word<"end">().w2, sym("end"));
    EXPECT_EQ(words::symbol_word<"collect">().w3, words::symbol_words[22].w3);

    const Cell& part = words::refinement<"part">();
    EXPECT_EQ(cell::type_of(part), uint32_t(TYPE_REFINEMENT));
    // The refinement is left unbound, with w1 of 0, and molds with its slash.
    EXPECT_EQ(part.w1, 0u);
    EXPECT_EQ(molded(part), "/part");
    EXPECT_EQ(cell::type_of(words::issue), uint32_t(TYPE_ISSUE));
    EXPECT_EQ(spelling(words::issue), "ooo");
}

TEST_F(ContextTest, StartUpWordsAreKeptInTheRootBlock) {
    int32_t before = block::rs_length(context::root);
    // Only while collecting is set does a load add its word to the root block; the flag is cleared
    // at once, so later loads add nothing.
    word::collecting = true;
    Cell w = word::load("gathered", TYPE_SET_WORD);
    word::collecting = false;
    ASSERT_EQ(block::rs_length(context::root), before + 1);
    // The root block's new cell is byte for byte the word that load returned.
    Cell kept = *block::rs_abs_at(context::root, before);
    EXPECT_EQ(std::memcmp(&kept, &w, sizeof(Cell)), 0);
}

} // namespace
} // namespace kiv::testing
