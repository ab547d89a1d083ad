#include "datatypes/error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/system_object.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/binding.h"
#include "runtime/collector.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/session.h"
#include "runtime/stack.h"
#include "runtime/types.h"
#include "runtime/unicode.h"

namespace kiv::error {

const Cell* near_source = nullptr;
void (*near_sync)() = nullptr;
[[maybe_unused]] const bool kept_in_snapshot = session::keep(near_source);
Cell caption_object{TYPE_NONE, 0, 0, 0};

namespace {

Cell catalog_object{TYPE_NONE, 0, 0, 0};
Cell standard_object{TYPE_NONE, 0, 0, 0};

const Cell none_cell{TYPE_NONE, 0, 0, 0};
const Cell unset_cell{cell::unset_header, 0, 0, 0};

constexpr const char* field_names[field_count] = {"code", "type", "id",    "arg1",  "arg2",
                                                  "arg3", "near", "where", "stack", "files"};
constexpr uint32_t syntax_category = 2;
constexpr uint32_t user_category = 8;
constexpr uint32_t internal_category = 9;
// Field index of `message` in `user` and of `invalid-error` in `internal`.
constexpr uint32_t message_index = 2;
constexpr uint32_t invalid_error_index = err::internal::invalid_error;
// The part limits of arguments and of `near` in a formed message.
constexpr int32_t argument_limit = 80;
constexpr int32_t near_limit = 40;

// The errors raised when there is no room left to make one: made with the
// catalog, and thrown as they are, so that raising them allocates nothing.
struct Reserved {
    uint32_t id;
    Cell value;
};
Reserved reserved[] = {
    {err::internal::no_memory, none_cell},
    {err::internal::stack_overflow, none_cell},
};

void mark_roots() {
    if (cell::type_of(catalog_object) == TYPE_OBJECT) collector::mark_context(catalog_object.w1);
    if (cell::type_of(standard_object) == TYPE_OBJECT) collector::mark_context(standard_object.w1);
    collector::mark_values(&caption_object, &caption_object + 1);
    for (Reserved& r : reserved) collector::mark_values(&r.value, &r.value + 1);
}

Cell name_word(const char* name) {
    return word::unresolved(name, TYPE_WORD, 0);
}

[[noreturn]] void spec_field_error(const char* name) {
    Cell word = name_word(name);
    runtime::fire_error(runtime::Category::script, err::script::invalid_spec_field, &word);
}

// How the "*** Stack:" line lists calls: system/state/stack-trace when it
// is a positive integer (1 the functions, 2 and above every named call),
// else 0: no line.
int32_t stack_trace_level() {
    static system_object::CachedPath setting;
    const Cell* level = setting.find({words::sym<"state">(), words::sym<"stack-trace">()});
    return level && cell::type_of(*level) == TYPE_INTEGER ? std::max(integer::get(*level), 0) : 0;
}

NodeId category_context(uint32_t index) {
    return context::slot_at(catalog_object.w1, index)->w1;
}

// The value of a field found by symbol in an object, or null.
const Cell* lookup(NodeId ctx, uint32_t symbol) {
    int32_t index = context::find_word(ctx, symbol, true);
    return index < 0 ? nullptr : context::slot_at(ctx, uint32_t(index));
}

// Whether an error can share the standard prototype's words and take its
// values as they are: unless a script put a function in it, which a copy
// binds to the copy. The answer holds while the binding epoch stays:
// storing or replacing a function moves it.
struct PlainPrototype {
    uint64_t epoch = 0;
    NodeId prototype = 0; // 0: nothing remembered
    bool plain = false;
};
PlainPrototype plain_known;
[[maybe_unused]] const bool plain_known_kept = session::keep(plain_known);

bool plain_prototype() {
    if (plain_known.prototype == standard_object.w1 && plain_known.epoch == binding::epoch)
        return plain_known.plain;
    Buffer* values = memory::buffer_of(context::cell_of(standard_object.w1).w2);
    bool plain = std::none_of(values->head_cell(), values->tail_cell(), [](const Cell& value) {
        return cell::type_of(value) == TYPE_FUNCTION;
    });
    plain_known = {binding::epoch, standard_object.w1, plain};
    return plain;
}

// The value cells of an error: good until the next allocation. Fields are
// written there directly when the values written are never functions, or
// the error is new: no cached resolution of a word can then need the
// binding epoch moved.
Cell* fields_of(const Cell& error) {
    return memory::buffer_of(context::cell_of(error.w1).w2)->head_cell();
}

// The code being evaluated, or null when there is none.
const Cell* current_near() {
    if (near_sync) near_sync();
    return near_source && cell::type_of(*near_source) != TYPE_UNSET ? near_source : nullptr;
}

// A new error in the cell: a shallow copy of the standard prototype,
// sharing its word table until either changes its words. Answers its
// value cells (see fields_of).
Cell* new_error(Cell& result) {
    if (plain_prototype()) {
        result = Cell{TYPE_ERROR, context::share_object(standard_object.w1), class_id, 0};
    } else {
        object::duplicate(standard_object, result, false, nullptr, false);
        result = Cell{TYPE_ERROR, result.w1, class_id, 0};
    }
    object::write_self(result);
    const Cell* source = current_near();
    Cell* fields = fields_of(result);
    if (source) fields[near] = *source;
    return fields;
}

// What an error at a catalog position is filled with, remembered for the
// positions raised: reading them from the catalog costs more than making
// the error. An entry holds while the catalog and the category's object
// stay and within the binding epoch (a collection moves it, so no node an
// entry names is reused meanwhile); a context's words are only ever added
// at its end, so a position checked once stays inside.
struct CatalogEntry {
    uint64_t epoch = 0;
    NodeId catalog = 0; // 0: nothing remembered
    uint32_t category = 0;
    uint32_t id = 0;
    Cell category_object{};
    Cell type_word{};
    Cell id_word{};
};
// Not kept in a session snapshot: its restore moves the epoch as well.
std::array<CatalogEntry, 32> catalog_entries;

// Reads the entry of a category and id position from the catalog into
// its place; null when the catalog has no such error. Out of line: a
// remembered entry is found with few registers.
[[gnu::noinline]] const CatalogEntry* read_catalog_entry(CatalogEntry& entry, NodeId catalog,
                                                         uint32_t category, uint32_t id_index) {
    if (category >= context::size_of(catalog) || id_index < 2) return nullptr;
    Cell object = *context::slot_at(catalog, category);
    if (id_index >= context::size_of(object.w1)) return nullptr;
    entry = {binding::epoch,
             catalog,
             category,
             id_index,
             object,
             *context::word_at(catalog, category),
             *context::word_at(object.w1, id_index)};
    return &entry;
}

// The entry of a category and id position, or null when the catalog has
// no such error.
const CatalogEntry* catalog_entry(uint32_t category, uint32_t id_index) {
    if (!has_catalog()) return nullptr;
    NodeId catalog = catalog_object.w1;
    CatalogEntry& entry = catalog_entries[(category * 97 + id_index) % catalog_entries.size()];
    if (entry.catalog == catalog && entry.category == category && entry.id == id_index &&
        entry.epoch == binding::epoch) {
        const Cell& object = *context::slot_at(catalog, category);
        if (object.header == entry.category_object.header && object.w1 == entry.category_object.w1)
            return &entry;
    }
    return read_catalog_entry(entry, catalog, category, id_index);
}

// The code, type and id of an error from its catalog entry.
std::array<Cell, 3> catalog_fields(const CatalogEntry& entry) {
    return {Cell{TYPE_INTEGER, 0, entry.category * 100 + entry.id - 2, 0}, entry.type_word,
            entry.id_word};
}

// Fills code, type and id from the catalog entry of an error.
void fill(const Cell& error, const CatalogEntry& entry) {
    std::array<Cell, 3> first = catalog_fields(entry);
    std::copy(first.begin(), first.end(), fields_of(error) + code);
}

// The catalog positions of a category word and an id word; each -1 when
// absent (code and type are not ids).
int32_t category_index(const Cell& word) {
    if (cell::type_of(word) != TYPE_WORD) return -1;
    return context::find_word(catalog_object.w1, word.w2, true);
}
int32_t id_index(uint32_t category, const Cell& word) {
    if (cell::type_of(word) != TYPE_WORD) return -1;
    int32_t index = context::find_word(category_context(category), word.w2, true);
    return index < 2 ? -1 : index;
}

// Checks the type and id words of an error spec and fills the error.
void fill_from_words(const Cell& error, const Cell& category, const Cell* id) {
    int32_t c = category_index(category);
    if (c < 0) spec_field_error("type");
    if (!id) spec_field_error("id");
    if (cell::type_of(*id) != TYPE_WORD)
        runtime::fire_error(runtime::Category::script, err::script::invalid_arg, id);
    int32_t i = id_index(uint32_t(c), *id);
    if (i < 0) spec_field_error("id");
    fill(error, *catalog_entry(uint32_t(c), uint32_t(i)));
}

Cell* make(Cell*, const Cell* spec, uint32_t) {
    // Without a catalog no error can be made: the raise throws the bare code.
    if (!has_catalog()) runtime::fire_error(runtime::Category::internal, err::internal::not_done);
    Rooted<Cell> source(*spec);
    Cell* result = stack::push(unset_cell);
    new_error(*result);
    switch (cell::type_of(*source)) {
    case TYPE_INTEGER: {
        int32_t value = integer::get(*source);
        const CatalogEntry* entry =
            value < 0 ? nullptr : catalog_entry(uint32_t(value / 100), uint32_t(value % 100) + 2);
        if (!entry)
            runtime::fire_error(runtime::Category::script, err::script::out_of_range, &*source);
        fill(*result, *entry);
        return result;
    }
    case TYPE_BLOCK: {
        int32_t length = block::rs_length(*source);
        Cell first = length > 0 ? block::rs_head(*source)[0] : none_cell;
        if (cell::type_of(first) == TYPE_WORD) {
            Cell second = length > 1 ? block::rs_head(*source)[1] : none_cell;
            fill_from_words(*result, first, length > 1 ? &second : nullptr);
            return result;
        }
        if (cell::type_of(first) == TYPE_SET_WORD) {
            Rooted<Cell> error(*result);
            context::bind_block(*source, error->w1, true);
            if (object::hooks.eval) object::hooks.eval(*source);
            Cell category = *context::slot_at(error->w1, type);
            Cell id_word = *context::slot_at(error->w1, id);
            fill_from_words(*error, category, &id_word);
            return result;
        }
        runtime::fire_error(runtime::Category::internal, err::internal::invalid_error);
    }
    case TYPE_STRING: {
        Cell text = *source;
        stack::pop(1);
        return create_at(user_category, message_index, &text, nullptr, nullptr);
    }
    default: {
        Cell type;
        datatype::make_at(type, TYPE_ERROR);
        runtime::fire_error(runtime::Category::script, err::script::bad_make_arg, &type, &*source);
    }
    }
}

void append_text(Cell& buffer, std::string_view text) {
    string::append_bytes(buffer, reinterpret_cast<const uint8_t*>(text.data()),
                         uint32_t(text.size()));
}

bool control_char(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Writes the characters from `from` on again with their control
// characters escaped as mold escapes them (^[ for ESC): a formed
// argument is text cut from outside input, which must not reach a
// terminal raw.
void escape_controls(Cell& buffer, uint32_t from) {
    std::u32string written;
    for (uint32_t i = from; i < string::length_whole(buffer); ++i)
        written.push_back(string::char_at(buffer, i));
    if (std::ranges::none_of(written, control_char)) return;
    string::truncate_buffer(memory::buffer_of(buffer.w2), from);
    for (char32_t cp : written) {
        if (control_char(cp))
            string::append_escaped_char(buffer, cp, false);
        else
            string::append_char(memory::buffer_of(buffer.w2), cp);
    }
}

// Writes a value formed (control characters escaped) or molded flat
// (only), with a part limit, cut to exactly that many characters.
int32_t write_limited(const Cell& value, Cell& buffer, bool formed, bool only, int32_t limit,
                      int32_t part) {
    Cell count{TYPE_INTEGER, 0, uint32_t(limit), 0};
    uint32_t before = string::length_whole(buffer);
    if (formed) {
        dispatch::form(value, buffer, &count, limit);
        escape_controls(buffer, before);
    } else {
        dispatch::mold(value, buffer, only, false, true, &count, limit, 0);
    }
    uint32_t written = string::length_whole(buffer) - before;
    if (written > uint32_t(limit)) {
        string::truncate_buffer(memory::buffer_of(buffer.w2), before + uint32_t(limit));
        written = uint32_t(limit);
    }
    return part - int32_t(written);
}

// The errors whose second argument, when given, is the reason of a
// failure (the system's or the network library's words). The message then
// ends with "reason:" and it, in place of the template's last `replaced`
// elements: the catalog's own reason, where it gives one. Without it the
// message is the catalog's text.
struct Reasoned {
    uint32_t category;
    uint32_t id;
    int32_t replaced;
};
constexpr Reasoned reasoned[] = {
    {uint32_t(runtime::Category::access), err::access::cannot_open, 0},
    {uint32_t(runtime::Category::access), err::access::no_create, 0},
    {uint32_t(runtime::Category::access), err::access::no_connect, 1},
};
constexpr int32_t no_reason = -1;

int32_t reason_replaces(uint32_t category, uint32_t id) {
    for (const Reasoned& r : reasoned)
        if (r.category == category && r.id == id) return r.replaced;
    return no_reason;
}

// What the message is made from: the category, the template and arg1,
// which for an error that the catalog does not describe are those of
// internal/invalid-error, without changing the error; and, for an error
// that may give a reason, how many of the template's last elements a
// reason replaces.
struct Message {
    uint32_t category;
    Cell template_;
    Cell arg1;
    int32_t reason_replaces = no_reason;
};

Message message_of(const Cell& error) {
    NodeId ctx = error.w1;
    Cell type_word = *context::slot_at(ctx, type);
    Cell id_word = *context::slot_at(ctx, id);
    Message m{internal_category, none_cell, type_word};
    int32_t c = category_index(type_word);
    if (c >= 0) {
        m.arg1 = id_word;
        int32_t i = id_index(uint32_t(c), id_word);
        if (i >= 0) {
            Cell found = *context::slot_at(category_context(uint32_t(c)), uint32_t(i));
            if (cell::type_of(found) == TYPE_WORD) {
                const Cell* value = lookup(ctx, found.w2);
                found = value ? *value : none_cell;
            }
            uint32_t t = cell::type_of(found);
            if (t == TYPE_STRING || t == TYPE_BLOCK)
                return {uint32_t(c), found, *context::slot_at(ctx, arg1),
                        reason_replaces(uint32_t(c), uint32_t(i))};
        }
    }
    m.template_ = *context::slot_at(category_context(internal_category), invalid_error_index);
    return m;
}

// The message from its template; with `arguments` off, every argument it
// names is written as none.
int32_t write_template(const Message& m, const Cell& error, bool arguments, Cell& buffer,
                       int32_t part) {
    if (cell::type_of(m.template_) == TYPE_STRING)
        return string::form(m.template_, buffer, nullptr, part);
    uint32_t arg1_symbol = symbol::resolve(symbol::intern("arg1"));
    bool first = true;
    auto separate = [&] {
        if (!first) {
            append_text(buffer, " ");
            --part;
        }
        first = false;
    };
    auto write_argument = [&](const Cell& value) {
        part = write_limited(value, buffer, m.category == syntax_category, false, argument_limit,
                             part);
    };
    Cell reason = m.reason_replaces != no_reason && arguments ? *field(error, arg2) : none_cell;
    bool has_reason = cell::type_of(reason) != TYPE_NONE;
    int32_t length = block::rs_length(m.template_);
    if (has_reason) length = std::max(0, length - m.reason_replaces);
    for (int32_t i = 0; i < length; ++i) {
        Cell element = block::rs_head(m.template_)[i];
        uint32_t t = cell::type_of(element);
        if (t != TYPE_STRING && t != TYPE_WORD && t != TYPE_GET_WORD) continue;
        separate();
        if (t == TYPE_STRING) {
            part = string::form(element, buffer, nullptr, part);
            continue;
        }
        Cell value = none_cell;
        if (symbol::resolve(element.w2) == arg1_symbol) {
            value = m.arg1;
        } else if (const Cell* found = arguments ? lookup(error.w1, element.w2) : nullptr) {
            value = *found;
        }
        write_argument(value);
    }
    if (has_reason) {
        separate();
        append_text(buffer, "reason: ");
        part -= 8;
        write_argument(reason);
    }
    return part;
}

// A new error on the stack with code, type and id from a catalog entry
// (read before the allocations, which a raise meanwhile could reuse the
// entry for) and its arguments (cells that no allocation moves).
Cell* new_filled(const CatalogEntry& entry, std::array<const Cell*, 3> args) {
    std::array<Cell, 3> first = catalog_fields(entry);
    Cell* result = stack::push(unset_cell);
    Cell* fields = new_error(*result);
    std::copy(first.begin(), first.end(), fields + code);
    for (int k = 0; k < 3; ++k) fields[arg1 + k] = *args[size_t(k)];
    return result;
}

} // namespace

void set_catalog(const Cell& errors_object) {
    catalog_object = errors_object;
    for (Reserved& r : reserved) {
        r.value = none_cell;
        if (Cell* made = create_at(internal_category, r.id, nullptr, nullptr, nullptr)) {
            r.value = *made;
            stack::pop(1);
        }
    }
}

bool has_catalog() {
    return cell::type_of(catalog_object) == TYPE_OBJECT;
}

const Cell& catalog() {
    return catalog_object;
}

const Cell& standard() {
    return standard_object;
}

Cell build_catalog(const Cell& source) {
    Rooted<Cell> text(source);
    Rooted<Cell> errors;
    object::make_at(*errors, 10);
    Rooted<Cell> category;
    int32_t length = block::rs_length(*text);
    for (int32_t i = 0; i + 2 < length; ++i) {
        Cell name = block::rs_head(*text)[i];
        Cell body = block::rs_head(*text)[i + 2];
        if (cell::type_of(name) != TYPE_SET_WORD || cell::type_of(body) != TYPE_BLOCK) continue;
        object::make_at(*category, uint32_t(block::rs_length(body) / 2));
        for (int32_t j = 0; j + 1 < block::rs_length(body); j += 2) {
            Cell key = block::rs_head(body)[j];
            Cell value = block::rs_head(body)[j + 1];
            cell::set_type(key, TYPE_WORD);
            cell::clear_bit_30(key);
            cell::clear_bit_30(value);
            context::put_value(category->w1, key, value);
        }
        category->w2 = object::new_class_id();
        object::write_self(*category);
        cell::set_type(name, TYPE_WORD);
        cell::clear_bit_30(name);
        context::put_value(errors->w1, name, *category);
        i += 2;
    }
    errors->w2 = object::new_class_id();
    object::write_self(*errors);
    return *errors;
}

void load_catalog(const Cell& source) {
    set_catalog(build_catalog(source));
}

Cell* create(const Cell& category, const Cell& id, const Cell* arg1_, const Cell* arg2_,
             const Cell* arg3_) {
    int32_t c = category_index(category);
    int32_t i = c < 0 ? -1 : id_index(uint32_t(c), id);
    if (i < 0) {
        // Raises the error that make gives for these words.
        Cell* result = stack::push(unset_cell);
        new_error(*result);
        fill_from_words(*result, category, &id);
    }
    return create_at(uint32_t(c), uint32_t(i), arg1_, arg2_, arg3_);
}

namespace {

// new_filled with arguments that are kept across its allocations.
[[gnu::noinline]] Cell* new_filled_kept(const CatalogEntry& entry, const Cell* arg1_,
                                        const Cell* arg2_, const Cell* arg3_) {
    Rooted<Cell> args[3];
    const Cell* given[3] = {arg1_, arg2_, arg3_};
    for (int k = 0; k < 3; ++k) *args[k] = given[k] ? *given[k] : none_cell;
    return new_filled(entry, {&*args[0], &*args[1], &*args[2]});
}

} // namespace

Cell* create_at(uint32_t category, uint32_t id_index_, const Cell* arg1_, const Cell* arg2_,
                const Cell* arg3_) {
    const CatalogEntry* entry = catalog_entry(category, id_index_);
    if (!entry) return nullptr;
    // Most raises name no argument: nothing to keep across the allocations.
    if (!arg1_ && !arg2_ && !arg3_) return new_filled(*entry, {&none_cell, &none_cell, &none_cell});
    return new_filled_kept(*entry, arg1_, arg2_, arg3_);
}

namespace {

// The reserved error of (category, id), cleared of what its last raise
// recorded; null when the error is not a reserved one.
Cell* reserved_error(runtime::Category category, uint32_t id) {
    if (uint32_t(category) != internal_category) return nullptr;
    for (Reserved& r : reserved) {
        if (r.id != id || cell::type_of(r.value) != TYPE_ERROR) continue;
        for (Field f : {near, where, stack}) store_field(r.value, f, none_cell);
        if (const Cell* source = current_near()) store_field(r.value, near, *source);
        return &r.value;
    }
    return nullptr;
}

// Builds the error from the catalog (or takes the reserved one) and moves
// the stack to the nearest try frame with it. Does nothing, and answers
// false, when the catalog has no such error.
bool raise(runtime::Category category, uint32_t id, const Cell* arg1_, const Cell* arg2_,
           const Cell* arg3_) {
    Cell* error = reserved_error(category, id);
    if (!error) error = create_at(uint32_t(category), id, arg1_, arg2_, arg3_);
    if (!error) return false;
    if (runtime::trace_error_hook) [[unlikely]]
        runtime::trace_error_hook(*error);
    stack::land_error(*error);
    return true;
}

} // namespace

uint32_t get_type(const Cell& error) {
    const Cell& c = *field(error, type);
    return cell::type_of(c) == TYPE_WORD ? c.w2 : 0;
}

uint32_t get_id(const Cell& error) {
    const Cell& c = *field(error, id);
    return cell::type_of(c) == TYPE_WORD ? c.w2 : 0;
}

Cell call_word() {
    const stack::Frame* f = stack::get_call_frame();
    return f ? Cell{TYPE_WORD, f->word_context, f->symbol, uint32_t(-1)} : words::word<"<anon>">();
}

Cell param_word_at(uint32_t i) {
    const stack::Frame* f = stack::get_call_frame();
    const Cell* function = f ? context::value_of(f->symbol, f->word_context) : nullptr;
    switch (function ? cell::type_of(*function) : TYPE_UNSET) {
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_OP:
    case TYPE_FUNCTION:
    case TYPE_ROUTINE: break;
    default: return words::word<"<anon>">();
    }
    Cell spec{TYPE_BLOCK, 0, function->w2, 0};
    int32_t length = block::rs_length(spec);
    for (int32_t k = 0; k < length; ++k) {
        Cell entry = memory::buffer_of(spec.w2)->head_cell()[k];
        switch (cell::type_of(entry)) {
        case TYPE_WORD:
        case TYPE_LIT_WORD:
        case TYPE_GET_WORD:
        case TYPE_REFINEMENT:
            if (i-- == 0) {
                cell::set_type(entry, TYPE_WORD);
                return entry;
            }
            break;
        default: break;
        }
    }
    return words::word<"<anon>">();
}

void raise_expect_arg(uint32_t type, uint32_t index) {
    Cell name = call_word();
    Cell datatype{};
    datatype::make_at(datatype, type);
    Cell parameter = param_word_at(index);
    runtime::fire_error(runtime::Category::script, err::script::expect_arg, &name, &datatype,
                        &parameter);
}

void set_where(Cell& error, const Cell& value) {
    if (cell::type_of(*field(error, where)) == TYPE_NONE) store_field(error, where, value);
}

const Cell* field(const Cell& error, Field f) {
    return context::slot_at(error.w1, f);
}

void store_field(const Cell& error, Field f, const Cell& value) {
    context::store(error.w1, f, value);
}

int32_t form(const Cell* value, Cell* buffer, const Cell*, int32_t part) {
    return form_parts(*value, *buffer, Parts{}, part);
}

int32_t form_parts(const Cell& value, Cell& buffer, Parts parts, int32_t part) {
    Rooted<Cell> error(value);
    Message m = message_of(*error);
    if (!parts.arguments) m.arg1 = none_cell;
    append_text(buffer, "*** ");
    part -= 4;
    // Values read from contexts are copied: writing the message allocates,
    // and a collection may then move the context a reference points into.
    Cell type_text = *context::slot_at(category_context(m.category), 1);
    part = dispatch::form(type_text, buffer, nullptr, part);
    append_text(buffer, ": ");
    part = write_template(m, *error, parts.arguments, buffer, part - 2);

    append_text(buffer, "\n*** Where: ");
    part -= 12;
    Cell where_ = *field(*error, where);
    switch (cell::type_of(where_)) {
    case TYPE_WORD:
    case TYPE_STRING: part = dispatch::form(where_, buffer, nullptr, part); break;
    default: append_text(buffer, "???"); part -= 3;
    }

    append_text(buffer, "\n*** Near : ");
    Cell near_ = parts.near ? *field(*error, near) : none_cell;
    part = write_limited(near_, buffer, false, true, near_limit, part - 12);

    // Only calls named when the error was raised are listed: the frames a
    // depth points at may be gone or reused. The label is written whenever
    // the trace is asked for, with nothing after it when no call is named.
    if (stack_trace_level() > 0) {
        append_text(buffer, "\n*** Stack: ");
        part -= 12;
        Cell calls = *field(*error, stack);
        if (cell::type_of(calls) == TYPE_BLOCK) part = dispatch::form(calls, buffer, nullptr, part);
    }

    Cell files_ = *field(*error, files);
    if (cell::type_of(files_) == TYPE_BLOCK) {
        append_text(buffer, "\n*** Files: ");
        part = write_limited(files_, buffer, false, true, near_limit, part - 12);
    }
    return part;
}

namespace {

int32_t mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg,
             int32_t part, int32_t indent) {
    return object::write_fields(*value, *buffer, only, all, flat, arg, part, indent, true);
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    if (cell::type_of(*value2) != TYPE_ERROR) return -2;
    Cell as_object = *value2;
    cell::set_type(as_object, TYPE_OBJECT);
    return object::compare(value1, &as_object, op);
}

bool is_reserved(const Cell& error) {
    for (const Reserved& r : reserved)
        if (cell::type_of(r.value) == TYPE_ERROR && r.value.w1 == error.w1) return true;
    return false;
}

// Whether the word of a call (its context and symbol) holds a function!,
// remembered for as long as the binding epoch stays: a slot that gets or
// loses a function moves it, and so does every collection, which may
// reuse a context's node. Every raise asks this of each call under way.
struct FunctionWord {
    uint64_t epoch = 0;
    NodeId context = 0; // 0: nothing remembered
    uint32_t symbol = 0;
    bool function = false;
};
std::array<FunctionWord, 64> function_words;
[[maybe_unused]] const bool function_words_kept = session::keep(function_words);

[[gnu::always_inline]] inline bool holds_function(NodeId ctx, uint32_t symbol) {
    FunctionWord& known = function_words[(symbol * 31 + ctx) % function_words.size()];
    if (known.context == ctx && known.symbol == symbol && known.epoch == binding::epoch)
        return known.function;
    const Cell* value = context::value_of(symbol, ctx);
    bool function = value && cell::type_of(*value) == TYPE_FUNCTION;
    known = {binding::epoch, ctx, symbol, function};
    return function;
}

// Whether a frame names a call the stack line lists: at level 1 a call
// whose word holds a function!, at 2 and above every named one.
bool traced(const stack::Frame& f, int32_t level) {
    if (f.symbol == stack::state.body_symbol || f.symbol == stack::state.anon_symbol) return false;
    return level >= 2 || (f.word_context && holds_function(f.word_context, f.symbol));
}

// The named calls of the last raise, outermost first, with the frames
// that decided them: a loop that raises again and again does so over the
// same frames, and a frame whose word (context and symbol) is the one seen
// there before is named or not as before, while the binding epoch and the
// level stay. Frames never move, so a frame is compared in place.
struct TracedCalls {
    static constexpr uint32_t capacity = 128;
    uint64_t epoch = 0;
    int32_t level = 0;
    const stack::Frame* floor = nullptr; // null: nothing remembered
    uint32_t frames = 0;                 // frames remembered from the floor up
    stack::Frame seen[capacity];
    uint32_t named[capacity]; // calls named up to and with each frame
    uint32_t symbols[capacity];
};
TracedCalls traced_calls;

// How many frames from the floor up are as remembered: all of them when
// every byte is (the usual case, checked at once), else those up to the
// first whose word differs.
uint32_t frames_as_seen(const stack::Frame* floor, uint32_t frames) {
    const TracedCalls& t = traced_calls;
    uint32_t known = std::min(frames, t.frames);
    if (std::memcmp(floor, t.seen, known * sizeof(stack::Frame)) == 0) return known;
    uint32_t same = 0;
    while (same < known && floor[same].symbol == t.seen[same].symbol &&
           floor[same].word_context == t.seen[same].word_context)
        ++same;
    return same;
}

// Brings the remembered calls up to the frames under way (the first
// `capacity` of them), walking only from the first frame that differs.
// Returns the first frame not remembered: the calls named up to it are
// traced_calls.symbols, as many as the `named` of the frame before it.
const stack::Frame* update_traced_calls(int32_t level) {
    TracedCalls& t = traced_calls;
    const stack::Frame* floor =
        std::max<const stack::Frame*>(stack::state.cbottom, stack::state.input_floor);
    uint32_t frames = std::min(uint32_t(stack::state.ctop - floor), TracedCalls::capacity);
    bool valid = t.floor == floor && t.epoch == binding::epoch && t.level == level;
    uint32_t same = valid ? frames_as_seen(floor, frames) : 0;
    uint32_t named = same ? t.named[same - 1] : 0;
    for (uint32_t i = same; i < frames; ++i) {
        if (traced(floor[i], level)) t.symbols[named++] = floor[i].symbol;
        t.seen[i] = floor[i];
        t.named[i] = named;
    }
    t.epoch = binding::epoch;
    t.level = level;
    t.floor = floor;
    t.frames = frames;
    return floor + frames;
}

// Calls `named` with the symbol of each named call from frame `from` up,
// outermost first (see traced).
template <class Named>
void each_traced_call(const stack::Frame* from, int32_t level, Named named) {
    // Frames never move: the walk survives the callback's allocations.
    for (const stack::Frame* f = from; f < stack::state.ctop; ++f)
        if (traced(*f, level)) named(f->symbol);
}

// A new block of the words of the named calls under way (see traced), each
// bound in the global context, made no larger than they need: a raise
// allocates as little as it can. The calls above the frames remembered (a
// deep stack) are walked twice: counted, then named.
void trace_calls(int32_t level, Cell& block) {
    const stack::Frame* rest = update_traced_calls(level);
    const TracedCalls& t = traced_calls;
    uint32_t remembered = t.frames ? t.named[t.frames - 1] : 0;
    uint32_t count = remembered;
    bool deep = rest < stack::state.ctop;
    if (deep) [[unlikely]]
        each_traced_call(rest, level, [&count](uint32_t) { ++count; });
    block::make_at(block, int32_t(count));
    // Making the words may allocate; only a raise changes what is
    // remembered, and a raise meanwhile abandons this one.
    for (uint32_t i = 0; i < remembered; ++i)
        block::append_value(block, word::load_symbol(t.symbols[i]));
    if (deep) [[unlikely]]
        each_traced_call(rest, level, [&block](uint32_t symbol) {
            block::append_value(block, word::load_symbol(symbol));
        });
}

// Completes an error as it is thrown: the word of the failing function,
// and in `stack` the words of the calls under way (or, when the stack line
// is off, the depth of the call stack). Only fields still none are
// written, never with a function: straight into the values.
void tag_error(Cell& error) {
    // Nothing allocates before the calls are named.
    Cell* fields = fields_of(error);
    if (const stack::Frame* f = stack::get_call_frame()) {
        if (cell::type_of(fields[where]) == TYPE_NONE)
            fields[where] = Cell{TYPE_WORD, f->word_context, f->symbol, uint32_t(-1)};
    }
    if (cell::type_of(fields[stack]) != TYPE_NONE) return;
    int32_t level = stack_trace_level();
    // The calls are named now, while their frames live: by the time the
    // error is shown they are gone. The reserved errors are shared and
    // must not allocate.
    if (level <= 0 || is_reserved(error)) {
        fields[stack] = Cell{TYPE_INTEGER, 0, stack::depth(), 0};
        return;
    }
    Rooted<Cell> kept(error);
    Rooted<Cell> calls;
    trace_calls(level, *calls);
    fields_of(*kept)[stack] = *calls;
}

} // namespace

void init() {
    Rooted<Cell> prototype;
    object::make_at(*prototype, field_count);
    for (const char* name : field_names)
        context::put_value(prototype->w1, name_word(name), none_cell);
    prototype->w2 = class_id;
    object::write_self(*prototype);
    standard_object = *prototype;
    collector::add_marker(mark_roots);
    stack::hooks.tag_error = tag_error;
    runtime::raiser = raise;
    using namespace action;
    datatype::register_type(TYPE_ERROR, TYPE_OBJECT, "error!",
                            {{Slot::make, make},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::compare, compare},
                             {Slot::put, no},
                             {Slot::modify, no}});
}

} // namespace kiv::error
