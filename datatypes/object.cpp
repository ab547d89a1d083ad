/*
 * Implements the object! datatype: making, copying, comparing, printing and reflecting objects,
 * and reading or setting their fields by path. An object cell keeps its context node in w1, a
 * class id in w2 and, when it has change handlers, a two-cell handler record in w3; the context's
 * self slot holds a copy of that cell, so write_self follows every change to w2 or w3. make,
 * construct and duplicate build the context and assign the class id, and install_handlers looks up
 * on-change* and on-deep-change* to fill the record. set_values, put and eval_path store fields
 * and then call fire_on_change, which runs the handler through call_handler. init interns the
 * symbols every comparison here depends on, so it must run before any other routine.
 */
#include "datatypes/object.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object_rebind.h"
#include "datatypes/ownership.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "runtime/cell_handle.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/protected_call.h"
#include "runtime/roots.h"
#include "runtime/session.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/types.h"

namespace kiv::object {

// Evaluation callbacks set from outside: make runs hooks.eval on the bound spec block, and
// call_handler runs hooks.eval_function on the frame it built; each is skipped when null.
Hooks hooks;

namespace {

// Source of class ids; new_class_id pre-increments, so the first id handed out is first_run_class
// + 1.
uint32_t class_counter = first_run_class;
// Passes class_counter to session::keep during static initialization; the bool only exists so that
// the call can run there.
[[maybe_unused]] const bool kept_in_snapshot = session::keep(class_counter);

// Read-only fill values: the none given to missing or extra fields and to a handler's later
// locals, and the placeholder pushed before an object is built.
const Cell none_cell{TYPE_NONE, 0, 0, 0};
const Cell unset_cell{cell::unset_header, 0, 0, 0};

// The room for words of an object made from a spec block: one slot per
// set-word at the block's top level (at least one), so that the object
// neither grows while its words are collected nor keeps room it never
// fills.
uint32_t spec_slots(const Cell& spec) {
    int32_t length = block::rs_length(spec);
    const Cell* cells = block::rs_head(spec);
    uint32_t count = 0;
    // Only the block's own top level is scanned. For [a: b: 1 c: [d: 2]], a and b and c count,
    // giving 3; d, inside the nested block, does not count. An empty block still gives 1.
    for (int32_t i = 0; i < length; ++i) count += cell::type_of(cells[i]) == TYPE_SET_WORD;
    return std::max(count, 1u);
}

// The results of a get-path on a missing field, and the none of a missing
// field, handed out as cells the caller copies.
Cell unset_result{cell::unset_header, 0, 0, 0};
// find_word returns this pointer for a word the object lacks, so select answers none.
Cell none_result{TYPE_NONE, 0, 0, 0};
// eval_path copies the field it reads into this cell and returns its address, so the answer stays
// valid only until the next get.
Cell field_result{cell::unset_header, 0, 0, 0};

// Symbols the object routines compare against, interned by init.
struct Symbols {
    // Filled by init; every comparison is made against the resolved form of the symbol met.
    uint32_t on_change, on_deep_change, local;
    uint32_t changed, class_, words, values, body, owner, owned, events;
    uint32_t true_, yes, on, false_, no, off, none;
} syms;

// Runs symbol::resolve on a symbol so it can be compared with the syms entries.
uint32_t canonical(uint32_t symbol) {
    return symbol::resolve(symbol);
}

// Raises a script-category error and does not return; its optional arguments become the error's
// arguments.
[[noreturn]] void script_error(uint32_t id, const Cell* arg1 = nullptr,
                               const Cell* arg2 = nullptr) {
    runtime::fire_error(runtime::Category::script, id, arg1, arg2);
}

// Builds a datatype! cell for the value's type, which is used as the argument of the type errors
// below.
Cell datatype_of(const Cell& value) {
    Cell type;
    datatype::make_at(type, cell::type_of(value));
    return type;
}

// The handler record's two cells: index 0 for on-change*, index 1 for on-deep-change*.
Cell* handler_cells(NodeId record) {
    return memory::buffer_of(record)->head_cell();
}

// write_fields uses this test to leave the handler fields out of form and mold output unless all
// is set.
bool is_handler_symbol(uint32_t symbol) {
    uint32_t c = canonical(symbol);
    return c == syms.on_change || c == syms.on_deep_change;
}

// The count is stored in only 16 bits of a handler cell, so make_change_hooks and refresh_count
// mask it to 16 bits.
uint32_t count_locals(NodeId spec) {
    return uint32_t(function::count_locals(spec, 0, false));
}

// install_handlers accepts a routine! too, but fire_on_change raises an error for anything other
// than function!, and fire_on_deep_change silently skips it.
bool is_function(const Cell& value) {
    uint32_t type = cell::type_of(value);
    return type == TYPE_FUNCTION || type == TYPE_ROUTINE;
}

// The types whose values a deep copy of an object replaces by copies.
bool deep_copied(uint32_t type) {
    // copy_series replaces a value of any type listed here with a copy; any other value is copied
    // as the cell alone, and the copy shares that value's data.
    switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_STRING:
    case TYPE_FILE:
    case TYPE_URL:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH:
    case TYPE_TAG:
    case TYPE_EMAIL:
    case TYPE_REF: return true;
    default: return false;
    }
}

bool any_block(uint32_t type) {
    // The block-like types: their cells are values themselves, so a deep copy goes down into them.
    switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH: return true;
    default: return false;
    }
}

// Replaces the series of the value by a copy of its buffer; with deep, the
// series inside a block are copied too (a block met again inside itself
// stays shared).
void copy_series(Cell& value, bool deep) {
    // The copied buffer is made first, for every series type; after that, only block-like types
    // need the recursion below.
    NodeId copy = memory::copy_series(memory::buffer_of(value.w2));
    uint32_t type = cell::type_of(value);
    if (!any_block(type)) {
        value.w2 = copy;
        // A binary! keeps its w3, while every other non-block series has w3 reset to 0.
        if (type != TYPE_BINARY) value.w3 = 0; // no conversion cache yet
        return;
    }
    NodeId source = value.w2;
    value.w2 = copy;
    if (!deep) return;
    // Puts the source on the cycle stack, so a nested value that points back to it, or to any
    // enclosing block, is skipped at the check below and stays shared.
    cycles::Guard on_stack(source);
    RootedNode kept(copy);
    // The length is read again on each pass, and the copy is rooted so that nothing collects it
    // while the nested copies allocate.
    for (uint32_t i = 0; i < memory::buffer_of(copy)->length(); ++i) {
        CellHandle slot(copy, i); // copying allocates, which may move the buffer
        Cell c = *slot;
        // A value whose type is not deep-copied, or that points to a series already on the cycle
        // stack, is left as it is.
        if (!deep_copied(cell::type_of(c)) || cycles::find(c.w2)) continue;
        copy_series(c, true);
        *slot = c;
    }
}

// Copies or re-creates the values of a fresh copy of an object, which no
// code has run against yet (see context::fill): series of the deep-copy
// types (or of `types`) copied, functions re-created.
// `layout` is the object copied from when ctx has its word list, else 0.
void renew_values(NodeId ctx, bool deep, const Cell* types, NodeId layout) {
    // Writes go through context::fill and not store, so nothing is marked as set and no on-change*
    // runs while a fresh copy is filled.
    uint32_t n = context::size_of(ctx);
    // Copying and re-creating allocate, which may move the values: they
    // are found again after each.
    const Cell* values = context::slot_at(ctx, 0);
    for (uint32_t i = 0; i < n; ++i) {
        Cell value = values[i];
        uint32_t type = cell::type_of(value);
        // With types given, only values whose type is in the typeset and is a deep-copy type or
        // binary! are copied, and nested blocks are copied deep only when deep is set. Without
        // types, a shallow copy copies no series at all. Functions are re-created in either case.
        bool copied = types
                          ? typeset::has(*types, type) && (deep_copied(type) || type == TYPE_BINARY)
                          : deep && deep_copied(type);
        if (copied) {
            copy_series(value, deep);
            context::fill(ctx, i, value);
        } else if (type == TYPE_FUNCTION) {
            // Re-creates the function held in field i against the new context, with layout as the
            // object the copy was made from.
            rebind_function(ctx, i, layout);
        } else {
            continue;
        }
        // Fetched again because copying or rebinding may have moved the values; a field that was
        // skipped allocated nothing.
        values = context::slot_at(ctx, 0);
    }
}

// Returns a pointer into the context's values; allocation can move them, so callers copy the cell
// or fetch it again after allocating.
const Cell* field(NodeId ctx, uint32_t index) {
    return context::slot_at(ctx, index);
}

// Word cells of an object context are word! cells bound to it.
Cell bound_word(NodeId ctx, uint32_t index, uint32_t type) {
    // Starts from the context's own word cell and replaces the whole header with the given type,
    // which also drops that cell's flags, such as the set mark.
    Cell w = *context::word_at(ctx, index);
    w.header = type;
    w.w1 = ctx;
    w.w3 = index;
    return w;
}

void append_text(Cell& buffer, const char* text) {
    string::append_c_string(buffer, text);
}

// Writes four spaces for each level and takes them from the remaining budget. For example, part
// 100 with levels 2 writes 8 spaces and returns 92.
int32_t append_indent(Cell& buffer, int32_t part, int32_t levels) {
    for (int32_t i = 0; i < levels; ++i) append_text(buffer, "    ");
    return part - 4 * levels;
}

// Runs a handler: a function frame for the handler's word, the arguments
// already in `args`, then its local slots (false, then nones). An exit
// out of the handler goes on to its target.
void call_handler(NodeId ctx, uint32_t index, const Cell& function, const Cell* args,
                  uint32_t count, uint32_t locals) {
    // The handler's frame is named by its field word, bound to the object.
    Cell name = bound_word(ctx, index, TYPE_WORD);
    // stops::nothing lets no exit stop here; the second function runs when the call unwinds.
    runtime::protected_call(
        runtime::stops::nothing,
        [&] {
            stack::mark_func_ctx(name, function.w1);
            for (uint32_t i = 0; i < count; ++i) stack::push(args[i]);
            // The local slots follow the arguments: the first is false and the rest none. With
            // locals 3 it pushes false, none, none; with locals 0 it pushes nothing.
            if (locals >= 1) {
                logic::push(false);
                for (uint32_t i = 1; i < locals; ++i) stack::push(none_cell);
            }
            if (hooks.eval_function) hooks.eval_function(function);
        },
        // Unwinding puts the handler's context values back.
        [] { stack::unwind_func(); });
}

// Refreshes the local count of handler cell `which` when the function now
// in the field has another spec; answers the count.
uint32_t refresh_count(NodeId record, uint32_t which, const Cell& function) {
    // Layout of a handler cell: w2 holds the field index in its high 16 bits and the local count
    // in its low 16, and w3 holds the spec node the count was taken from.
    Cell& h = handler_cells(record)[which];
    // The cached count is recounted only when the field now holds a function with a different spec
    // node. For example, w2 0x00030002 (field 3, 2 locals) becomes 0x00030004 after a handler with
    // 4 locals is assigned.
    if (h.w3 != function.w2) {
        h.w2 = (h.w2 & 0xFFFF0000u) | (count_locals(function.w2) & 0xFFFFu);
        h.w3 = function.w2;
    }
    return h.w2 & 0xFFFFu;
}

// The spec must be a block! or object!, anything else being a syntax error. The result is pushed
// on the stack and returned there, and the third parameter is ignored.
Cell* make(Cell* proto, const Cell* spec, uint32_t) {
    uint32_t spec_type = cell::type_of(*spec);
    // Reports any spec that is not a block or an object as malconstruct, with the spec as its
    // argument.
    if (spec_type != TYPE_BLOCK && spec_type != TYPE_OBJECT)
        runtime::fire_error(runtime::Category::syntax, err::syntax::malconstruct, spec);
    Rooted<Cell> source(*spec);
    bool from_object = cell::type_of(*proto) == TYPE_OBJECT;
    // A prototype object passes on its class id, which the new object keeps when it gains no
    // words.
    uint32_t proto_class = from_object ? proto->w2 : 0;
    Cell* result = stack::push(unset_cell);
    if (from_object)
        duplicate(*proto, *result, true, nullptr, false);
    else
        make_at(*result,
                spec_type == TYPE_BLOCK ? spec_slots(*source) : context::size_of(source->w1));
    NodeId ctx = result->w1;
    uint32_t before = context::size_of(ctx);
    bool grew;
    // An object spec brings its words and values in unevaluated, and then its series are copied
    // deep and its functions re-created for the new context.
    if (spec_type == TYPE_OBJECT) {
        NodeId from = source->w1;
        for (uint32_t i = 0; i < context::size_of(from); ++i) {
            Cell word = *context::word_at(from, i);
            Cell value = *field(from, i);
            context::put_value(ctx, word, value);
        }
        grew = context::size_of(ctx) != before;
        renew_values(ctx, true, nullptr, 0);
    } else {
        // The block path: first collect the spec's set-words as new words, then rebind every
        // block-like value taken from the prototype to the new context, then bind the spec itself
        // and evaluate it.
        grew = context::collect_set_words(ctx, *source);
        // Blocks copied from the prototype belong to the new object.
        uint32_t n = context::size_of(ctx);
        // Binding may allocate, which may move the values: they are found
        // again after each block bound.
        const Cell* values = field(ctx, 0);
        for (uint32_t i = 0; i < n; ++i) {
            Cell value = values[i];
            uint32_t type = cell::type_of(value);
            if (type == TYPE_BLOCK || type == TYPE_PAREN || type == TYPE_HASH ||
                (type >= TYPE_PATH && type <= TYPE_GET_PATH)) {
                context::bind_block(value, ctx, true);
                values = field(ctx, 0);
            }
        }
        context::bind_block(*source, ctx, true);
        if (hooks.eval) hooks.eval(*source);
        // Clears the set marks left by collecting and evaluating, so that reflecting changed on a
        // new object starts empty.
        context::clear_marks(ctx);
        // An object made without a prototype object always gets a new class id, even when it
        // gained no words.
        grew = grew || !from_object;
    }
    // Objects whose words can differ get different ids. For example, make proto [x: 1], where
    // proto already has x, keeps proto's id, while [y: 1] gives a new one.
    result->w2 = grew ? new_class_id() : proto_class;
    write_self(*result);
    install_handlers(*result);
    return result;
}

// Only word-type fields are handled; any other field type returns value untouched. An unknown word
// also returns value and changes nothing.
Cell* modify(Cell* object, Cell* field, Cell* value, bool) {
    uint32_t type = cell::type_of(*field);
    if (type < TYPE_WORD || type > TYPE_GET_WORD) return value;
    uint32_t name = canonical(field->w2);
    NodeId ctx = object->w1;
    if (name == syms.changed) {
        // changed accepts only none, which clears the set mark on every word and makes the context
        // use its own word table first.
        if (cell::type_of(*value) != TYPE_NONE) script_error(err::script::invalid_arg, value);
        for (uint32_t i = 0; i < context::size_of(ctx); ++i)
            context::own_word_at(ctx, i)->header &= ~context::flag::set_mark;
    } else if (name == syms.owner) {
        // The value given is ignored: owner makes the object the owner of its own series.
        ownership::set(*object, *object, none_cell);
    } else if (name == syms.owned) {
        ownership::modify_owned(*object, *value);
    }
    return value;
}

// Writes its answer over *value and returns it; any other field is an internal not_done error.
Cell* reflect(Cell* value, uint32_t field_symbol) {
    NodeId ctx = value->w1;
    uint32_t n = context::size_of(ctx);
    uint32_t name = canonical(field_symbol);
    Cell result;
    // class answers the w2 class id as an integer.
    if (name == syms.class_) return integer::make_at(*value, int32_t(value->w2));
    // events? answers whether the object has a handler record.
    if (name == syms.events) return logic::make_at(*value, value->w3 != 0);
    if (name == syms.owner)
        return logic::make_at(*value, context::cell_of(ctx).header & context::flag::owned);
    // words lists all words, values all values, and changed only the words whose set mark is on,
    // marks that set_values puts there.
    if (name == syms.words || name == syms.values || name == syms.changed) {
        Rooted<Cell> out;
        block::make_at(*out, int32_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            if (name == syms.values) {
                Cell v = *field(ctx, i);
                block::append_value(*out, v);
            } else if (name == syms.words ||
                       (context::word_at(ctx, i)->header & context::flag::set_mark)) {
                block::append_value(*out, bound_word(ctx, i, TYPE_WORD));
            }
        }
        result = *out;
    } else if (name == syms.body) {
        Rooted<Cell> out;
        block::make_at(*out, int32_t(2 * n));
        for (uint32_t i = 0; i < n; ++i) {
            // body interleaves a set-word for each field, each on a new line, with the field's
            // value.
            Cell word = bound_word(ctx, i, TYPE_SET_WORD);
            word.header |= cell::new_line_flag;
            block::append_value(*out, word);
            Cell v = *field(ctx, i);
            // Word and path values come out as lit-words and lit-paths, so that evaluating the
            // body gives back the words and paths themselves.
            if (cell::type_of(v) == TYPE_WORD) cell::set_type(v, TYPE_LIT_WORD);
            if (cell::type_of(v) == TYPE_PATH) cell::set_type(v, TYPE_LIT_PATH);
            block::append_value(*out, v);
        }
        result = *out;
    } else {
        runtime::fire_error(runtime::Category::internal, err::internal::not_done);
    }
    *value = result;
    return value;
}

int32_t form(const Cell* value, Cell* buffer, const Cell* arg, int32_t part) {
    // form has no make object! wrapper and no brackets, and puts each field on a line of its own
    // without indenting.
    return write_fields(*value, *buffer, false, false, false, arg, part, 0, false);
}

int32_t mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg,
             int32_t part, int32_t indent) {
    return write_fields(*value, *buffer, only, all, flat, arg, part, indent, true);
}

Cell* copy(Cell* value, Cell* out, const Cell* part, bool deep, const Cell* types) {
    // copy takes no /part; the error names the refinement together with the value given for it.
    if (part) {
        Cell refinement = word::unresolved("part", TYPE_REFINEMENT, 0);
        script_error(err::script::invalid_refine_arg, &refinement, part);
    }
    // A copy gets handler records of its own, built from its own fields by duplicate.
    return duplicate(*value, *out, deep, types, true);
}

Cell* put(Cell* object, Cell* key, Cell* value, bool) {
    // Any key type other than word! is an error naming the key's type.
    if (cell::type_of(*key) != TYPE_WORD) {
        Cell type = datatype_of(*key);
        script_error(err::script::invalid_key_type, &type);
    }
    Cell path = *key;
    Cell parent = *object;
    // Goes through eval_path as a set on a last element, so a missing word is an invalid_path
    // error and on-change* runs on success.
    eval_path(&parent, key, value, &path, nullptr, nullptr, 0, false, false, true, false);
    *object = *value;
    return object;
}

Cell* select(Cell* object, const Cell* key, const Cell*, bool, bool, bool, bool, const Cell*,
             const Cell*, bool, bool) {
    uint32_t type = cell::type_of(*key);
    // Refinement and issue keys are refused even though they count as words.
    if (!word::any_word(type) || type == TYPE_REFINEMENT || type == TYPE_ISSUE) {
        Cell datatype = datatype_of(*key);
        script_error(err::script::invalid_type, &datatype);
    }
    *object = *find_word(*object, *key);
    return object;
}

// Compares two field values: by value when the types agree (or are both
// words, or both numbers), else by type id.
int32_t compare_values(const Cell& a, const Cell& b, int32_t op) {
    uint32_t ta = cell::type_of(a), tb = cell::type_of(b);
    auto number = [](uint32_t t) {
        return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT;
    };
    // For example, 1 against 1.0 goes to the value comparison, while a string against an integer
    // is ordered by type id alone, so neither value is inspected.
    if (ta == tb || (word::any_word(ta) && word::any_word(tb)) || (number(ta) && number(tb)))
        return dispatch::compare_value(a, b, op);
    return (ta > tb) - (ta < tb);
}

} // namespace

Cell* make_at(Cell& c, uint32_t slots) {
    // A fresh object has class id 0 and no handlers; callers that need an id set w2 and call
    // write_self again.
    NodeId ctx = context::new_(slots, false, true, 0, context::Kind::object);
    c = Cell{TYPE_OBJECT, ctx, 0, 0};
    write_self(c);
    return &c;
}

Cell* push(NodeId ctx, uint32_t class_id, NodeId handlers) {
    Cell* c = stack::push(Cell{TYPE_OBJECT, ctx, class_id, handlers});
    write_self(*c);
    return c;
}

// Pre-increments, so no two calls return the same id.
uint32_t new_class_id() {
    return ++class_counter;
}

void write_self(const Cell& object) {
    // Every change to the object cell's w2 or w3 must be followed by this call, or code reading
    // the self slot sees the stale value.
    context::self_of(object.w1) = object;
}

NodeId make_change_hooks(int32_t change_index, uint32_t change_count, NodeId change_spec,
                         int32_t deep_index, uint32_t deep_count, NodeId deep_spec) {
    // Reserves two cells and sets tail so that the record has length 2.
    NodeId record = memory::alloc_cells(2);
    Buffer* b = memory::buffer_of(record);
    b->tail = b->head + 2 * sizeof(Cell);
    auto entry = [](int32_t index, uint32_t count, NodeId spec) {
        // A negative index means no handler; otherwise only the low 16 bits are kept. For example,
        // index 5 with count 2 gives w2 0x00050002.
        uint32_t i = index < 0 ? no_handler : uint32_t(index) & 0xFFFFu;
        return Cell{TYPE_PAIR, 0, (i << 16) | (count & 0xFFFFu), spec};
    };
    b->head_cell()[0] = entry(change_index, change_count, change_spec);
    b->head_cell()[1] = entry(deep_index, deep_count, deep_spec);
    return record;
}

void install_handlers(Cell& object) {
    NodeId ctx = object.w1;
    int32_t index[2];
    uint32_t count[2] = {0, 0};
    NodeId spec[2] = {0, 0};
    const uint32_t names[2] = {syms.on_change, syms.on_deep_change};
    for (int k = 0; k < 2; ++k) {
        // Each handler name is looked up in the object's own words.
        index[k] = context::find_word(ctx, names[k], true);
        if (index[k] < 0) continue;
        const Cell& handler = *field(ctx, uint32_t(index[k]));
        // A handler field that holds anything other than a function or routine stops the install
        // with bad_field_set, naming the field and its type.
        if (!is_function(handler)) {
            Cell name = bound_word(ctx, uint32_t(index[k]), TYPE_WORD);
            Cell type = datatype_of(handler);
            script_error(err::script::bad_field_set, &name, &type);
        }
        spec[k] = handler.w2;
        count[k] = count_locals(spec[k]);
    }
    // With neither handler present, w3 is left as it was.
    if (index[0] < 0 && index[1] < 0) return;
    object.w3 = make_change_hooks(index[0], count[0], spec[0], index[1], count[1], spec[1]);
    write_self(object);
    // Changes inside the object's series reach on-deep-change* once it
    // owns them.
    if (index[1] >= 0) ownership::set(object, object, none_cell);
}

const Cell* find_word(const Cell& object, const Cell& word) {
    int32_t index = find_index(object, word);
    // A missing word gives the shared none_result and never an error.
    if (index < 0) return &none_result;
    return field(object.w1, uint32_t(index));
}

int32_t find_index(const Cell& object, const Cell& word) {
    return context::find_word(object.w1, word.w2, true);
}

uint32_t words_count(const Cell& object) {
    return context::size_of(object.w1);
}

bool field_is_object(NodeId ctx, uint32_t index, uint32_t class_id) {
    const Cell& value = *field(ctx, index);
    // A field qualifies only when it holds an object of exactly that class.
    return (value.header & cell::type_mask) == TYPE_OBJECT && value.w2 == class_id;
}

bool word_is_object(const Cell& word, NodeId ctx, uint32_t class_id) {
    // Takes word.w3 as the field index, so the word must already be bound to ctx.
    return field_is_object(ctx, word.w3, class_id);
}

// Points at the first value; this holds only until the next allocation.
const Cell* get_values(const Cell& object) {
    return field(object.w1, 0);
}

void store_value(const Cell& object, uint32_t index, const Cell& value) {
    // Stores through context::store; no on-change* runs here.
    context::store(object.w1, index, value);
}

Cell* duplicate(const Cell& source, Cell& target, bool deep, const Cell* types,
                bool fresh_handlers) {
    // The source is rooted and read again after the clone, because cloning allocates.
    Rooted<Cell> from(source);
    Cell copy = source;
    NodeId ctx = context::clone_for_object(copy, context::Kind::object);
    RootedNode kept(ctx);
    context::append_values(ctx, from->w1);
    // With fresh_handlers the record is cleared and rebuilt below from the copy's own fields;
    // without it the copy shares the source's record.
    copy.w3 = fresh_handlers ? 0 : from->w3;
    target = copy;
    write_self(target);
    if (deep) {
        // A deep copy first lets cycles::refuse_cycle reject the source, then keeps the source on
        // the cycle stack while its values are copied.
        cycles::refuse_cycle(from->w1);
        cycles::Guard on_stack(from->w1);
        renew_values(ctx, deep, types, from->w1);
    } else {
        renew_values(ctx, false, types, from->w1);
    }
    if (fresh_handlers) {
        // Read back from the self slot, which holds the latest copy of the object cell, since
        // install_handlers may rewrite w3.
        Rooted<Cell> object(context::self_of(ctx));
        install_handlers(*object);
        target = *object;
    }
    return &target;
}

// With only, value itself goes into every field. Without only, an object source is matched by word
// name and a block source by position.
void set_values(const Cell& object, const Cell& value, bool any, bool only, bool some) {
    Rooted<Cell> target(object);
    Rooted<Cell> source(value);
    NodeId ctx = object.w1;
    uint32_t n = context::size_of(ctx);
    uint32_t type = cell::type_of(value);
    bool from_object = type == TYPE_OBJECT && !only;
    bool from_block = type == TYPE_BLOCK && !only;
    // The value for target field i, and its position in the source (for
    // an object source, -1 when the source lacks the field).
    auto source_value = [&](uint32_t i, int32_t& position) -> Cell {
        position = int32_t(i);
        if (from_object) {
            position = context::find_word(source->w1, context::word_at(ctx, i)->w2, true);
            // A source object without the word gives position -1, and that field is skipped.
            return position < 0 ? none_cell : *field(source->w1, uint32_t(position));
        }
        if (from_block)
            return int32_t(i) < block::rs_length(*source) ? block::rs_head(*source)[i] : none_cell;
        return *source;
    };
    // Without some or any, every source value is checked before anything is stored, so an unset
    // value raises need_value and leaves the object unchanged.
    if ((from_object || from_block) && !some && !any) {
        for (uint32_t i = 0; i < n; ++i) {
            int32_t position;
            if (cell::type_of(source_value(i, position)) != TYPE_UNSET) continue;
            Cell name = bound_word(ctx, i, TYPE_WORD);
            script_error(err::script::need_value, &name);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        int32_t position;
        Cell v = source_value(i, position);
        // With some, a none in the source leaves the field as it was.
        if (position < 0 || (some && cell::type_of(v) == TYPE_NONE)) continue;
        // Marked first: a shared word table is copied, which allocates.
        context::own_word_at(ctx, i)->header |= context::flag::set_mark;
        // The old value is taken before the store so that on-change* receives both the old and the
        // new value.
        Cell old = *field(ctx, i);
        context::store(ctx, i, v);
        NodeId record = target->w3;
        if (!record) continue;
        uint32_t handler0 = handler_cells(record)[0].w2 >> 16;
        uint32_t handler1 = handler_cells(record)[1].w2 >> 16;
        // No on-change* runs when the position equals the index stored for either handler.
        if (uint32_t(position) == handler0 || uint32_t(position) == handler1) continue;
        Rooted<Cell> name(bound_word(ctx, i, TYPE_WORD));
        Rooted<Cell> kept_old(old);
        Rooted<Cell> kept_new(v);
        fire_on_change(*target, *name, *kept_old, *kept_new);
    }
}

// Builds an object without evaluating anything: each value is taken literally from the spec.
Cell* construct(const Cell& spec, const Cell* prototype, bool only) {
    Rooted<Cell> source(spec);
    Cell* result = stack::push(unset_cell);
    if (prototype && cell::type_of(*prototype) == TYPE_OBJECT) {
        // A prototype object is copied deep with handler records of its own; otherwise a new
        // object is made with a new class id.
        duplicate(*prototype, *result, true, nullptr, true);
    } else {
        make_at(*result, spec_slots(*source));
        result->w2 = new_class_id();
        write_self(*result);
    }
    NodeId ctx = result->w1;
    int32_t length = block::rs_length(*source);
    for (int32_t i = 0; i < length;) {
        if (cell::type_of(block::rs_head(*source)[i]) != TYPE_SET_WORD) {
            ++i;
            continue;
        }
        int32_t run = i;
        while (i < length && cell::type_of(block::rs_head(*source)[i]) == TYPE_SET_WORD) ++i;
        Cell value = i < length ? block::rs_head(*source)[i] : none_cell;
        // Unless only is set, the words true, yes and on become true, false, no and off become
        // false, and none becomes none.
        if (!only && cell::type_of(value) == TYPE_WORD) {
            uint32_t name = canonical(value.w2);
            if (name == syms.true_ || name == syms.yes || name == syms.on)
                logic::make_at(value, true);
            else if (name == syms.false_ || name == syms.no || name == syms.off)
                logic::make_at(value, false);
            else if (name == syms.none)
                value = none_cell;
        }
        cell::clear_bit_30(value);
        for (; run < i; ++run) {
            Cell word = block::rs_head(*source)[run];
            context::put_value(ctx, word, value);
        }
    }
    return result;
}

void fire_on_change(const Cell& object, const Cell& word, const Cell& old_value,
                    const Cell& new_value) {
    NodeId record = object.w3;
    // Does nothing when the object has no handler record or no on-change* field.
    if (!record) return;
    uint32_t index = handler_cells(record)[0].w2 >> 16;
    if (index == no_handler) return;
    NodeId ctx = object.w1;
    Cell function = *field(ctx, index);
    // The field must still hold a function! when the change happens, or invalid_obj_evt is raised
    // with that value.
    if (cell::type_of(function) != TYPE_FUNCTION)
        script_error(err::script::invalid_obj_evt, &function);
    uint32_t locals = refresh_count(record, 0, function);
    Cell args[3] = {word, old_value, new_value};
    // Rebinds the word when it is bound to another context, so the handler always receives a word
    // of this object.
    if (args[0].w1 != ctx) word::bind_to(ctx, args[0]);
    call_handler(ctx, index, function, args, 3, locals);
}

void fire_on_deep_change(const Cell& owner, const Cell& word, const Cell& target,
                         const Cell& action, const Cell* new_value, int32_t index, int32_t part) {
    NodeId record = owner.w3;
    // Unlike on-change*, an owner without a handler record is an error, while an on-deep-change*
    // field that no longer holds a function is silently skipped.
    if (!record) script_error(err::script::invalid_obj_evt, &owner);
    uint32_t slot = handler_cells(record)[1].w2 >> 16;
    if (slot == no_handler) return;
    NodeId ctx = owner.w1;
    Cell function = *field(ctx, slot);
    if (cell::type_of(function) != TYPE_FUNCTION) return;
    uint32_t locals = refresh_count(record, 1, function);
    // The seven arguments, in order: owner, word, target, action, the new value (none when
    // absent), and index and part as integers.
    Cell args[7] = {owner,
                    word,
                    target,
                    action,
                    new_value ? *new_value : none_cell,
                    Cell{TYPE_INTEGER, 0, uint32_t(index), 0},
                    Cell{TYPE_INTEGER, 0, uint32_t(part), 0}};
    call_handler(ctx, slot, function, args, 7, locals);
}

int32_t write_fields(const Cell& object, Cell& buffer, bool only, bool all, bool flat,
                     const Cell* arg, int32_t part, int32_t indent, bool mold) {
    NodeId ctx = object.w1;
    // An object already being written prints the marker from cycles::detect and nothing else.
    if (const char* marker = cycles::detect(object, part, mold)) {
        append_text(buffer, marker);
        return part;
    }
    cycles::Guard on_stack(ctx);
    // Only mold without only gets the make wrapper and brackets, and flat drops both the newlines
    // and the indenting.
    bool wrapped = mold && !only;
    bool indented = wrapped && !flat;
    if (wrapped) {
        const char* opening = cell::type_of(object) == TYPE_ERROR  ? "make error! ["
                              : cell::type_of(object) == TYPE_PORT ? "make port! ["
                                                                   : "make object! [";
        append_text(buffer, opening);
        // part is the remaining character budget. For example, part 30 drops to 16 after "make
        // object! [" and to 15 after its newline.
        part -= int32_t(std::strlen(opening));
        if (!flat) {
            append_text(buffer, "\n");
            --part;
        }
    }
    bool first = true;
    for (uint32_t i = 0; i < context::size_of(ctx); ++i) {
        Cell word = *context::word_at(ctx, i);
        // Handler fields are printed only when all is set.
        if (!all && is_handler_symbol(word.w2)) continue;
        // A limit that is used up stops the output after a whole field, never inside one.
        if (arg && part < 1) return part;
        if (!first) {
            append_text(buffer, flat ? " " : "\n");
            --part;
        }
        first = false;
        if (indented) part = append_indent(buffer, part, indent + 1);
        // A copy: appending may collect and move the symbol's name.
        std::string name = symbol::c_name(word.w2);
        append_text(buffer, name.c_str());
        append_text(buffer, ": ");
        part -= int32_t(name.size()) + 2;
        Cell value = *field(ctx, i);
        uint32_t type = cell::type_of(value);
        // A value of type 0 is printed as unset.
        if (type == 0) value = unset_cell;
        // A word value gets a leading quote, so the molded text yields the word back rather than
        // its value.
        if (type == TYPE_WORD) {
            append_text(buffer, "'");
            --part;
        }
        part = dispatch::mold(value, buffer, false, all, flat, arg, part, indent + 1);
    }
    // Molding an object with fields at indent 0 gives "make object! [", a newline, "    a: 1", a
    // newline and "]".
    if (indented && !first) {
        append_text(buffer, "\n");
        --part;
    }
    if (mold) {
        // With mold and not flat the closing indent is written even when only leaves out the
        // bracket.
        if (!flat) part = append_indent(buffer, part, indent);
        if (!only) {
            append_text(buffer, "]");
            --part;
        }
    }
    return part;
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    // Answers -2 when the other value is not an object.
    if (cell::type_of(*value2) != TYPE_OBJECT) return -2;
    NodeId a = value1->w1, b = value2->w1;
    // The same context is always equal; for op 9, two different contexts answer -1 without their
    // fields being looked at.
    if (a == b) return 0;
    if (op == 9) return -1;
    // An object already on the cycle stack is equal only to another object that is also on it.
    if (cycles::find(a)) return cycles::find(b) ? 0 : -1;
    uint32_t na = context::size_of(a), nb = context::size_of(b);
    // More words makes the greater object; after that fields are compared in order, first by
    // resolved word symbol and then by value, and the first difference decides.
    if (na != nb) return na > nb ? 1 : -1;
    cycles::Guard on_a(a);
    cycles::Guard on_b(b);
    for (uint32_t i = 0; i < na; ++i) {
        uint32_t sa = canonical(context::word_at(a, i)->w2);
        uint32_t sb = canonical(context::word_at(b, i)->w2);
        if (sa != sb) return sa < sb ? -1 : 1;
        Cell va = *field(a, i), vb = *field(b, i);
        int32_t result = compare_values(va, vb, op);
        if (result) return result;
    }
    return 0;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool,
                bool get, bool last, bool) {
    // Refinements and issues cannot select a field.
    if (!word::any_word(cell::type_of(*element)) || cell::type_of(*element) == TYPE_REFINEMENT ||
        cell::type_of(*element) == TYPE_ISSUE)
        script_error(err::script::invalid_path, path, element);
    NodeId ctx = parent->w1;
    // A word already bound to this context with an index in range is used directly; any other word
    // is bound here, giving -1 when the object lacks it.
    int32_t index = element->w1 == ctx && element->w3 < context::size_of(ctx)
                        ? int32_t(element->w3)
                        : word::bind_to(ctx, *element);
    auto missing = [&]() -> Cell* {
        // A missing last element in a get answers unset; otherwise it is invalid_path when it is
        // the last element, and unset_path when it is not.
        if (get && last) return &unset_result;
        script_error(last ? err::script::invalid_path : err::script::unset_path, path, element);
    };
    if (index < 0) return missing();
    // A null value means a get; a field holding unset counts as missing.
    if (!value) {
        // The caller reads the answer; it never writes a field through it.
        field_result = *field(ctx, uint32_t(index));
        return cell::type_of(field_result) == TYPE_UNSET ? missing() : &field_result;
    }
    Rooted<Cell> new_value(*value);
    Rooted<Cell> object(*parent);
    // The old value and the name are pushed so that they stay reachable while the set and the
    // handler run, and the stack is then cut back to where it was.
    Cell* saved_top = stack::state.top;
    Cell* old = stack::push(*field(ctx, uint32_t(index)));
    // A word element is passed on as it is; any other word type is replaced by a plain word bound
    // to the field.
    Cell* name = stack::push(cell::type_of(*element) == TYPE_WORD
                                 ? *element
                                 : bound_word(ctx, uint32_t(index), TYPE_WORD));
    word::set_in(*name, *new_value, ctx, false);
    fire_on_change(*object, *name, *old, *new_value);
    stack::state.top = saved_top;
    *value = *new_value;
    return value;
}

void init() {
    syms = {symbol::intern("on-change*"), symbol::intern("on-deep-change*"),
            symbol::intern("local"),      symbol::intern("changed"),
            symbol::intern("class"),      symbol::intern("words"),
            symbol::intern("values"),     symbol::intern("body"),
            symbol::intern("owner"),      symbol::intern("owned"),
            symbol::intern("events?"),    symbol::intern("true"),
            symbol::intern("yes"),        symbol::intern("on"),
            symbol::intern("false"),      symbol::intern("no"),
            symbol::intern("off"),        symbol::intern("none")};
    // context::fire_on_change points at this file's fire_on_change, so context code can run
    // on-change* too.
    context::fire_on_change = fire_on_change;
    // Registers the object! actions under the type id, with the number 0 and the name object!.
    datatype::register_type(TYPE_OBJECT, 0, "object!",
                            {{Slot::make, make},
                             {Slot::reflect, reflect},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::eval_path, eval_path},
                             {Slot::compare, compare},
                             {Slot::copy, copy},
                             {Slot::put, put},
                             {Slot::select, select},
                             {Slot::modify, modify}});
}

} // namespace kiv::object
