/*
 * Builds and describes function! and routine! values. A function cell keeps its context node in
 * w1, its spec's series in w2 and an extras block in w3 that holds the body and code numbers. push
 * makes a context from the spec unless one is given, points the context's self at the new value
 * and binds a deep copy of the body to it; validate_spec checks a spec's grammar first, and
 * collect_locals can add /local words for the words a body sets. Routines share the cell layout
 * but run a native body found by a 1-based index in a process-wide table; their make accepts only
 * a registered name while binding_open is set.
 */
#include "datatypes/function.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/unit.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/types.h"

namespace kiv {

namespace extras {} // namespace extras

namespace {

// Fills extras slots that hold nothing, and stands for the cell after a body's last one.
constexpr Cell unset_cell{cell::unset_header, 0, 0, 0};

// Two symbols match when they resolve to the same canonical symbol.
bool named(const Cell& c, uint32_t symbol) {
    return symbol::resolve(c.w2) == symbol::resolve(symbol);
}
bool is_refinement(const Cell& c, uint32_t symbol) {
    return cell::type_of(c) == TYPE_REFINEMENT && named(c, symbol);
}
uint32_t local_symbol() {
    return words::refinement<"local">().w2;
}
uint32_t extern_symbol() {
    return words::refinement<"extern">().w2;
}

bool is_list(uint32_t type) {
    return type == TYPE_BLOCK || type == TYPE_PAREN;
}

[[noreturn]] void script_error(uint32_t id, const Cell& arg) {
    Cell held = arg;
    runtime::fire_error(runtime::Category::script, id, &held);
}

// Cell i from the head of a block; re-read after every allocation.
Cell& cell_at(const Cell& block, int32_t i) {
    return block::rs_head(block)[i];
}
// A negative length is taken as 0, so loops over such a block run zero times.
int32_t length_of(const Cell& block) {
    return std::max(block::rs_length(block), 0);
}

// A copy of the block's cells from its head into `out` (head 0), nested
// blocks and parens copied too. A block met inside itself is shared, not
// copied again.
void copy_deep(const Cell& source, Cell& out) {
    // Kept rooted, since make_at and append_cells allocate.
    Rooted<Cell> from(source);
    block::make_at(out, length_of(source));
    // Keeps the source's own type, so a paren! copies to a paren!.
    cell::set_type(out, cell::type_of(source));
    block::append_cells(out, *from);
    // Marks the source series for the rest of this call, so cycles::find spots a nested reference
    // back to it and that cell keeps sharing the series.
    cycles::Guard guard(from->w2);
    for (int32_t i = 0; i < length_of(out); ++i) {
        Cell c = cell_at(out, i);
        if (!is_list(cell::type_of(c)) || cycles::find(c.w2)) continue;
        Rooted<Cell> copy;
        copy_deep(c, *copy);
        // The original header is put back, so the nested cell keeps its type and flags.
        copy->header = c.header;
        cell_at(out, i) = *copy;
    }
}

// A spec whose head is not at 0 is replaced by a copy from its head.
void rebase(Cell& spec) {
    block::clip_head(spec);
    // A spec already at index 0 is kept as it is, sharing its series.
    if (spec.w1 == 0) return;
    Rooted<Cell> from(spec);
    block::make_at(spec, length_of(*from));
    block::append_cells(spec, *from);
}

// Molds the series of a spec or body as a block from index 0.
int32_t mold_block(NodeId node, Cell* buffer, bool all, bool flat, const Cell* arg, int32_t part,
                   int32_t indent) {
    // Index 0, so a spec or body always molds in full.
    Cell block{TYPE_BLOCK, 0, node, 0};
    return block::mold(&block, buffer, false, all, flat, arg, part, indent);
}

// The extras block of a new function-like value.
NodeId new_extras(const Cell& body, uint32_t code, uint32_t code2) {
    Rooted<Cell> kept(body);
    Cell extras;
    block::make_at(extras, int32_t(extras::size));
    RootedNode node(extras.w2);
    auto number_or_unset = [](uint32_t n) { return n ? Cell{TYPE_INTEGER, 0, n, 0} : unset_cell; };
    const Cell cells[extras::size] = {*kept, unset_cell, number_or_unset(code), unset_cell,
                                      number_or_unset(code2)};
    for (const Cell& c : cells) block::append_value(extras, c);
    return node;
}

} // namespace

namespace function {

// Pushes the new function! and returns its context. The spec is rebased to index 0 and the body
// deep-copied, so later changes to the caller's blocks do not reach the function. A given ctx_in
// is reused and the body left unbound; otherwise a function context is made from the spec and the
// body bound to it. Without a body the extras hold none.
NodeId push(const Cell& spec_in, const Cell* body_in, NodeId ctx_in, uint32_t code, uint32_t code2,
            uint32_t flags) {
    Rooted<Cell> spec(spec_in);
    Rooted<Cell> body(body_in ? *body_in : none::value);
    rebase(*spec);
    if (body_in) {
        block::clip_head(*body);
        // The body is passed as a copy of the cell because *body is both the source and the
        // destination.
        copy_deep(Cell(*body), *body);
    }
    RootedNode extras(new_extras(*body, code, code2));
    RootedNode ctx(ctx_in ? ctx_in
                          : context::make_from_spec(*spec, true, false, context::Kind::function));
    Cell value{TYPE_FUNCTION | flags, ctx, spec->w2, extras};
    stack::push(value);
    // The context's self is set to the value as pushed, before the body is bound.
    context::self_of(ctx) = value;
    if (!ctx_in && body_in) context::bind_block(*body, ctx, false);
    return ctx;
}

// A function with the original's header and spec series but the given context and a new extras
// block whose body is body_in as given, neither copied nor bound; only the arguments slot of the
// original's extras is carried over.
void push_recreated(const Cell& original_in, const Cell& body_in, NodeId ctx_in) {
    Rooted<Cell> original(original_in);
    RootedNode ctx(ctx_in);
    RootedNode extras(new_extras(body_in, 0, 0));
    Cell value{original->header, ctx, original->w2, extras};
    *extras::at(value, extras::arguments) = *extras::at(*original, extras::arguments);
    stack::push(value);
    context::self_of(ctx) = value;
}

// Returns -1 when any attribute is not a word!, which validate_spec turns into bad-func-def; words
// other than trace and no-trace are accepted and ignored.
int32_t attribute_flags(const Cell& attributes) {
    int32_t flags = 0;
    for (int32_t i = 0; i < length_of(attributes); ++i) {
        const Cell& c = cell_at(attributes, i);
        if (cell::type_of(c) != TYPE_WORD) return -1;
        if (named(c, words::sym<"trace">())) flags |= int32_t(flag::trace);
        if (named(c, words::sym<"no-trace">())) flags |= int32_t(flag::no_trace);
    }
    return flags;
}

// Each entry must be a datatype!, a typeset! or a word whose value is one of those or another
// word; an unset word raises no-value, anything else invalid-type-spec.
void check_type_block(const Cell& types) {
    auto is_type = [](uint32_t t) { return t == TYPE_DATATYPE || t == TYPE_TYPESET; };
    for (int32_t i = 0; i < length_of(types); ++i) {
        Cell c = cell_at(types, i);
        uint32_t t = cell::type_of(c);
        if (is_type(t)) continue;
        if (t == TYPE_WORD) {
            const Cell* value = word::value_cell(c);
            uint32_t vt = cell::type_of(*value);
            if (vt == TYPE_UNSET) script_error(err::script::no_value, c);
            if (is_type(vt) || vt == TYPE_WORD) continue;
        }
        script_error(err::script::invalid_type_spec, c);
    }
}

void check_duplicates(const Cell& spec) {
    auto is_name = [](uint32_t t) {
        return t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD || t == TYPE_REFINEMENT;
    };
    int32_t n = length_of(spec);
    // The canonical symbols of the names, kept from call to call so that a
    // check allocates nothing: sorted, they show at once whether a name
    // comes twice, which is seldom the case.
    thread_local std::vector<uint32_t> symbols;
    symbols.clear();
    for (int32_t i = 0; i < n; ++i)
        if (is_name(cell::type_of(cell_at(spec, i))))
            symbols.push_back(symbol::resolve(cell_at(spec, i).w2));
    std::sort(symbols.begin(), symbols.end());
    if (std::adjacent_find(symbols.begin(), symbols.end()) == symbols.end()) return;
    // The first name met again is the duplicate reported.
    symbols.clear();
    for (int32_t i = 0; i < n; ++i) {
        const Cell& name = cell_at(spec, i);
        if (!is_name(cell::type_of(name))) continue;
        uint32_t symbol = symbol::resolve(name.w2);
        if (std::find(symbols.begin(), symbols.end(), symbol) != symbols.end())
            script_error(err::script::dup_vars, name);
        symbols.push_back(symbol);
    }
}

// Checks a spec's grammar and returns its attribute flags. For example [a [integer!] /b c return:
// [integer!] /local d] passes, while [a /local b 'c] fails because a lit-word follows /local; any
// break of the rules raises bad-func-def with the spec.
uint32_t validate_spec(const Cell& spec) {
    auto fail = [&spec]() { script_error(err::script::bad_func_def, spec); };
    int32_t n = length_of(spec);
    // 0 past the end, which the checks below read as "nothing follows".
    auto type_at = [&](int32_t i) { return i < n ? cell::type_of(cell_at(spec, i)) : 0u; };
    uint32_t flags = 0;
    int32_t i = 0;
    if (type_at(0) == TYPE_BLOCK) {
        int32_t f = attribute_flags(cell_at(spec, 0));
        if (f < 0) fail();
        flags = uint32_t(f);
        i = 1;
    }
    bool return_seen = false, local_seen = false;
    while (i < n) {
        Cell c = cell_at(spec, i);
        switch (cell::type_of(c)) {
        case TYPE_LIT_WORD:
        case TYPE_GET_WORD:
            if (local_seen) fail();
            [[fallthrough]];
        case TYPE_WORD:
            if (return_seen && !local_seen) fail();
            if (type_at(i + 1) == TYPE_BLOCK) {
                check_type_block(Cell(cell_at(spec, i + 1)));
                ++i;
            }
            break;
        case TYPE_SET_WORD: {
            if (return_seen || local_seen || !named(c, words::sym<"return">())) fail();
            if (type_at(i + 1) != TYPE_BLOCK) fail();
            uint32_t after = type_at(i + 2);
            // After return:'s type block only the end, a refinement or a string may come, so no
            // argument words can follow it.
            if (after != 0 && after != TYPE_REFINEMENT && after != TYPE_STRING) fail();
            return_seen = true;
            ++i;
            break;
        }
        case TYPE_REFINEMENT: {
            if (named(c, local_symbol()))
                local_seen = true;
            else if (local_seen || return_seen)
                fail();
            // A block may not follow a refinement: refinements take no type block.
            switch (type_at(i + 1)) {
            case 0:
            case TYPE_WORD:
            case TYPE_GET_WORD:
            case TYPE_LIT_WORD:
            case TYPE_REFINEMENT:
            case TYPE_SET_WORD:
            case TYPE_STRING: break;
            default: fail();
            }
            break;
        }
        case TYPE_STRING: break;
        default: fail();
        }
        ++i;
    }
    // Names are checked for repeats only once the grammar has passed.
    check_duplicates(spec);
    return flags;
}

namespace {

// The words that collect_locals gathers, and the canonical symbols of the
// names it must not gather (spec words, extern words, earlier locals): a
// set, so that a body of many set-words is collected in time linear in
// their count.
struct Collector {
    Cell* list;
    std::unordered_set<uint32_t>& ignore;

    void collect(const Cell& w) {
        // insert fails for a symbol already present, so each name is gathered once and never one
        // the spec already names.
        if (!ignore.insert(symbol::resolve(w.w2)).second) return;
        Cell as_word = w;
        // Gathered as a plain word!: a set-word a: becomes a.
        as_word.header = TYPE_WORD;
        block::append_value(*list, as_word);
    }
    void collect_if(const Cell& c, std::initializer_list<uint32_t> types) {
        if (std::find(types.begin(), types.end(), cell::type_of(c)) != types.end()) collect(c);
    }

    // Gathers set-words and the words after foreach, remove-each and repeat: each word of a block,
    // or a single word or set-word. Nested blocks and parens are walked; a series already being
    // walked is skipped, so a body that contains itself ends.
    void walk(const Cell& body) {
        if (cycles::find(body.w2)) return;
        cycles::Guard guard(body.w2);
        for (int32_t i = 0; i < length_of(body); ++i) {
            Cell c = cell_at(body, i);
            // Past the end next is unset, which no collect_if accepts.
            Cell next = i + 1 < length_of(body) ? cell_at(body, i + 1) : unset_cell;
            switch (cell::type_of(c)) {
            case TYPE_SET_WORD: collect(c); break;
            case TYPE_WORD:
                if (named(c, words::sym<"foreach">()) || named(c, words::sym<"remove-each">())) {
                    if (cell::type_of(next) == TYPE_BLOCK) {
                        for (int32_t k = 0; k < length_of(next); ++k)
                            collect_if(Cell(cell_at(next, k)),
                                       {TYPE_WORD, TYPE_GET_WORD, TYPE_LIT_WORD});
                    } else {
                        collect_if(next, {TYPE_WORD, TYPE_SET_WORD});
                    }
                } else if (named(c, words::sym<"repeat">())) {
                    collect_if(next, {TYPE_WORD, TYPE_SET_WORD});
                }
                break;
            case TYPE_BLOCK:
            case TYPE_PAREN: walk(c); break;
            default: break;
            }
        }
    }
};

// The index from the block's head, or -1 when there is none.
int32_t find_refinement(const Cell& block, int32_t from, uint32_t symbol) {
    for (int32_t i = from; i < length_of(block); ++i)
        if (is_refinement(cell_at(block, i), symbol)) return i;
    return -1;
}

} // namespace

// Appends to spec, after /local, the words the body sets that the spec does not name, and returns
// the list of them, pushed on the stack. With /extern the spec is cut there: spec [a /extern b
// /local c] and body [b: 1 d: 2] become [a /local c d], b left out as extern.
Cell* collect_locals(Cell& spec, const Cell& body_in) {
    Rooted<Cell> body(body_in);
    Cell* list = block::push_new(8);

    int32_t ext = find_refinement(spec, 0, extern_symbol());
    std::unordered_set<uint32_t> ignore;
    for (int32_t i = 0; i < length_of(spec); ++i) {
        const Cell& c = cell_at(spec, i);
        uint32_t type = cell::type_of(c);
        if (word::any_word(type)) ignore.insert(symbol::resolve(c.w2));
        switch (type) {
        case TYPE_WORD:
        case TYPE_BLOCK:
        case TYPE_STRING:
        case TYPE_SET_WORD:
        case TYPE_LIT_WORD:
        case TYPE_GET_WORD:
        case TYPE_REFINEMENT: break;
        default:
            // With /extern present only words, blocks and strings may appear in the spec; anything
            // else raises bad-func-extern.
            if (ext >= 0) script_error(err::script::bad_func_extern, c);
        }
    }
    if (ext >= 0) {
        int32_t j = ext + 1;
        while (j < length_of(spec) && cell::type_of(cell_at(spec, j)) == TYPE_WORD) ++j;
        if (j < length_of(spec) && is_refinement(cell_at(spec, j), local_symbol()))
            for (++j; j < length_of(spec) && cell::type_of(cell_at(spec, j)) == TYPE_WORD; ++j)
                block::append_value(*list, Cell(cell_at(spec, j)));
        // Cuts the spec at /extern, dropping it and every cell after it.
        block::truncate_at(spec, int32_t(spec.w1) + ext);
    }

    Collector{list, ignore}.walk(*body);

    if (length_of(*list) > 0) {
        if (find_refinement(spec, 0, local_symbol()) < 0)
            block::append_value(spec, words::refinement<"local">());
        Cell local = words::word<"local">();
        for (int32_t i = 0; i < length_of(*list); ++i) {
            Cell c = cell_at(*list, i);
            // A gathered word named local is not added.
            if (named(c, local.w2)) continue;
            block::append_value(spec, c);
        }
    }
    return list;
}

// Counts /local itself plus every word! after it to the end, past other refinements too: [a /local
// b c] gives 3. Without /local it answers -1 when strict, else 0.
int32_t count_locals(NodeId spec, int32_t start, bool strict) {
    Cell block{TYPE_BLOCK, 0, spec, 0};
    int32_t at = find_refinement(block, std::max(start, 0), local_symbol());
    if (at < 0) return strict ? -1 : 0;
    int32_t count = 1;
    for (int32_t i = at + 1; i < length_of(block); ++i)
        if (cell::type_of(cell_at(block, i)) == TYPE_WORD) ++count;
    return count;
}

// Fills the argument slots of a refinement not used: false for the refinement and none for each of
// its n - 1 arguments; an n of 0 still pushes the false.
void push_unused_refinement(int32_t n) {
    logic::push(false);
    for (int32_t i = 1; i < n; ++i) none::push();
}

// The spec must be a block whose first two cells are blocks, [spec body]; cells after them are
// ignored. The result is the pushed function! at the stack top.
Cell* make(Cell*, const Cell* spec, uint32_t) {
    auto is_block_at = [spec](int32_t i) { return cell::type_of(cell_at(*spec, i)) == TYPE_BLOCK; };
    if (cell::type_of(*spec) != TYPE_BLOCK || block::rs_length(*spec) < 2 || !is_block_at(0) ||
        !is_block_at(1))
        script_error(err::script::bad_func_def, *spec);
    Rooted<Cell> fspec(cell_at(*spec, 0));
    Rooted<Cell> body(cell_at(*spec, 1));
    uint32_t flags = validate_spec(*fspec);
    push(*fspec, &*body, 0, 0, 0, flags);
    return stack::get_top();
}

// Replaces *value with the field: spec as a block at index 0 sharing the spec series, body from
// the extras, words as a new block of the context's words bound to it. Any other field raises
// not-done.
Cell* reflect(Cell* value, uint32_t field) {
    if (symbol::resolve(field) == symbol::resolve(words::sym<"spec">())) {
        *value = Cell{TYPE_BLOCK, 0, value->w2, 0};
    } else if (symbol::resolve(field) == symbol::resolve(words::sym<"body">())) {
        *value = *extras::at(*value, extras::body);
    } else if (symbol::resolve(field) == symbol::resolve(words::sym<"words">())) {
        NodeId ctx = value->w1;
        uint32_t n = context::size_of(ctx);
        Rooted<Cell> list;
        block::make_at(*list, int32_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            Cell w = *context::word_at(ctx, i);
            // Binds the word to the function's context at slot i.
            w.w1 = ctx;
            w.w3 = i;
            block::append_value(*list, w);
        }
        *value = *list;
    } else {
        runtime::fire_error(runtime::Category::internal, err::internal::not_done);
    }
    return value;
}

int32_t form(const Cell*, Cell* buffer, const Cell*, int32_t part) {
    string::append_c_string(*buffer, "?function?");
    // The part budget less the 10 characters just appended.
    return part - 10;
}

// Molds as func followed by the spec and body blocks; a function whose body is not a block molds
// as func [spec] none.
int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool flat, const Cell* arg,
             int32_t part, int32_t indent) {
    string::append_c_string(*buffer, "func ");
    part = mold_block(value->w2, buffer, all, flat, arg, part - 5, indent);
    Cell body = *extras::at(*value, extras::body);
    if (cell::type_of(body) != TYPE_BLOCK) {
        string::append_c_string(*buffer, " none");
        return part - 5;
    }
    return mold_block(body.w2, buffer, all, flat, arg, part, indent);
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    // The same type and an operator that unit values answer.
    if (unit::compare(value1, value2, op) == -2) return -2;
    auto order = [](int32_t a, int32_t b) { return (a > b) - (a < b); };
    // Header bits 16-23 hold an op!'s wrapped type and are 0 in the others.
    auto wrapped = [](const Cell* v) { return int32_t((v->header >> 16) & 0xFF); };
    // Past unit::compare, the order is by wrapped type and then by context node, so two values
    // compare equal only when they share a context.
    if (int32_t r = order(wrapped(value1), wrapped(value2))) return r;
    return order(int32_t(value1->w1), int32_t(value2->w1));
}

void init() {
    // function! registers under context!.
    datatype::register_type(TYPE_FUNCTION, TYPE_CONTEXT, "function!",
                            {{Slot::make, make},
                             {Slot::reflect, reflect},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::compare, compare}});
}

} // namespace function

namespace routine {
namespace {

// Index i + 1 names bodies[i], so index 0 stays free to mean no body.
std::vector<Body> bodies;

struct Named {
    std::string name;
    uint32_t index;
};
// Searched in registration order; a name registered twice resolves to its first entry.
std::vector<Named> named;

} // namespace

// Routine make refuses every spec while this is false.
bool binding_open = false;

// The body also goes into bodies; the returned index is the one body_at and call use.
uint32_t register_named(std::string_view name, Body body) {
    named.push_back({std::string(name), register_body(body)});
    return named.back().index;
}

// 0 for a non-string or a name not registered.
uint32_t named_index(const Cell& name) {
    if (cell::type_of(name) != TYPE_STRING) return 0;
    for (const Named& entry : named)
        if (string::length(name) == entry.name.size() &&
            string::match_c_string(name, entry.name.c_str()))
            return entry.index;
    return 0;
}

uint32_t register_body(Body body) {
    bodies.push_back(body);
    return uint32_t(bodies.size());
}

Body body_at(uint32_t index) {
    // nullptr for 0 or an index past the table.
    return index >= 1 && index <= bodies.size() ? bodies[index - 1] : nullptr;
}

// The extras code slot must hold the integer! index of a registered body; unset (code 0) or an
// unknown index raises not-done.
void call(const Cell& routine, Cell* args) {
    const Cell& code = *extras::at(routine, extras::code);
    Body body = cell::type_of(code) == TYPE_INTEGER ? body_at(code.w2) : nullptr;
    if (!body) runtime::fire_error(runtime::Category::internal, err::internal::not_done);
    body(args);
}

// Unlike function push, the body is stored as given, not copied or bound, and a new context is
// always made from the spec; flag sets routine_flag. The arity goes into the pushed cell's header.
Cell* push(const Cell& spec_in, const Cell* body, uint32_t code, uint32_t code2, bool flag) {
    Rooted<Cell> spec(spec_in);
    rebase(*spec);
    RootedNode extras(new_extras(body ? *body : none::value, code, code2));
    NodeId ctx = context::make_from_spec(*spec, true, false, context::Kind::function);
    Cell value{TYPE_ROUTINE | (flag ? routine_flag : 0), ctx, spec->w2, extras};
    Cell* pushed = stack::push(value);
    store_arity(*pushed);
    return pushed;
}

uint32_t arity(const Cell& routine) {
    return (routine.header & arity_mask) >> arity_shift;
}

// Counts every word! in the spec, those after refinements and /local included: [a b /local c]
// gives 3.
void store_arity(Cell& routine) {
    Cell spec{TYPE_BLOCK, 0, routine.w2, 0};
    uint32_t count = 0;
    for (int32_t i = 0; i < length_of(spec); ++i)
        if (cell::type_of(cell_at(spec, i)) == TYPE_WORD) ++count;
    // The header has five bits for it.
    count = std::min(count, 31u);
    // Only the arity bits are replaced; the type and other flags stay.
    routine.header = (routine.header & ~arity_mask) | (count << arity_shift);
}

// Accepts only [spec-block "name"] with binding_open set and a registered name, else raises
// internal routines. The name string becomes the body, which mold then shows.
Cell* make(Cell*, const Cell* spec, uint32_t) {
    uint32_t index = 0;
    if (binding_open && cell::type_of(*spec) == TYPE_BLOCK && block::rs_length(*spec) == 2 &&
        cell::type_of(cell_at(*spec, 0)) == TYPE_BLOCK)
        index = named_index(cell_at(*spec, 1));
    if (!index) runtime::fire_error(runtime::Category::internal, err::internal::routines);
    Rooted<Cell> rspec(cell_at(*spec, 0));
    Rooted<Cell> name(cell_at(*spec, 1));
    function::validate_spec(*rspec);
    return push(*rspec, &*name, index, 0, false);
}

int32_t form(const Cell*, Cell* buffer, const Cell*, int32_t part) {
    string::append_c_string(*buffer, "?routine?");
    return part - 9;
}

// Molds as routine, its spec, then the body: a block as it is, otherwise a space and the body's
// own mold, such as its name string.
int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool flat, const Cell* arg,
             int32_t part, int32_t indent) {
    string::append_c_string(*buffer, "routine ");
    part = mold_block(value->w2, buffer, all, flat, arg, part - 8, indent);
    Cell body = *extras::at(*value, extras::body);
    if (cell::type_of(body) == TYPE_BLOCK)
        return block::mold(&body, buffer, false, all, flat, arg, part, indent);
    string::append_c_string(*buffer, " ");
    return dispatch::mold(body, *buffer, false, all, flat, arg, part - 1, indent);
}

void init() {
    // routine! registers under function!.
    datatype::register_type(TYPE_ROUTINE, TYPE_FUNCTION, "routine!",
                            {{Slot::make, make}, {Slot::form, form}, {Slot::mold, mold}});
}

} // namespace routine

} // namespace kiv
