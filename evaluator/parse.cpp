#include "evaluator/parse.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/dispatch.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/unset.h"
#include "evaluator/lexer.h"
#include "runtime/case.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/plan_store.h"
#include "runtime/roots.h"
#include "runtime/session.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/types.h"

namespace kiv::parse {

Hooks hooks;

namespace {

// The working series: block! buffers referred to by node.
NodeId rule_stack = 0;
NodeId input_stack = 0;
[[maybe_unused]] const bool kept_in_snapshot = session::keep(rule_stack, input_stack);

void mark_stacks() {
    if (rule_stack) collector::mark_block(rule_stack);
    if (input_stack) collector::mark_block(input_stack);
}

// Values that hold no series and reach none.
bool scalar(uint32_t type) {
    switch (type) {
    case TYPE_INTEGER:
    case TYPE_FLOAT:
    case TYPE_PERCENT:
    case TYPE_LOGIC:
    case TYPE_NONE:
    case TYPE_CHAR:
    case TYPE_PAIR:
    case TYPE_TUPLE:
    case TYPE_TIME:
    case TYPE_DATE:
    case TYPE_MONEY: return true;
    default: return false;
    }
}

// The value of a word of a context whose slots a store writes directly
// (context::plain_context), or null for any other word.
const Cell* plain_value(const Cell& word) {
    const Cell* c = context::plain_context(word);
    if (!c) return nullptr;
    if (c->header & context::flag::on_stack) return stack::values_at(c->w2) + word.w3;
    return context::values_slot(c->w2, word.w3);
}

// Whether a paren can neither read nor change any series: each of its
// values is a scalar, a set-word that runs no change notification, or a
// word holding a scalar or an operator of a native or action (which, given
// scalars, gives a scalar). Such a paren runs with the input's gap left
// open, so that removals with an action after each stay one pass.
bool blind_paren(const Cell& paren) {
    const Cell* cells = block::rs_head(paren);
    int32_t n = block::rs_length(paren);
    for (int32_t i = 0; i < n; ++i) {
        const Cell& c = cells[i];
        uint32_t type = cell::type_of(c);
        if (scalar(type)) continue;
        if (type == TYPE_SET_WORD && context::plain_context(c)) continue;
        const Cell* value = type == TYPE_WORD ? plain_value(c) : nullptr;
        if (!value) return false;
        uint32_t held = cell::type_of(*value);
        bool primitive = held == TYPE_OP && (op::wrapped_type(*value) == TYPE_NATIVE ||
                                             op::wrapped_type(*value) == TYPE_ACTION);
        if (!scalar(held) && !primitive) return false;
    }
    return true;
}

// Keywords, found by canonical symbol id.
enum Keyword : int32_t {
    kw_bar,
    kw_skip,
    kw_any,
    kw_some,
    kw_copy,
    kw_to,
    kw_thru,
    kw_end,
    kw_remove,
    kw_break,
    kw_opt,
    kw_keep,
    kw_pick,
    kw_fail,
    kw_ahead,
    kw_while,
    kw_into,
    kw_insert,
    kw_only,
    kw_change,
    kw_if,
    kw_not,
    kw_quote,
    kw_collect,
    kw_after,
    kw_set,
    kw_case,
    kw_reject,
    kw_none,
    keyword_count,
    kw_other = -1,
};
constexpr const char* keyword_names[keyword_count] = {
    "|",   "skip", "any",   "some",    "copy",  "to",    "thru", "end",    "remove", "break",
    "opt", "keep", "pick",  "fail",    "ahead", "while", "into", "insert", "only",   "change",
    "if",  "not",  "quote", "collect", "after", "set",   "case", "reject", "none"};
// The keyword of each symbol id known so far, an alias's that of the id
// it stands for: rules look their words up once per item. Spellings made
// later are added when a rule first meets one; the snapshot keeps the
// table, as a restore gives the ids made since to other spellings.
std::vector<int8_t> keyword_of_id;
[[maybe_unused]] const bool keywords_kept = session::keep(keyword_of_id);

// Gives each id of the table from `first` on that is an alias the keyword
// of its canonical id, an older one.
void copy_alias_keywords(uint32_t first) {
    for (uint32_t id = std::max(first, 1u); id < keyword_of_id.size(); ++id)
        if (uint32_t canonical = symbol::resolve(id); canonical != id)
            keyword_of_id[id] = keyword_of_id[canonical];
}

enum Event : int32_t {
    ev_push,
    ev_pop,
    ev_fetch,
    ev_match,
    ev_iterate,
    ev_paren,
    ev_end,
    event_count
};
constexpr const char* event_names[event_count] = {"push",    "pop",   "fetch", "match",
                                                  "iterate", "paren", "end"};
uint32_t event_ids[event_count];

// Command codes (word 2 of a command entry).
namespace command {
constexpr int32_t iterate = -1;
constexpr int32_t to = -2;
constexpr int32_t thru = -3;
constexpr int32_t copy = -4;
constexpr int32_t set = -5;
constexpr int32_t not_ = -6;
constexpr int32_t into = -7;
constexpr int32_t remove = -9;
constexpr int32_t while_ = -11;
constexpr int32_t collect = -12;
constexpr int32_t keep_pick = -13;
constexpr int32_t keep = -14;
constexpr int32_t ahead = -16;
constexpr int32_t change = -17;
constexpr int32_t change_only = -18;
constexpr int32_t case_ = -19;
} // namespace command

// Keywords that push a command taking only a sub-rule; the searches may
// run as one scan in place.
struct SimpleCommand {
    Keyword keyword;
    int32_t code;
    bool search;
};
constexpr SimpleCommand simple_commands[] = {
    {kw_to, command::to, true},          {kw_thru, command::thru, true},
    {kw_not, command::not_, false},      {kw_into, command::into, false},
    {kw_remove, command::remove, false}, {kw_ahead, command::ahead, false},
};

// Repetition keywords and their ranges.
struct Range {
    Keyword keyword;
    int32_t min, max, code;
};
constexpr Range ranges[] = {
    {kw_any, 0, -1, command::iterate},
    {kw_some, 1, -1, command::iterate},
    {kw_opt, 0, 1, command::iterate},
    {kw_while, 0, -1, command::while_},
};

// Where each keyword stands in one of the tables above (-1: not there), so
// that a keyword finds its entry without a scan of the table.
template <class Entry, size_t n>
constexpr std::array<int8_t, keyword_count> by_keyword(const Entry (&table)[n]) {
    std::array<int8_t, keyword_count> index{};
    index.fill(-1);
    for (size_t i = 0; i < n; ++i) index[table[i].keyword] = int8_t(i);
    return index;
}
constexpr auto simple_command_index = by_keyword(simple_commands);
constexpr auto range_index = by_keyword(ranges);

// Collect targets (word 1 of the collect command entry).
enum CollectMode : uint32_t { collect_plain, collect_set, collect_into, collect_after };

constexpr uint32_t marker_type = TYPE_TRIPLE; // position markers and ranges
constexpr uint32_t entry_type = TYPE_PAIR;    // command entries

enum class Kind { block_like, string_like, binary };

Kind kind_of(uint32_t type) {
    if (is_block_type(type)) return Kind::block_like;
    return type == TYPE_BINARY ? Kind::binary : Kind::string_like;
}

bool is_block_like(uint32_t type) {
    return is_block_type(type);
}

bool is_string_like(uint32_t type) {
    return is_text_type(type);
}

bool is_series(uint32_t type) {
    return is_block_like(type) || is_string_like(type) || type == TYPE_BINARY;
}

bool is_word(uint32_t type) {
    return type >= TYPE_WORD && type <= TYPE_REFINEMENT;
}

// Series access by absolute index (from the buffer's first unit).
Buffer* buffer_of(const Cell& series) {
    return memory::buffer_of(series.w2);
}
int32_t total(const Cell& series) {
    return int32_t(buffer_of(series)->length());
}
// The cells of a block's buffer, counted with no division by its unit.
int32_t cells_in(NodeId node) {
    Buffer* b = memory::buffer_of(node);
    return int32_t(b->tail_cell() - b->head_cell());
}
Cell* cell_at(const Cell& series, int32_t index) {
    return buffer_of(series)->head_cell() + index;
}

// The units of a series read in place by position, those from `gap_at` on
// `gap_size` units further on: good while no code runs and the series
// does not change.
struct Units {
    const uint8_t* head;
    uint32_t unit;
    int32_t gap_at;
    int32_t gap_size;

    uint32_t operator[](int32_t p) const {
        if (p >= gap_at) p += gap_size;
        return string::get_char(head + size_t(p) * unit, unit);
    }
};
Units whole_units(const Cell& series) {
    Buffer* b = buffer_of(series);
    return {b->head, b->unit(), INT32_MAX, 0};
}

Cell integer_cell(int32_t value) {
    Cell c;
    integer::make_at(c, value);
    return c;
}

Cell word_cell(uint32_t symbol) {
    return Cell{TYPE_WORD, 0, symbol, uint32_t(-1)};
}

// The keyword of a spelling made after the table, which may be a
// keyword's alias: learnt apart, so that keyword_of stays small enough to
// inline where rules are read.
[[gnu::noinline]] Keyword keyword_of_late_spelling(uint32_t id) {
    uint32_t known = uint32_t(keyword_of_id.size());
    keyword_of_id.resize(size_t(id) + 1, int8_t(kw_other));
    copy_alias_keywords(known);
    return Keyword(keyword_of_id[id]);
}

Keyword keyword_of(const Cell& item) {
    if (cell::type_of(item) != TYPE_WORD) return kw_other;
    uint32_t id = item.w2;
    return id < keyword_of_id.size() ? Keyword(keyword_of_id[id]) : keyword_of_late_spelling(id);
}

[[noreturn]] void script_error(uint32_t id, const Cell* arg = nullptr) {
    runtime::fire_error(runtime::Category::script, id, arg);
}

// Lower case for comparing without case; ASCII without the table.
uint32_t fold(uint32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    return unicode::change_case_char(cp, unicode::case_mode::lower);
}

// Whether two units are the same, or the same when folded.
bool same_unit(uint32_t a, uint32_t b, bool fold_case) {
    return a == b || (fold_case && fold(a) == fold(b));
}

// Units scanned between two polls.
constexpr int32_t poll_stretch = 1 << 16;

// A rule that matches one unit of text or binary input: a member of a
// bitset, or a character (in text without case, any of the same lower
// case). The bitset's members are read in place: good while nothing is
// allocated.
struct UnitRule {
    enum Kind : uint8_t { member, character, folded_character, kind_count } kind;
    bitset::Members members;
    uint32_t cp, folded;

    template <Kind k>
    bool matches(uint32_t u) const {
        if constexpr (k == member) return members.has(u);
        if constexpr (k == character) return u == cp;
        return u == cp || fold(u) == folded;
    }
};

// The first position from `from` below `to` at which the rule's match of
// the unit is not `holds`, else `to`: the input's units, of `unit` bytes,
// read in place on both sides of its gap, with a poll between stretches.
template <UnitRule::Kind k, uint32_t unit, bool holds>
int32_t scan_units(const UnitRule& rule, const Units& input, int32_t from, int32_t to) {
    int32_t p = from;
    while (p < to) {
        runtime::poll();
        int32_t stop = to - p > poll_stretch ? p + poll_stretch : to;
        const uint8_t* head = input.head;
        if (p >= input.gap_at) // past the gap, position p is unit p + its size
            head += size_t(input.gap_size) * unit;
        else
            stop = std::min(stop, input.gap_at);
        for (; p < stop; ++p)
            if (rule.matches<k>(string::get_char(head + size_t(p) * unit, unit)) != holds) return p;
    }
    return p;
}

// The scans by rule kind, unit size (1, 2, 4) and what they go past.
using UnitScan = int32_t (*)(const UnitRule&, const Units&, int32_t, int32_t);
template <UnitRule::Kind k, bool holds>
constexpr std::array<UnitScan, 3> scans_by_unit = {scan_units<k, 1, holds>, scan_units<k, 2, holds>,
                                                   scan_units<k, 4, holds>};
constexpr std::array<std::array<std::array<UnitScan, 3>, 2>, UnitRule::kind_count> unit_scans = {{
    {scans_by_unit<UnitRule::member, false>, scans_by_unit<UnitRule::member, true>},
    {scans_by_unit<UnitRule::character, false>, scans_by_unit<UnitRule::character, true>},
    {scans_by_unit<UnitRule::folded_character, false>,
     scans_by_unit<UnitRule::folded_character, true>},
}};

// A working series seen from the head it had when this run began. Its
// length and the address of its cell at `base` are kept here: the pushes
// and drops keep them up to date, and `reload` reads them again from the
// buffer once code has run (which may have changed the series) or memory
// been allocated (a collection moves buffers).
struct WorkStack {
    NodeId node;
    int32_t base;
    int32_t length = 0;
    Cell* cells = nullptr;

    Cell* at(int32_t i) const { return cells + i; }
    // Pushes the values (copies: the buffer may move as it grows) after
    // one check of the limit and of the room. Growing allocates.
    void push(std::initializer_list<Cell> values) {
        int32_t n = int32_t(values.size());
        if (length + n > int32_t(stack_limit)) script_error(err::script::parse_stack);
        Buffer* b = memory::buffer_of(node);
        if (b->tail + n * sizeof(Cell) > b->data_end()) {
            do b = memory::expand_series(b, 0);
            while (b->tail + n * sizeof(Cell) > b->data_end());
            cells = b->head_cell() + base;
        }
        std::memcpy(b->tail, values.begin(), n * sizeof(Cell));
        b->tail += n * sizeof(Cell);
        length += n;
    }
    void drop(int32_t n) {
        Buffer* b = memory::buffer_of(node);
        b->tail -= size_t(n) * sizeof(Cell);
        length -= n;
    }
    void clear() {
        Buffer* b = memory::buffer_of(node);
        b->tail = b->head + size_t(base) * sizeof(Cell);
        length = 0;
    }
    void reload() {
        Buffer* b = memory::buffer_of(node);
        cells = b->head_cell() + base;
        length = int32_t(b->tail_cell() - cells);
    }
};

class Engine {
  public:
    Engine(const Cell& input, const Cell& rules, int32_t case_code, int32_t part,
           const Cell& callback)
        : input_(input), rules_(rules), callback_(callback), case_code_(case_code),
          rstack_{rule_stack, cells_in(rule_stack)}, istack_{input_stack, cells_in(input_stack)} {
        reload();
        clamp_position();
        part_limit_ =
            part < 0 ? -1 : int32_t(std::min<int64_t>(total(input), int64_t(pos()) + part));
        tracing_ = cell::type_of(callback) != TYPE_NONE && hooks.call_trace;
    }
    ~Engine() {
        close_gap();
        rstack_.clear();
        istack_.clear();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs to the end; false when a pending exit interrupted the run.
    bool run();
    const Cell& result() { return result_.get(); }

  private:
    // The states a step runs through come first: a step ends at `apply`
    // or `end`.
    enum class State { fetch, match_item, next, find_alternative, pop_block, apply, end };

    Rooted<Cell> input_;
    Rooted<Cell> rules_; // the current rule block as entered
    Rooted<Cell> callback_;
    Rooted<Cell> paren_value_; // the result of the last paren evaluated
    Rooted<Cell> result_;
    int32_t case_code_;
    WorkStack rstack_;
    WorkStack istack_;
    int32_t rpos_ = -1; // absolute index of the current rule item
    // What the engine keeps of the buffers, read again by `reload`: the
    // current rule block's cells and length, the input's length as
    // positions count it (without the gap), and the collections the
    // collector had made then (one since means that buffers have moved).
    const Cell* rule_cells_ = nullptr;
    int32_t rules_end_ = 0;
    int32_t input_length_ = 0;
    uint32_t collections_seen_ = 0;
    int32_t part_limit_ = -1;
    bool matched_ = true;
    bool tracing_ = false;
    bool has_result_block_ = false;
    // Why the run ends early: the callback asked to stop it, or a pending
    // exit is on its way.
    enum class Halt : uint8_t { none, stopped, interrupted };
    Halt halt_ = Halt::none;
    bool halted() const { return halt_ != Halt::none; }
    uint32_t activity_ = 0; // parens evaluated and changes made, for `while`
    State state_ = State::fetch;

    // Input. `remove`, `change` and `insert` in a loop would shift the
    // rest of the input at every match; instead the units taken out are
    // left as a gap that moves with the edits, the units put in fill it
    // (it widens, moving the rest once, by a quarter of the series, when
    // it is too small), and it is closed, once, before anything else can
    // see the series (a paren, a callback, a set word, the end of the run,
    // an error). Positions are always those of the series as if each edit
    // had been made at once; reads of the input skip the gap.
    struct Gap {
        NodeId node = 0;
        int32_t at = 0;   // where the gap begins, as a position
        int32_t size = 0; // units taken out
    };
    Gap gap_;
    bool gapped(const Cell& series) const { return gap_.size > 0 && series.w2 == gap_.node; }
    int32_t physical(int32_t p) const { return p < gap_.at ? p : p + gap_.size; }
    void open_gap(int32_t start);
    void move_gap(int32_t to);
    void remove_into_gap(int32_t start, int32_t n);
    void widen_gap(int32_t n);
    void insert_into_gap(int32_t start, const Cell& source);
    int32_t change_in_gap(int32_t start, int32_t n, const Cell& value, bool only);
    void close_gap() noexcept;
    int32_t in_total() const { return input_length_; }
    void count_input() {
        input_length_ = total(input_.get()) - (gapped(input_.get()) ? gap_.size : 0);
    }
    void set_input(const Cell& series) {
        bool same_series = series.w2 == input_->w2; // and so of the same length
        input_ = series;
        if (!same_series) count_input();
    }
    int32_t in_index(int32_t p) { return gapped(input_.get()) ? physical(p) : p; }
    Cell* in_cell(int32_t p) { return cell_at(input_.get(), in_index(p)); }
    Units units_of(const Cell& series) const {
        if (!gapped(series)) return whole_units(series);
        Buffer* b = buffer_of(series);
        return {b->head, b->unit(), gap_.at, gap_.size};
    }
    uint32_t in_unit(int32_t p) { return units_of(input_.get())[p]; }

    int32_t pos() { return int32_t(input_.get().w1); }
    void set_pos(int32_t p) { input_.get().w1 = uint32_t(p); }
    void clamp_position() { set_pos(std::clamp(pos(), 0, in_total())); }
    Kind kind() { return kind_of(cell::type_of(input_.get())); }
    int32_t limit() {
        int32_t t = in_total();
        return part_limit_ >= 0 && istack_.length == 1 ? std::min(part_limit_, t) : t;
    }
    Cell input_at(int32_t p) {
        Cell c = input_.get();
        c.w1 = uint32_t(p);
        return c;
    }
    // After a change of `delta` units at p to the outermost input, keeps
    // the part limit on the same data.
    void shift_limit(int32_t p, int32_t delta) {
        if (part_limit_ >= 0 && istack_.length == 1 && p <= part_limit_)
            part_limit_ = std::max(p, part_limit_ + delta);
        ++activity_;
    }

    // Rules.
    int32_t rules_end() const { return rules_end_; }
    void set_rules(const Cell& block) {
        rules_ = block;
        read_rules();
    }
    void read_rules() {
        Buffer* b = buffer_of(rules_.get());
        rule_cells_ = b->head_cell();
        rules_end_ = int32_t(b->tail_cell() - rule_cells_);
    }
    // Reads again what the engine keeps of the buffers, after code that may
    // have changed the series. Out of line: the checks that call it stay
    // small where they are inlined.
    [[gnu::noinline]] void reload() {
        rstack_.reload();
        istack_.reload();
        read_rules();
        count_input();
        collections_seen_ = memory::record.collections;
    }
    // After a call that runs no code but may allocate: a collection made
    // on the way has moved the buffers.
    void after_allocation() {
        if (memory::record.collections != collections_seen_) reload();
    }
    void set_word(const Cell& word, const Cell& value) {
        // An object's change notification runs code.
        if (hooks.set_word(word, value)) reload();
    }
    bool has_item(int32_t i) { return i < rules_end(); }
    Cell item(int32_t i) { return rule_cells_[i]; }

    // Frames: three cells each; the entry cell tells the kind.
    int32_t top_frame() { return rstack_.length - 3; }
    Cell* frame(int32_t f, int32_t i) { return rstack_.at(f + i); }
    bool is_command(int32_t f) { return cell::type_of(*frame(f, 2)) == entry_type; }
    int32_t code_of(int32_t f) { return int32_t(frame(f, 2)->w2); }
    bool command_on_top() { return top_frame() >= 0 && is_command(top_frame()); }
    void push_frame(const Cell& a, const Cell& b, const Cell& c) {
        rstack_.push({a, b, c});
        after_allocation();
        fire(ev_push);
    }
    Cell marker(int32_t rule_index) {
        return Cell{marker_type, uint32_t(rule_index), uint32_t(pos()), uint32_t(in_total())};
    }
    int32_t innermost(bool (*wanted)(int32_t code)) {
        for (int32_t f = top_frame(); f >= 0; f -= 3)
            if (is_command(f) && wanted(code_of(f))) return f;
        return -1;
    }

    // Trace events cost one test while no callback is set.
    void fire(Event e) {
        if (tracing_) fire_traced(e);
    }
    void fire_traced(Event e);
    void step();
    void fetch();
    void match_item();
    void match_word_value(const Cell& word);
    void match_value(const Cell& value, const Cell& item);
    void advance(int32_t n);
    void mark_position(const Cell& set_word_rule);
    void go_to_position(const Cell& get_word_rule);
    // A keyword's step: what it does where it stands in a rule block.
    using KeywordStep = void (*)(Engine&, Keyword);
    static const std::array<KeywordStep, keyword_count> keyword_steps;
    static void command_step(Engine& e, Keyword k);
    static void misplaced_keyword(Engine& e, Keyword);
    [[gnu::noinline]] void match_other();
    void push_keyword_command(Keyword k);
    void end_alternatives();
    void capture(Keyword k);
    void match_quoted();
    void start_keep();
    void start_change();
    void start_case();
    void match_condition();
    void start_collect();
    void insert_value();
    void push_block(const Cell& block);
    void pop_block();
    bool reenter_block();
    // Inlined: both run at every round of a repetition.
    [[gnu::always_inline]] bool repeats(int32_t f);
    [[gnu::always_inline]] void next_round(int32_t f);
    void push_command(int32_t code, const Cell& first, uint32_t aux, uint32_t arg);
    void open_command(int32_t code, const Cell& first, uint32_t aux, uint32_t arg);
    void push_scanning_command(int32_t code, const Cell& first, uint32_t aux);
    bool sub_unit_rule(UnitRule& rule);
    void scan_in_place(int32_t code, const Cell& first, const UnitRule& rule);
    bool capture_scan(int32_t code, const Cell& target);
    void capture_match(int32_t code, Cell target, int32_t start);
    bool may_scan_in_place();
    bool remove_literal();
    bool not_literal();
    void remove_matched(int32_t start, int32_t n);
    void begin_sub_rule(const Cell& sub);
    void repeat_literal(const Cell& sub, const Cell& range);
    void search_literal(const Cell& sub, int32_t code);
    void apply();
    void finish_command(int32_t f);
    void drop_command(int32_t f);
    void leave_block();
    void unwind_to(int32_t f);
    void find_alternative();
    void end_loop(bool matched);
    void start_range(const Cell& first);

    void eval_paren(const Cell& paren, Cell& out);
    Cell replacement(int32_t index, const Cell& keyword);
    Cell needed_item(int32_t index, const Cell& keyword);
    int32_t block_match_op(uint32_t type) const;
    // Text input is matched without case unless under `case`.
    bool folds_case() { return kind() == Kind::string_like && case_code_ != case_sensitive; }
    [[gnu::always_inline]] inline int32_t match_literal(const Cell& value, int32_t p);
    // A character rule over text or binary input, the item met at almost
    // every field or token of such input, is matched in line where it
    // stands (an item or a word's value), not as any other literal.
    bool is_unit_char(const Cell& value) {
        return cell::type_of(value) == TYPE_CHAR && kind() != Kind::block_like;
    }
    int32_t match_char(uint32_t cp, int32_t p) {
        return p < limit() && same_unit(in_unit(p), cp, folds_case()) ? 1 : -1;
    }
    // The units a literal matches at the position (-1: none).
    [[gnu::always_inline]] int32_t match_literal_here(const Cell& value) {
        return is_unit_char(value) ? match_char(value.w2, pos()) : match_literal(value, pos());
    }
    int32_t match_any_literal(const Cell& value, int32_t p);
    int32_t match_units(const Cell& value, int32_t p, bool tag);
    int32_t match_utf8(const Cell& value, int32_t p);
    Cell charset_of(const Cell& item);
    // Inlined: it runs at every repetition or search met in text.
    [[gnu::always_inline]] inline bool unit_rule_of(const Cell& value, UnitRule& rule);
    int32_t scan_input(const UnitRule& rule, int32_t from, int32_t to, bool holds);
    int32_t repeat_unit(const UnitRule& rule, int32_t max);
    void search_unit(const UnitRule& rule, int32_t code);
    int32_t match_type(const Cell& value, int32_t p);
    bool literal(const Cell& value);
    int32_t expression_end(int32_t i);
    void collect_value(const Cell& value, bool pick);
    Cell matched_item(int32_t start);
    void finish_collect(int32_t f);
};

// Moves the gap so that it begins at position `to`: the units between its
// old and new place cross it.
void Engine::move_gap(int32_t to) {
    plan_store::touch(input_->w2);
    Buffer* b = buffer_of(input_.get());
    uint32_t unit = b->unit();
    auto address = [&](int32_t i) { return b->head + size_t(i) * unit; };
    if (to > gap_.at)
        std::memmove(address(gap_.at), address(gap_.at + gap_.size), size_t(to - gap_.at) * unit);
    else if (to < gap_.at)
        std::memmove(address(to + gap_.size), address(to), size_t(gap_.at - to) * unit);
    gap_.at = to;
}

// Opens an empty gap in the input at `start`, another one closed first. A
// hash!'s cells move with the gap: its table is left to be rebuilt once,
// at its next look-up.
void Engine::open_gap(int32_t start) {
    close_gap();
    gap_ = {input_->w2, start, 0};
    series::hash_rebuild(input_.get());
}

// Takes n units out at `start`: the gap moves there and grows over them.
void Engine::remove_into_gap(int32_t start, int32_t n) {
    if (!gapped(input_.get())) open_gap(start);
    move_gap(start);
    gap_.size += n;
    input_length_ -= n;
}

// Makes the gap at least n units wider: the units after it move once
// toward the end of the buffer, by n and a quarter of the series more, so
// that insertions in a loop move them once each time the series grows by
// a quarter. The cells a block's gap gains are made unset, as the
// collector reads them.
void Engine::widen_gap(int32_t n) {
    plan_store::touch(input_->w2);
    Buffer* b = buffer_of(input_.get());
    uint32_t unit = b->unit();
    int64_t length = b->length();
    int64_t most = std::min<int64_t>(memory::max_series_bytes / unit, memory::max_series_length);
    int64_t add = std::min<int64_t>(n + std::max<int64_t>(length / 4, 64), most - length);
    if (add < n) runtime::fire_error(runtime::Category::internal, err::internal::no_memory);
    size_t used = size_t(b->tail - b->head);
    if (b->tail + add * unit > b->data_end()) {
        b = memory::expand_series(b, int64_t(used) + add * unit);
        after_allocation();
    }
    uint8_t* rest = b->head + size_t(gap_.at + gap_.size) * unit;
    std::memmove(rest + add * unit, rest, size_t(b->tail - rest));
    if (is_block_type(cell::type_of(input_.get())))
        std::fill_n(reinterpret_cast<Cell*>(rest), add, unset::value);
    b->tail += add * unit;
    gap_.size += int32_t(add);
}

// Puts the units of `source`, a series of the input's kind whose units are
// no wider, in at position `start`: into the gap, which moves there.
void Engine::insert_into_gap(int32_t start, const Cell& source) {
    int32_t n = total(source);
    if (!gapped(input_.get())) open_gap(start);
    move_gap(start);
    if (gap_.size < n) widen_gap(n - gap_.size);
    Buffer* b = buffer_of(input_.get());
    Buffer* from = buffer_of(source);
    uint32_t unit = b->unit(), from_unit = from->unit();
    uint8_t* at = b->head + size_t(start) * unit;
    if (unit == from_unit) {
        std::memcpy(at, from->head, size_t(n) * unit);
    } else {
        for (int32_t i = 0; i < n; ++i)
            string::put_char(at + size_t(i) * unit, unit,
                             string::get_char(from->head + size_t(i) * from_unit, from_unit));
    }
    gap_.at += n;
    gap_.size -= n;
    input_length_ += n;
}

// `change` of the n units at `start` to the value (`insert` when n is
// -1), in an input that takes edits into its gap: the units of the value,
// as the same action makes them in an empty series of the input's type,
// replace the n units with nothing after them moved. The units put in, or
// -1 when the input does not take edits so (an owned or hashed series,
// the rule block itself, units wider than the input's) or a trace, which
// sees every step, takes the general way, with nothing done.
int32_t Engine::change_in_gap(int32_t start, int32_t n, const Cell& value, bool only) {
    if (tracing_ || !(gapped(input_.get()) || series::removable_in_bulk(input_.get())) ||
        input_->w2 == rules_->w2)
        return -1;
    Rooted<Cell> units;
    Cell series = input_at(start);
    Cell no_units = integer_cell(0);
    dispatch::copy(&series, &units.get(), &no_units, false, nullptr);
    if (n < 0)
        dispatch::insert(&units.get(), &value, -1, only, 1);
    else
        dispatch::lookup<Slot::change>(units.get())(&units.get(), &value, 0, only, -1);
    after_allocation();
    if (buffer_of(units.get())->unit() > buffer_of(input_.get())->unit()) return -1;
    if (n > 0) remove_into_gap(start, n);
    insert_into_gap(start, units.get());
    return total(units.get());
}

// Shifts the units on the gap's shorter side over it (those before it,
// the series' head moving with them, or those after it): the series is
// whole again.
void Engine::close_gap() noexcept {
    if (gap_.size == 0) return;
    series::remove_units(Cell{TYPE_BLOCK, 0, gap_.node, 0}, uint32_t(gap_.at), uint32_t(gap_.size));
    gap_ = {};
    reload(); // the series may also be the rule block
}

void Engine::fire_traced(Event e) {
    if (halted()) return;
    close_gap();
    Cell args[5];
    args[0] = word_cell(event_ids[e]);
    logic::make_at(args[1], matched_);
    args[2] = rules_.get();
    args[2].w1 = uint32_t(std::clamp(rpos_, int32_t(rules_.get().w1), rules_end()));
    args[3] = input_.get();
    // The callback gets a copy of this run's frames: whatever it does to
    // that block leaves the engine's own stack as it was.
    Cell frames{TYPE_BLOCK, uint32_t(rstack_.base), rule_stack, 0};
    series::copy(&frames, &args[4], nullptr, false, nullptr);
    bool go_on = hooks.call_trace(callback_.get(), args);
    reload();
    if (runtime::record.pending)
        halt_ = Halt::interrupted;
    else if (!go_on)
        halt_ = Halt::stopped;
}

bool Engine::run() {
    istack_.push({input_.get()});
    after_allocation();
    Cell outer = rules_.get();
    push_block(outer);
    while (state_ != State::end && !halted()) {
        stack::check_machine();
        step();
    }
    close_gap();
    if (halt_ == Halt::interrupted) return false;
    if (halt_ != Halt::stopped) {
        matched_ = matched_ && istack_.length == 1 && pos() >= limit();
        fire(ev_end);
    }
    if (!has_result_block_) logic::make_at(result_.get(), matched_);
    return halt_ != Halt::interrupted;
}

// Runs the states up to the next command to apply (every repetition goes
// through one, so the run's loop checks the machine stack and the halt at
// least once a round), the end, or a halt: a trace event or a paren may
// halt the run in any state.
void Engine::step() {
    do {
        switch (state_) {
        case State::fetch: fetch(); break;
        case State::match_item: match_item(); break;
        case State::next: break;
        case State::find_alternative: find_alternative(); break;
        case State::pop_block: pop_block(); break;
        case State::apply: apply(); break;
        case State::end: return;
        }
        if (halted()) return;
        if (state_ == State::next)
            state_ = command_on_top() ? State::apply
                     : !matched_      ? State::find_alternative
                                      : State::fetch;
    } while (state_ < State::apply);
}

// Matches the next item of the rule block, or leaves the block at its end.
void Engine::fetch() {
    ++rpos_;
    if (!has_item(rpos_)) {
        pop_block();
        return;
    }
    if (tracing_) {
        state_ = State::match_item;
        fire_traced(ev_fetch);
        return;
    }
    match_item();
}

void Engine::push_block(const Cell& block) {
    push_frame(input_.get(), marker(rpos_), block);
    set_rules(block);
    rpos_ = int32_t(block.w1) - 1;
    matched_ = true;
    state_ = State::fetch;
}

// Leaves the rule block on top: a failed block gives back the input it
// began with; the parent block and its position come back.
void Engine::leave_block() {
    int32_t f = top_frame();
    if (!matched_) {
        set_input(*frame(f, 0));
        set_pos(int32_t(frame(f, 1)->w2));
    }
    rpos_ = int32_t(frame(f, 1)->w1);
    rstack_.drop(3);
    for (int32_t g = top_frame(); g >= 0; g -= 3)
        if (!is_command(g)) {
            set_rules(*frame(g, 2));
            break;
        }
    fire(ev_pop);
}

void Engine::pop_block() {
    if (top_frame() == 0) {
        fire(ev_pop);
        state_ = State::end;
        return;
    }
    if (reenter_block()) return;
    leave_block();
    state_ = State::next;
}

// A rule block that has matched as the sub-rule of a repetition going
// round again is run again in place: its frame stays on the stack, set as
// the push that leaving it and matching it anew would make, which saves
// the pop, the push and the states between them. A trace, which sees
// them, takes the general way; so does a block that a word stands for (its
// value may have changed) or that is no longer the item of the rule block.
bool Engine::reenter_block() {
    int32_t f = top_frame(), loop = f - 3;
    if (tracing_ || !matched_ || !is_command(loop)) return false;
    int32_t code = code_of(loop);
    if ((code != command::iterate && code != command::while_) || !repeats(loop)) return false;
    int32_t at = int32_t(frame(loop, 1)->w1); // the sub-rule's index
    int32_t parent = loop - 3;
    while (is_command(parent)) parent -= 3;
    Buffer* rules = buffer_of(*frame(parent, 2));
    const Cell& block = *frame(f, 2);
    if (at >= int32_t(rules->length()) ||
        std::memcmp(rules->head_cell() + at, &block, sizeof(Cell)) != 0)
        return false;
    next_round(loop);
    stack::check_machine(); // as the run's loop does before every round
    *frame(f, 0) = input_.get();
    *frame(f, 1) = marker(at);
    rpos_ = int32_t(block.w1) - 1;
    state_ = State::fetch;
    return true;
}

void Engine::find_alternative() {
    for (int32_t i = rpos_ + 1; has_item(i); ++i) {
        if (keyword_of(item(i)) != kw_bar) continue;
        int32_t f = top_frame();
        set_input(*frame(f, 0));
        set_pos(int32_t(frame(f, 1)->w2));
        rpos_ = i;
        matched_ = true;
        state_ = State::fetch;
        return;
    }
    matched_ = false;
    state_ = State::pop_block;
}

void Engine::eval_paren(const Cell& paren, Cell& out) {
    if (halted()) { // no more actions once the run is to end
        none::make_at(out);
        return;
    }
    // A paren that may read or change a series sees the input whole.
    if (gap_.size && !blind_paren(paren)) close_gap();
    hooks.eval_paren(paren, out);
    reload();
    ++activity_;
    if (runtime::record.pending) {
        halt_ = Halt::interrupted;
        return;
    }
    clamp_position();
    fire(ev_paren);
}

void Engine::match_item() {
    Keyword k = keyword_of(rule_cells_[rpos_]);
    if (k == kw_other) {
        match_other();
        return;
    }
    state_ = State::next;
    keyword_steps[k](*this, k);
}

// A rule item that is no keyword: a word stands for its value.
void Engine::match_other() {
    Cell it = item(rpos_);
    if (cell::type_of(it) == TYPE_WORD)
        match_word_value(it);
    else
        match_value(it, it);
}

// A rule word that is no keyword stands for its value.
void Engine::match_word_value(const Cell& word) {
    Rooted<Cell> value;
    hooks.get_word(word, value.get());
    if (is_word(cell::type_of(value.get()))) script_error(err::script::parse_rule, &word);
    match_value(value.get(), word);
}

void Engine::match_value(const Cell& value, const Cell& item) {
    uint32_t type = cell::type_of(value);
    state_ = State::next;
    switch (type) {
    case TYPE_BLOCK: push_block(value); return;
    case TYPE_SET_WORD: mark_position(value); return;
    case TYPE_GET_WORD: go_to_position(value); return;
    case TYPE_INTEGER: start_range(value); return;
    case TYPE_PAREN:
        eval_paren(value, paren_value_.get());
        matched_ = true;
        return;
    case TYPE_DATATYPE:
    case TYPE_TYPESET: advance(match_type(value, pos())); return;
    default: break;
    }
    if (type == TYPE_PATH) script_error(err::script::parse_rule, &item);
    advance(match_literal_here(value));
}

// Moves past the n units a rule matched (n < 0: it failed).
void Engine::advance(int32_t n) {
    matched_ = n >= 0;
    if (matched_) set_pos(pos() + n);
    fire(ev_match);
}

// A set-word rule: the word gets the input at the position. A word set
// with no code run leaves a gap open: the position counts the edits so
// far, and code closes the gap before it can read the series.
void Engine::mark_position(const Cell& set_word_rule) {
    if (!hooks.store_plain(set_word_rule, input_.get())) {
        close_gap();
        set_word(set_word_rule, input_.get());
    }
    matched_ = true;
}

// A get-word rule: the position becomes that of the word's series, which
// must be the input.
void Engine::go_to_position(const Cell& get_word_rule) {
    Rooted<Cell> target;
    hooks.get_word(get_word_rule, target.get());
    if (target->w2 != input_->w2 || cell::type_of(target.get()) != cell::type_of(input_.get()))
        script_error(err::script::parse_invalid_ref, &get_word_rule);
    set_pos(std::clamp(int32_t(target->w1), 0, in_total()));
    matched_ = true;
}

// An integer before a rule: n (exactly n times) or n m, the bound given
// directly or by a word holding an integer.
void Engine::start_range(const Cell& first) {
    int32_t min = integer::get(first), max = min;
    if (has_item(rpos_ + 1)) {
        Cell next = item(rpos_ + 1);
        Rooted<Cell> bound(next);
        if (cell::type_of(next) == TYPE_WORD && keyword_of(next) == kw_other)
            hooks.get_word(next, bound.get());
        if (cell::type_of(bound.get()) == TYPE_INTEGER) {
            max = integer::get(bound.get());
            ++rpos_;
            if (max < 0) script_error(err::script::out_of_range, &bound.get());
        }
    }
    if (min < 0) script_error(err::script::out_of_range, &first);
    push_scanning_command(command::iterate, Cell{marker_type, uint32_t(min), uint32_t(max), 1}, 0);
}

// The item at index, which a keyword needs: parse-end naming the keyword
// when the rule block ends first.
Cell Engine::needed_item(int32_t index, const Cell& keyword) {
    if (!has_item(index)) script_error(err::script::parse_end, &keyword);
    return item(index);
}

// A keyword's command: a repetition with its range, or one of the commands
// that take only a sub-rule.
void Engine::push_keyword_command(Keyword k) {
    if (int8_t c = simple_command_index[k]; c >= 0) {
        const SimpleCommand& command = simple_commands[c];
        if (command.search)
            push_scanning_command(command.code, none::value, 0);
        else
            push_command(command.code, none::value, 0, 0);
        return;
    }
    const Range& r = ranges[range_index[k]];
    push_scanning_command(r.code, Cell{marker_type, uint32_t(r.min), uint32_t(r.max), 1},
                          activity_);
}
void Engine::command_step(Engine& e, Keyword k) {
    e.push_keyword_command(k);
}

// `|` after a matched alternative: the block is done.
void Engine::end_alternatives() {
    if (!has_item(rpos_ + 1)) {
        Cell it = item(rpos_);
        script_error(err::script::parse_end, &it);
    }
    state_ = State::pop_block;
}

// `copy` and `set` with their word.
void Engine::capture(Keyword k) {
    Cell it = item(rpos_);
    Cell target = needed_item(rpos_ + 1, it);
    if (cell::type_of(target) != TYPE_WORD) script_error(err::script::parse_rule, &target);
    ++rpos_;
    int32_t code = k == kw_copy ? command::copy : command::set;
    if (!capture_scan(code, target)) push_command(code, target, 0, 0);
}

// `copy` or `set` of a repetition or a search that scans in place (`copy
// text any chars`, `set c thru bitset`): scanned and captured here, with no
// frame for the capture. Only where the general way would scan in place,
// with room for both frames it would push (it raises when there is none);
// the words are looked up as it looks them up.
bool Engine::capture_scan(int32_t code, const Cell& target) {
    if (!has_item(rpos_ + 2) || rstack_.length + 6 > int32_t(stack_limit)) return false;
    Keyword k = keyword_of(item(rpos_ + 1));
    if (k == kw_other) return false;
    int8_t c = simple_command_index[k], r = range_index[k];
    if (c >= 0 ? !simple_commands[c].search : r < 0) return false;
    ++rpos_;
    UnitRule rule;
    if (!may_scan_in_place() || !sub_unit_rule(rule)) {
        --rpos_;
        return false;
    }
    int32_t start = pos();
    if (c >= 0)
        scan_in_place(simple_commands[c].code, none::value, rule);
    else
        scan_in_place(ranges[r].code,
                      Cell{marker_type, uint32_t(ranges[r].min), uint32_t(ranges[r].max), 1}, rule);
    if (matched_) capture_match(code, target, start);
    return true;
}

// `quote` and the value it matches as it is.
void Engine::match_quoted() {
    Cell it = item(rpos_);
    Cell value = needed_item(rpos_ + 1, it);
    ++rpos_;
    advance(match_literal(value, pos()));
}

// `keep`, `pick` perhaps, and the sub-rule.
void Engine::start_keep() {
    Cell it = item(rpos_);
    needed_item(rpos_ + 1, it);
    if (innermost([](int32_t c) { return c == command::collect; }) < 0)
        script_error(err::script::parse_keep);
    bool pick = keyword_of(item(rpos_ + 1)) == kw_pick;
    if (pick) ++rpos_;
    push_command(pick ? command::keep_pick : command::keep, none::value, 0, 0);
}

// `change`, `only` perhaps, the sub-rule and the value.
void Engine::start_change() {
    Cell it = item(rpos_);
    needed_item(rpos_ + 1, it);
    bool only = keyword_of(item(rpos_ + 1)) == kw_only;
    if (only) ++rpos_;
    push_command(only ? command::change_only : command::change, it, 0, 0);
}

// `case`: its sub-rule matches with case; the mode before comes back after.
void Engine::start_case() {
    int32_t saved = case_code_;
    push_command(command::case_, none::value, 0, uint32_t(saved));
    case_code_ = case_sensitive;
}

// A keyword that stands where no rule may: `only`, `pick` and `after`
// alone.
void Engine::misplaced_keyword(Engine& e, Keyword) {
    Cell it = e.item(e.rpos_);
    script_error(err::script::parse_rule, &it);
}

// What each keyword does at its place in a rule block, found by keyword:
// one call per keyword item.
template <class Step, size_t n>
constexpr std::array<Step, keyword_count>
by_keyword_steps(const std::pair<Keyword, Step> (&table)[n]) {
    std::array<Step, keyword_count> steps{};
    for (auto [k, step] : table) steps[k] = step;
    return steps;
}

const std::array<Engine::KeywordStep, keyword_count> Engine::keyword_steps =
    by_keyword_steps<KeywordStep>({
        {kw_bar, [](Engine& e, Keyword) { e.end_alternatives(); }},
        {kw_skip, [](Engine& e, Keyword) { e.advance(e.pos() < e.limit() ? 1 : -1); }},
        {kw_any, &Engine::command_step},
        {kw_some, &Engine::command_step},
        {kw_copy, [](Engine& e, Keyword k) { e.capture(k); }},
        {kw_to, &Engine::command_step},
        {kw_thru, &Engine::command_step},
        {kw_end, [](Engine& e, Keyword) { e.advance(e.pos() >= e.limit() ? 0 : -1); }},
        {kw_remove,
         [](Engine& e, Keyword k) {
             if (!e.remove_literal()) e.push_keyword_command(k);
         }},
        {kw_break, [](Engine& e, Keyword) { e.end_loop(true); }},
        {kw_opt, &Engine::command_step},
        {kw_keep, [](Engine& e, Keyword) { e.start_keep(); }},
        {kw_pick, &Engine::misplaced_keyword},
        {kw_fail, [](Engine& e, Keyword) { e.matched_ = false; }},
        {kw_ahead, &Engine::command_step},
        {kw_while, &Engine::command_step},
        {kw_into, &Engine::command_step},
        {kw_insert, [](Engine& e, Keyword) { e.insert_value(); }},
        {kw_only, &Engine::misplaced_keyword},
        {kw_change, [](Engine& e, Keyword) { e.start_change(); }},
        {kw_if, [](Engine& e, Keyword) { e.match_condition(); }},
        {kw_not,
         [](Engine& e, Keyword k) {
             if (!e.not_literal()) e.push_keyword_command(k);
         }},
        {kw_quote, [](Engine& e, Keyword) { e.match_quoted(); }},
        {kw_collect, [](Engine& e, Keyword) { e.start_collect(); }},
        {kw_after, &Engine::misplaced_keyword},
        {kw_set, [](Engine& e, Keyword k) { e.capture(k); }},
        {kw_case, [](Engine& e, Keyword) { e.start_case(); }},
        {kw_reject, [](Engine& e, Keyword) { e.end_loop(false); }},
        {kw_none, [](Engine& e, Keyword) { e.matched_ = true; }},
    });

// `if` and its paren: matched when the paren's result counts as true.
void Engine::match_condition() {
    Cell keyword = item(rpos_);
    Cell paren = needed_item(rpos_ + 1, keyword);
    if (cell::type_of(paren) != TYPE_PAREN) script_error(err::script::parse_end, &keyword);
    ++rpos_;
    Rooted<Cell> value;
    eval_paren(paren, value.get());
    matched_ = !logic::counts_false(value.get());
}

// `collect`, with `set`, `into` or `after` and a word when it has a
// target: a new block on the argument stack gathers what is kept.
void Engine::start_collect() {
    Cell keyword = item(rpos_);
    Cell next = needed_item(rpos_ + 1, keyword);
    CollectMode mode = collect_plain;
    Cell target = none::value;
    switch (keyword_of(next)) {
    case kw_set: mode = collect_set; break;
    case kw_into: mode = collect_into; break;
    case kw_after: mode = collect_after; break;
    default: break;
    }
    if (mode != collect_plain) {
        target = needed_item(rpos_ + 2, next);
        if (cell::type_of(target) != TYPE_WORD) script_error(err::script::parse_rule, &target);
        rpos_ += 2;
    }
    Cell* block = block::push_new(4);
    after_allocation();
    push_command(command::collect, target, mode, stack::index_of(block) + 1);
}

// `insert`, `only` perhaps, and the value: put in at the position, which
// moves past it.
void Engine::insert_value() {
    Cell keyword = item(rpos_);
    bool only = has_item(rpos_ + 1) && keyword_of(item(rpos_ + 1)) == kw_only;
    if (only) ++rpos_;
    Rooted<Cell> value(replacement(rpos_ + 1, keyword));
    if (halted()) return;
    ++rpos_;
    int32_t at = pos();
    int32_t delta = change_in_gap(at, -1, value.get(), only);
    if (delta < 0) {
        close_gap();
        int32_t before = total(input_.get());
        Cell series = input_at(at);
        dispatch::insert(&series, &value.get(), -1, only, 1);
        reload();
        delta = total(input_.get()) - before;
    }
    set_pos(at + delta);
    shift_limit(at, delta);
    matched_ = true;
}

// The value an `insert` or `change` puts in: a paren's result, a word's
// value or the item itself.
Cell Engine::replacement(int32_t index, const Cell& keyword) {
    Cell it = needed_item(index, keyword);
    uint32_t type = cell::type_of(it);
    if (type == TYPE_PATH) script_error(err::script::parse_rule, &it);
    Rooted<Cell> value(it);
    if (type == TYPE_PAREN) {
        eval_paren(it, value.get());
        if (halted()) return none::value;
        if (cell::type_of(value.get()) == TYPE_UNSET) script_error(err::script::no_value, &it);
    } else if (type == TYPE_WORD) {
        hooks.get_word(it, value.get());
    }
    return value.get();
}

void Engine::push_command(int32_t code, const Cell& first, uint32_t aux, uint32_t arg) {
    open_command(code, first, aux, arg);
    begin_sub_rule(charset_of(item(rpos_)));
}

// Pushes the frame of a command and moves to its sub-rule.
void Engine::open_command(int32_t code, const Cell& first, uint32_t aux, uint32_t arg) {
    Cell entry{entry_type, aux, uint32_t(code), arg};
    Cell keyword = item(rpos_);
    if (keyword_of(needed_item(rpos_ + 1, keyword)) == kw_bar)
        script_error(err::script::parse_end, &keyword);
    if (code == command::change || code == command::change_only) needed_item(rpos_ + 2, first);
    push_frame(first, marker(rpos_ + 1), entry);
    ++rpos_;
}

// Whether a repetition or search whose sub-rule matches one unit may run
// as one scan in place, with no frame: untraced (a trace sees the frame
// pushed and popped), over text or binary input, its sub-rule there, and
// room on the rule stack for the frame the general way would push (it
// raises when there is none).
bool Engine::may_scan_in_place() {
    return !tracing_ && kind() != Kind::block_like && has_item(rpos_ + 1) &&
           rstack_.length + 3 <= int32_t(stack_limit);
}

// A repetition (`first` its range) or a search: one scan in place when its
// sub-rule is a bitset, a character or a word naming either (whose value
// is read once, as no code runs during the scan), else a command. The word
// is looked up once either way.
void Engine::push_scanning_command(int32_t code, const Cell& first, uint32_t aux) {
    if (!may_scan_in_place()) {
        push_command(code, first, aux, 0);
        return;
    }
    UnitRule rule;
    if (!sub_unit_rule(rule)) {
        open_command(code, first, aux, 0);
        begin_sub_rule(item(rpos_)); // a word's value is no bitset here
        return;
    }
    scan_in_place(code, first, rule);
}

// The rule of one unit that the sub-rule after the item at rpos_ is, when
// it is one: a bitset, a character or a word naming either.
bool Engine::sub_unit_rule(UnitRule& rule) {
    Cell sub = item(rpos_ + 1);
    if (cell::type_of(sub) == TYPE_WORD && keyword_of(sub) == kw_other)
        hooks.get_word(item(rpos_ + 1), sub);
    return unit_rule_of(sub, rule);
}

// The repetition (`first` its range) or search of the item at rpos_ over
// the one unit's rule of its sub-rule, which it moves past.
void Engine::scan_in_place(int32_t code, const Cell& first, const UnitRule& rule) {
    ++rpos_;
    if (code == command::to || code == command::thru)
        search_unit(rule, code);
    else
        matched_ = repeat_unit(rule, int32_t(first.w2)) >= int32_t(first.w1);
}

// `remove` of a literal value, or of `quote` and a value, the form a
// parse over every item of a long input takes: matched and taken out
// here, with no command frame to push, apply and drop. A trace, which sees
// every frame, takes the general way, and so do other sub-rules and a
// missing one (whose error the general way raises).
bool Engine::remove_literal() {
    if (tracing_ || !has_item(rpos_ + 1)) return false;
    int32_t last = rpos_ + 1;
    Cell sub = item(last);
    if (keyword_of(sub) == kw_quote) {
        if (!has_item(last + 1)) return false;
        sub = item(++last);
    } else if (!literal(sub)) {
        return false;
    }
    rpos_ = last;
    int32_t start = pos();
    int32_t n = match_literal(sub, start);
    matched_ = n >= 0;
    if (n > 0) remove_matched(start, n);
    return true;
}

// `not` of a literal value or of a word holding one, the look-ahead a
// rule makes at every field or token: matched here, with no command frame
// to push, apply and drop; the position stays. A trace, which sees every
// frame, takes the general way, and so do other sub-rules, a missing one,
// a word holding a word (whose errors the general way raises) and a full
// rule stack (which it reports).
bool Engine::not_literal() {
    if (tracing_ || !has_item(rpos_ + 1) || rstack_.length + 3 > int32_t(stack_limit)) return false;
    Cell sub = item(rpos_ + 1);
    if (cell::type_of(sub) == TYPE_WORD && keyword_of(sub) == kw_other) {
        hooks.get_word(item(rpos_ + 1), sub);
        if (is_word(cell::type_of(sub))) return false;
    }
    if (!literal(sub)) return false;
    ++rpos_;
    matched_ = match_literal_here(sub) < 0;
    return true;
}

// Takes the n units matched from start out of the input, into the gap
// where the series allows it, and goes back to start.
void Engine::remove_matched(int32_t start, int32_t n) {
    // An open gap in the input means that no code has run since the series
    // was found removable in bulk.
    if (gapped(input_.get()) || series::removable_in_bulk(input_.get())) {
        remove_into_gap(start, n);
    } else {
        close_gap();
        Cell series = input_at(start);
        Cell part = integer_cell(n);
        dispatch::remove(&series, &part, nullptr);
        reload();
    }
    set_pos(start);
    shift_limit(start, -n);
}

bool Engine::literal(const Cell& value) {
    switch (cell::type_of(value)) {
    case TYPE_WORD:
    case TYPE_SET_WORD:
    case TYPE_GET_WORD:
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_INTEGER:
    case TYPE_DATATYPE:
    case TYPE_TYPESET: return false;
    default: return cell::type_of(value) != TYPE_PATH;
    }
}

// The index of the last item of the rule expression that starts at i: a
// keyword with its arguments and sub-rule, a range with its rule, or one
// item.
int32_t Engine::expression_end(int32_t i) {
    if (!has_item(i)) return i - 1;
    Cell it = item(i);
    auto optional = [&](int32_t at, Keyword k) {
        return has_item(at) && keyword_of(item(at)) == k;
    };
    switch (keyword_of(it)) {
    case kw_any:
    case kw_some:
    case kw_opt:
    case kw_while:
    case kw_to:
    case kw_thru:
    case kw_not:
    case kw_ahead:
    case kw_remove:
    case kw_into:
    case kw_case: return expression_end(i + 1);
    case kw_copy:
    case kw_set: return expression_end(i + 2);
    case kw_keep: return expression_end(optional(i + 1, kw_pick) ? i + 2 : i + 1);
    case kw_change: return expression_end(optional(i + 1, kw_only) ? i + 2 : i + 1) + 1;
    case kw_insert: return optional(i + 1, kw_only) ? i + 2 : i + 1;
    case kw_quote:
    case kw_if: return i + 1;
    case kw_collect: {
        bool target =
            optional(i + 1, kw_set) || optional(i + 1, kw_into) || optional(i + 1, kw_after);
        return expression_end(target ? i + 3 : i + 1);
    }
    default: break;
    }
    if (cell::type_of(it) != TYPE_INTEGER) return i;
    bool bound = has_item(i + 1) && cell::type_of(item(i + 1)) == TYPE_INTEGER;
    return expression_end(bound ? i + 2 : i + 1);
}

// The rule of one unit that a bitset or a character is over text or
// binary input, when it is one.
inline bool Engine::unit_rule_of(const Cell& value, UnitRule& rule) {
    if (kind() == Kind::block_like) return false;
    switch (cell::type_of(value)) {
    case TYPE_BITSET: rule = {UnitRule::member, hooks.bitset_members(value), 0, 0}; return true;
    case TYPE_CHAR:
        if (folds_case())
            rule = {UnitRule::folded_character, {}, value.w2, fold(value.w2)};
        else
            rule = {UnitRule::character, {}, value.w2, value.w2};
        return true;
    default: return false;
    }
}

// Moves the position past the units the rule matches, at most `max` of
// them (all when negative), and gives their count.
int32_t Engine::repeat_unit(const UnitRule& rule, int32_t max) {
    int32_t start = pos(), end = limit();
    if (max >= 0) end = int32_t(std::min<int64_t>(end, int64_t(start) + max));
    set_pos(scan_input(rule, start, end, true));
    return pos() - start;
}

// `to` or `thru` a unit the rule matches: the position moves to the first
// one or past it; unmatched, it stays.
void Engine::search_unit(const UnitRule& rule, int32_t code) {
    int32_t end = limit();
    int32_t at = scan_input(rule, pos(), end, false);
    matched_ = at < end;
    if (matched_) set_pos(code == command::to ? at : at + 1);
}

// The first position from `from` below `to` at which the rule's match of
// the input's unit is not `holds`, else `to`.
int32_t Engine::scan_input(const UnitRule& rule, int32_t from, int32_t to, bool holds) {
    Units input = units_of(input_.get());
    return unit_scans[rule.kind][holds][input.unit >> 1](rule, input, from, to);
}

// The bitset a rule word names, else the rule item itself: the loops over
// a single literal value run for a word of a charset too.
Cell Engine::charset_of(const Cell& item) {
    if (cell::type_of(item) != TYPE_WORD || keyword_of(item) != kw_other) return item;
    Cell value;
    hooks.get_word(item, value);
    return cell::type_of(value) == TYPE_BITSET ? value : item;
}

// Starts the sub-rule `sub` (the item, or the bitset its word names) of
// the command just pushed. Repetitions, `to` and `thru` of a single
// literal value run here in one loop, without frames or events per pass.
void Engine::begin_sub_rule(const Cell& sub) {
    int32_t f = top_frame();
    int32_t code = code_of(f);
    if (code == command::iterate && int32_t(frame(f, 0)->w2) == 0) {
        // At most zero times: the sub-rule is stepped over, not run.
        matched_ = int32_t(frame(f, 0)->w1) == 0;
        rpos_ = expression_end(rpos_);
        finish_command(f);
        return;
    }
    if (code == command::iterate && literal(sub)) {
        repeat_literal(sub, *frame(f, 0));
        finish_command(f);
        return;
    }
    if (code == command::to || code == command::thru) {
        frame(f, 0)->header = marker_type; // the position the search began at
        frame(f, 0)->w1 = uint32_t(pos());
        if (keyword_of(sub) == kw_end) {
            set_pos(limit());
            matched_ = true;
            finish_command(f);
            return;
        }
        if (literal(sub)) {
            search_literal(sub, code);
            finish_command(f);
            return;
        }
    }
    if (code == command::into) {
        if (kind() != Kind::block_like) script_error(err::script::parse_block, &input_.get());
        Rooted<Cell> rule(sub);
        if (cell::type_of(sub) == TYPE_WORD && keyword_of(sub) == kw_other)
            hooks.get_word(sub, rule.get());
        if (cell::type_of(rule.get()) != TYPE_BLOCK) {
            Cell keyword = item(rpos_ - 1);
            script_error(err::script::parse_end, &keyword);
        }
        Cell inner = pos() < limit() ? *in_cell(pos()) : none::value;
        uint32_t type = cell::type_of(inner);
        if (!is_block_like(type) && !is_string_like(type)) {
            matched_ = false;
            state_ = State::apply;
            return;
        }
        *istack_.at(istack_.length - 1) = input_.get();
        istack_.push({inner});
        after_allocation();
        frame(f, 2)->w1 = 1; // the inner input is on the input stack
        set_input(inner);
        clamp_position();
        push_block(rule.get());
        return;
    }
    state_ = State::match_item;
}

// Matches a literal value as often as the range allows, one unit's rule
// by a scan.
void Engine::repeat_literal(const Cell& sub, const Cell& range) {
    int32_t min = int32_t(range.w1), max = int32_t(range.w2), count = 0;
    if (UnitRule rule; unit_rule_of(sub, rule)) {
        count = repeat_unit(rule, max);
    } else {
        while (max < 0 || count < max) {
            runtime::poll();
            int32_t n = match_literal(sub, pos());
            if (n < 0) break;
            set_pos(pos() + n);
            ++count;
            if (n == 0) break;
        }
    }
    matched_ = count >= min;
}

// `to` or `thru` a literal value: the position moves to the first place
// it matches at, or past it.
void Engine::search_literal(const Cell& sub, int32_t code) {
    if (UnitRule rule; unit_rule_of(sub, rule)) {
        search_unit(rule, code);
        return;
    }
    int32_t end = limit();
    matched_ = false;
    for (int32_t p = pos(); p <= end && !matched_; ++p) {
        runtime::poll();
        int32_t n = match_literal(sub, p);
        if (n < 0) continue;
        matched_ = true;
        set_pos(code == command::to ? p : p + n);
    }
}

// Frames are applied when their sub-rule has matched or failed.
void Engine::apply() {
    int32_t f = top_frame();
    int32_t code = code_of(f);
    Cell* mark = frame(f, 1);
    int32_t start = int32_t(mark->w2);
    switch (code) {
    case command::iterate:
    case command::while_: {
        if (repeats(f)) {
            next_round(f);
            fire(ev_iterate);
            state_ = State::match_item;
            return;
        }
        if (!matched_) set_pos(start);
        Cell* range = frame(f, 0);
        int32_t attempts = int32_t(range->w3);
        int32_t done = matched_ ? attempts : attempts - 1;
        matched_ = done >= int32_t(range->w1);
        break;
    }
    case command::to:
    case command::thru:
        if (matched_) {
            if (code == command::to) set_pos(start);
        } else if (start < limit()) {
            mark->w2 = uint32_t(start + 1);
            set_pos(start + 1);
            rpos_ = int32_t(mark->w1);
            fire(ev_iterate);
            state_ = State::match_item;
            return;
        } else {
            set_pos(int32_t(frame(f, 0)->w1));
        }
        break;
    case command::copy:
    case command::set:
        if (matched_) capture_match(code, *frame(f, 0), start);
        break;
    case command::keep:
    case command::keep_pick:
        if (matched_) {
            close_gap();
            bool pick = code == command::keep_pick;
            int32_t sub = int32_t(mark->w1);
            Rooted<Cell> value;
            if (cell::type_of(item(sub)) == TYPE_PAREN && pos() == start) {
                value = paren_value_.get();
                collect_value(value.get(), pick && is_block_like(cell::type_of(value.get())));
            } else if (pos() - start == 1) {
                value = matched_item(start);
                collect_value(value.get(), false);
            } else if (pick) {
                for (int32_t p = start; p < pos(); ++p) {
                    value = matched_item(p);
                    collect_value(value.get(), false);
                }
            } else {
                Cell series = input_at(start);
                Cell part = integer_cell(std::max(0, pos() - start));
                dispatch::copy(&series, &value.get(), &part, false, nullptr);
                after_allocation();
                collect_value(value.get(), false);
            }
        }
        break;
    case command::remove:
        if (matched_ && pos() > start) remove_matched(start, pos() - start);
        break;
    case command::change:
    case command::change_only: {
        bool only = code == command::change_only;
        int32_t end = pos();
        set_pos(start);
        Rooted<Cell> value(none::value);
        if (matched_) {
            value = replacement(rpos_ + 1, *frame(f, 0));
            if (halted()) return;
        }
        ++rpos_;
        if (matched_) {
            int32_t part = std::max(0, end - start);
            int32_t put = change_in_gap(start, part, value.get(), only);
            if (put < 0) {
                close_gap();
                int32_t before = total(input_.get());
                Cell series = input_at(start);
                dispatch::lookup<Slot::change>(series)(&series, &value.get(), part, only, -1);
                reload();
                put = part + total(input_.get()) - before;
            }
            set_pos(start + put);
            shift_limit(start, put - part);
        }
        break;
    }
    case command::ahead: set_pos(start); break;
    case command::not_:
        matched_ = !matched_;
        set_pos(start);
        break;
    case command::collect:
        close_gap();
        finish_collect(f);
        break;
    case command::into:
        if (frame(f, 2)->w1) matched_ = matched_ && pos() >= in_total();
        break;
    default: break;
    }
    finish_command(f);
}

// Whether the repetition of frame f goes round again now that its
// sub-rule has matched or failed: it must have matched, be below its
// most, and have made progress (for `while`, a paren or a change counts).
inline bool Engine::repeats(int32_t f) {
    Cell* range = frame(f, 0);
    Cell* mark = frame(f, 1);
    int32_t max = int32_t(range->w2), attempts = int32_t(range->w3);
    bool progressed = pos() != int32_t(mark->w2) || in_total() < int32_t(mark->w3);
    if (code_of(f) == command::while_)
        progressed = progressed || in_total() != int32_t(mark->w3) || frame(f, 2)->w1 != activity_;
    return matched_ && (max < 0 || attempts < max) && progressed;
}

// Counts a new round of the repetition of frame f, from the position, and
// goes back to its sub-rule.
inline void Engine::next_round(int32_t f) {
    Cell* mark = frame(f, 1);
    mark->w2 = uint32_t(pos());
    mark->w3 = uint32_t(in_total());
    frame(f, 0)->w3 += 1; // attempts
    frame(f, 2)->w1 = activity_;
    rpos_ = int32_t(mark->w1);
}

// Gives the word of `copy` (the target) the input matched from start, of
// `set` the first value matched (none when nothing was).
void Engine::capture_match(int32_t code, Cell target, int32_t start) {
    close_gap();
    Rooted<Cell> value(none::value);
    if (code == command::copy) {
        Cell series = input_at(start);
        Cell part = integer_cell(std::max(0, pos() - start));
        dispatch::copy(&series, &value.get(), &part, false, nullptr);
        after_allocation();
    } else if (pos() > start) {
        value = matched_item(start);
    }
    set_word(target, value.get());
}

// Drops the command frame on top and carries on with its result.
void Engine::finish_command(int32_t f) {
    int32_t start = int32_t(frame(f, 1)->w2);
    bool entered = code_of(f) == command::into && frame(f, 2)->w1;
    drop_command(f);
    if (entered) set_pos(matched_ ? start + 1 : start);
    state_ = State::next;
}

// Removes a command frame and what it holds outside the rule stack: the
// inner input of `into`, the collect block, the case mode.
void Engine::drop_command(int32_t f) {
    Cell* entry = frame(f, 2);
    switch (code_of(f)) {
    case command::into:
        if (entry->w1) {
            istack_.drop(1);
            set_input(*istack_.at(istack_.length - 1));
        }
        break;
    case command::collect: stack::state.top = stack::at_index(entry->w3 - 1); break;
    case command::case_: case_code_ = int32_t(entry->w3); break;
    default: break;
    }
    rstack_.drop(3);
    fire(ev_pop);
}

// `break` (matched) and `reject` (failed): ends the innermost repetition,
// or without one the current rule block.
void Engine::end_loop(bool matched) {
    int32_t loop =
        innermost([](int32_t c) { return c == command::iterate || c == command::while_; });
    int32_t block_frame = top_frame();
    while (block_frame > 0 && is_command(block_frame)) block_frame -= 3;
    matched_ = true; // the input stays where the loop is left
    if (loop < 0) {
        unwind_to(block_frame);
        matched_ = matched;
        state_ = State::pop_block;
        return;
    }
    unwind_to(loop);
    matched_ = matched;
    if (!matched) set_pos(int32_t(frame(loop, 1)->w2));
    finish_command(loop);
}

// Pops every frame above frame f.
void Engine::unwind_to(int32_t f) {
    while (top_frame() > f) {
        if (is_command(top_frame()))
            drop_command(top_frame());
        else
            leave_block();
    }
}

void Engine::finish_collect(int32_t f) {
    Cell* entry = frame(f, 2);
    Rooted<Cell> collected(*stack::at_index(entry->w3 - 1));
    Cell target = *frame(f, 0);
    switch (CollectMode(entry->w1)) {
    case collect_plain:
        for (int32_t g = f - 3; g >= 0; g -= 3)
            if (is_command(g) && code_of(g) == command::collect) {
                if (matched_) {
                    block::append_value(*stack::at_index(frame(g, 2)->w3 - 1), collected.get());
                    after_allocation();
                }
                return;
            }
        result_ = collected.get();
        has_result_block_ = true;
        return;
    case collect_set:
        if (matched_) set_word(target, collected.get());
        return;
    case collect_into:
    case collect_after: {
        if (!matched_) return;
        Rooted<Cell> series;
        hooks.get_word(target, series.get());
        uint32_t type = cell::type_of(series.get());
        if (!is_series(type)) script_error(err::script::parse_into_bad);
        if (!is_block_like(type)) script_error(err::script::parse_into_type);
        Cell moved = series.get();
        int32_t before = total(moved);
        dispatch::insert(&series.get(), &collected.get(), -1, false, 1);
        reload(); // the target may be the input or a rule block
        if (CollectMode(entry->w1) == collect_after) {
            moved.w1 += uint32_t(total(moved) - before);
            set_word(target, moved);
        }
        return;
    }
    }
}

// Appends a kept value to the innermost collect block, or its items one
// by one.
void Engine::collect_value(const Cell& value, bool pick) {
    int32_t f = innermost([](int32_t c) { return c == command::collect; });
    if (f < 0) script_error(err::script::parse_keep);
    Cell& target = *stack::at_index(frame(f, 2)->w3 - 1);
    if (pick)
        block::append_cells(target, value);
    else
        block::append_value(target, value);
    after_allocation();
}

// The unit of input at p as a value: the cell, the character, the byte.
Cell Engine::matched_item(int32_t p) {
    Cell c{};
    switch (kind()) {
    case Kind::block_like: return *in_cell(p);
    case Kind::string_like: char_::make_at(c, in_unit(p)); return c;
    case Kind::binary: integer::make_at(c, int32_t(in_unit(p))); return c;
    }
    return none::value;
}

// The comparison that matches a literal rule value of the type with the
// value at the head of block input. A lit-word or lit-path matches a word
// or path of its name (with or without case); under case any other value
// must be strictly equal, else equal as PARSE compares ignoring case.
int32_t Engine::block_match_op(uint32_t type) const {
    if (case_code_ != case_sensitive) return 11;
    bool named = type == TYPE_LIT_WORD || type == TYPE_LIT_PATH;
    return named ? 10 : case_code_;
}

// Units a literal value matches at p, or -1. The forms that a loop over
// every unit of a long input meets most, an integer in block input and a
// text in text input, go to their match at once.
int32_t Engine::match_literal(const Cell& value, int32_t p) {
    uint32_t type = cell::type_of(value);
    if (kind() == Kind::block_like) {
        // Two integers match when their numbers are equal, in every case
        // mode: no comparison to dispatch.
        if (type == TYPE_INTEGER && p < limit()) {
            const Cell* at = in_cell(p);
            if (cell::type_of(*at) == TYPE_INTEGER) return at->w2 == value.w2 ? 1 : -1;
        }
    } else if (kind() == Kind::string_like && is_string_like(type) && !gapped(value)) {
        return match_units(value, p, type == TYPE_TAG);
    }
    return match_any_literal(value, p);
}

// Any other literal value (two integers in block input were matched
// before).
int32_t Engine::match_any_literal(const Cell& value, int32_t p) {
    // A value of the input's own series, or blocks compared deeply (which
    // may hold the input), read the series as it is: the gap is closed.
    if (gapped(value)) close_gap();
    int32_t end = limit();
    uint32_t type = cell::type_of(value);
    if (kind() == Kind::block_like) {
        if (p >= end) return -1;
        const Cell* at = in_cell(p);
        if (is_block_like(type) || is_block_like(cell::type_of(*at))) close_gap();
        Cell head = *in_cell(p);
        bool same = dispatch::compare(head, value, block_match_op(type));
        after_allocation();
        return same ? 1 : -1;
    }
    bool text = kind() == Kind::string_like;
    bool fold_case = folds_case();
    Units input = units_of(input_.get());
    if (type == TYPE_CHAR || (type == TYPE_INTEGER && !text))
        return p < end && same_unit(input[p], value.w2, fold_case) ? 1 : -1;
    if (type == TYPE_BITSET) return p < end && hooks.bitset_members(value).has(input[p]) ? 1 : -1;
    bool units = is_string_like(type) || type == TYPE_BINARY;
    if (!units || (type == TYPE_BINARY && text)) return -1;
    if (!text && type != TYPE_BINARY) return match_utf8(value, p);
    return match_units(value, p, type == TYPE_TAG && text);
}

// Units of input that the units of a text or binary literal match at p,
// the literal's gap closed, or -1; a tag's within its angle brackets.
int32_t Engine::match_units(const Cell& value, int32_t p, bool tag) {
    bool fold_case = folds_case();
    Units input = units_of(input_.get());
    int32_t end = limit();
    int32_t length = total(value);
    int32_t from = std::min(int32_t(value.w1), length), n = length - from;
    int32_t width = n + (tag ? 2 : 0);
    if (p + width > end) return -1;
    if (tag && (input[p] != '<' || input[p + width - 1] != '>')) return -1;
    int32_t at = p + (tag ? 1 : 0);
    Units literal = whole_units(value); // its gap, if any, was closed above
    for (int32_t i = 0; i < n; ++i)
        if (!same_unit(input[at + i], literal[from + i], fold_case)) return -1;
    return width;
}

// Bytes of binary input that a text literal matches at p (its UTF-8, a
// tag within its angle brackets), or -1.
int32_t Engine::match_utf8(const Cell& value, int32_t p) {
    std::vector<uint8_t> bytes;
    bool tag = cell::type_of(value) == TYPE_TAG;
    if (tag) bytes.push_back('<');
    binary::bytes_of(value, bytes, -1, false);
    after_allocation();
    if (tag) bytes.push_back('>');
    int32_t n = int32_t(bytes.size());
    if (p + n > limit()) return -1;
    close_gap(); // the bytes are compared as one run
    const uint8_t* at = buffer_of(input_.get())->head + p;
    return std::equal(bytes.begin(), bytes.end(), at) ? n : -1;
}

// Units a datatype! or typeset! matches at p, or -1.
int32_t Engine::match_type(const Cell& value, int32_t p) {
    auto has = [&](uint32_t type) {
        return cell::type_of(value) == TYPE_DATATYPE ? value.w1 == type
                                                     : hooks.typeset_has(value, type);
    };
    if (kind() == Kind::string_like) script_error(err::script::parse_unsupported);
    if (p >= limit()) return -1;
    if (kind() == Kind::block_like) return has(cell::type_of(*in_cell(p))) ? 1 : -1;
    // Binary input: one token scanned in scan mode (classified, not loaded).
    close_gap();
    lexer::Options options;
    options.one_value = true;
    options.not_scan = false;
    Cell out{};
    uint32_t consumed = 0;
    const uint8_t* bytes = buffer_of(input_.get())->head + p;
    int32_t type = lexer::scan(out, bytes, uint32_t(limit() - p), options, &consumed);
    after_allocation();
    return type > 0 && type != int32_t(TYPE_ERROR) && has(uint32_t(type)) ? int32_t(consumed) : -1;
}

} // namespace

void init() {
    uint32_t keyword_ids[keyword_count];
    for (int32_t k = 0; k < keyword_count; ++k)
        keyword_ids[k] = symbol::resolve(symbol::intern_nocase(keyword_names[k]));
    keyword_of_id.assign(*std::max_element(keyword_ids, keyword_ids + keyword_count) + 1,
                         int8_t(kw_other));
    for (int32_t k = 0; k < keyword_count; ++k) keyword_of_id[keyword_ids[k]] = int8_t(k);
    copy_alias_keywords(1);
    for (int32_t e = 0; e < event_count; ++e) event_ids[e] = symbol::intern(event_names[e]);
    // The marker comes first: a collection while the second series is
    // allocated must keep the first.
    collector::add_marker(mark_stacks);
    rule_stack = memory::alloc_cells(100);
    input_stack = memory::alloc_cells(8);
}

void release() {
    collector::remove_marker(mark_stacks);
    rule_stack = input_stack = 0;
}

Cell* process(const Cell& input, const Cell& rules, int32_t case_code, int32_t part,
              const Cell& callback) {
    Cell* entry_top = stack::state.top;
    Rooted<Cell> result;
    if (part == 0) { // nothing to match: only an empty input is consumed
        logic::make_at(result.get(), int32_t(input.w1) >= total(input));
    } else {
        Engine engine(input, rules, case_code, part, callback);
        if (!engine.run()) return nullptr;
        result = engine.result();
    }
    stack::state.top = entry_top;
    return stack::push(result.get());
}

} // namespace kiv::parse
