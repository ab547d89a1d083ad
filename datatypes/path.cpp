/*
 * Gives path! and its lit-path!, set-path! and get-path! variants their own make, to, form and
 * mold, and takes every other series action from block! through registration. Both make and to
 * hand conversion to block!'s `to` action and then retype the result. Form and mold share one
 * walker that writes the values joined by "/" and counts down the part budget. The three variants
 * differ only in mold, which adds a leading quote or colon, or a trailing colon, around path!'s
 * mold.
 */
#include "datatypes/path.h"

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/file.h"
#include "datatypes/paren.h"
#include "datatypes/string.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace kiv::path {

// The caller's cell is retyped in place before it is pushed, so it keeps the new type afterwards.
Cell* push_as(Cell& c, uint32_t type) {
    c.header = type;
    return stack::push(c);
}

// The result is an ordinary block with room for n values; only the header changes to path!.
Cell* make_at(Cell& c, int32_t n) {
    block::make_at(c, n);
    c.header = TYPE_PATH;
    return &c;
}

namespace {

// The block! conversion of a spec, retyped to the target type.
Cell* to_block_as(Cell* proto, const Cell* spec, uint32_t type) {
    // Block!'s `to` action is looked up for the spec and called with TYPE_BLOCK, so the conversion
    // rules are block!'s. For example, make set-path! [a b] builds the block [a b] and then gives
    // it the set-path! type.
    auto block_to = reinterpret_cast<action::SlotFn<Slot::to>>(
        dispatch::get_action_ptr_from(TYPE_BLOCK, *spec, Slot::to));
    Cell* result = block_to(proto, spec, TYPE_BLOCK);
    cell::set_type(*result, type);
    return result;
}

bool is_block_like(uint32_t type) {
    switch (type) {
    case TYPE_BLOCK:
    case TYPE_PAREN:
    case TYPE_HASH:
    case TYPE_PATH:
    case TYPE_LIT_PATH:
    case TYPE_SET_PATH:
    case TYPE_GET_PATH: return true;
    default: return false;
    }
}

void append_text(Cell* buffer, const char* text) {
    string::append_c_string(*buffer, text);
}

// Writes the values from the head joined by "/", each through `write`;
// stops early once a part limit in force is used up.
template <class Write>
int32_t join_values(const Cell* value, Cell* buffer, const Cell* arg, int32_t part, bool mold,
                    Write write) {
    // A path that is already being written further up gets the marker text in its place, and the
    // part budget is returned unchanged.
    if (const char* marker = cycles::detect(*value, part, mold)) {
        append_text(buffer, marker);
        return part;
    }
    // The node stays guarded while its values are written, so a path nested inside itself is
    // caught by detect.
    cycles::Guard guard(value->w2);
    int32_t length = block::rs_length(*value);
    for (int32_t i = 0; i < length; ++i) {
        Cell c = block::rs_head(*value)[i];
        part = write(c, part);
        // The early stop applies only under a part limit. Each "/" costs one unit: with part 3,
        // a/b writes "a" (2 left), then "/" (1 left), then "b".
        if (arg && part <= 0) return part;
        if (i + 1 < length) {
            append_text(buffer, "/");
            --part;
        }
    }
    return part;
}

} // namespace

Cell* make(Cell* proto, const Cell* spec, uint32_t type) {
    switch (cell::type_of(*spec)) {
    case TYPE_INTEGER:
    case TYPE_FLOAT:
    case TYPE_PERCENT: {
        // A size below 1 gives room for one value.
        make_at(*proto, block::room_of(*spec));
        cell::set_type(*proto, type);
        return proto;
    }
    default:
        if (is_block_like(cell::type_of(*spec))) return to_block_as(proto, spec, type);
        Cell target;
        datatype::make_at(target, type);
        runtime::fire_error(runtime::Category::script, err::script::bad_make_arg, &target, spec);
    }
}

Cell* to(Cell* proto, const Cell* spec, uint32_t type) {
    switch (cell::type_of(*spec)) {
    case TYPE_MAP:
    case TYPE_OBJECT:
    case TYPE_TYPESET: {
        Cell value = *spec;
        // The map, object or typeset becomes the single value of a one-element path instead of
        // being converted.
        make_at(*proto, 1);
        block::append_value(*proto, value);
        cell::set_type(*proto, type);
        return proto;
    }
    default: return to_block_as(proto, spec, type);
    }
}

int32_t form(const Cell* value, Cell* buffer, const Cell* arg, int32_t part) {
    return join_values(value, buffer, arg, part, false, [&](const Cell& c, int32_t left) {
        return dispatch::form(c, *buffer, arg, left);
    });
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool flat, const Cell* arg,
             int32_t part, int32_t) {
    return join_values(value, buffer, arg, part, true, [&](const Cell& c, int32_t left) {
        if (cell::type_of(c) == TYPE_STRING) return string::mold(c, *buffer, all, arg, left, true);
        // Unquoted, a file would read the slashes after it as its own.
        if (cell::type_of(c) == TYPE_FILE) return file::mold_name(c, *buffer, arg, left, true);
        return dispatch::mold(c, *buffer, false, all, flat, arg, left, 0);
    });
}

namespace {

// 'a/b and :a/b: the prefix, then the path.
template <char Prefix>
int32_t mold_prefixed(const Cell* value, Cell* buffer, bool only, bool all, bool flat,
                      const Cell* arg, int32_t part, int32_t indent) {
    const char prefix[2] = {Prefix, 0};
    append_text(buffer, prefix);
    // The prefix character uses one unit of the budget: with part 5, 'a/b leaves 4 for the path
    // itself.
    return mold(value, buffer, only, all, flat, arg, part - 1, indent);
}

int32_t mold_set_path(const Cell* value, Cell* buffer, bool only, bool all, bool flat,
                      const Cell* arg, int32_t part, int32_t indent) {
    part = mold(value, buffer, only, all, flat, arg, part, indent);
    // The colon is written even when the path used up the budget, and its unit is taken off
    // afterwards.
    append_text(buffer, ":");
    return part - 1;
}

} // namespace

void init() {
    // The series actions come from block!; a path is not shuffled, sorted
    // or trimmed.
    datatype::register_type(TYPE_PATH, TYPE_BLOCK, "path!",
                            {{Slot::make, make},
                             {Slot::random, action::no},
                             {Slot::to, to},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::sort, action::no},
                             {Slot::trim, action::no}});
    // Each variant overrides only mold; form comes from path!, so all of them form with no quote
    // or colon.
    datatype::register_type(TYPE_LIT_PATH, TYPE_PATH, "lit-path!",
                            {{Slot::mold, mold_prefixed<'\''>}});
    datatype::register_type(TYPE_SET_PATH, TYPE_PATH, "set-path!", {{Slot::mold, mold_set_path}});
    datatype::register_type(TYPE_GET_PATH, TYPE_PATH, "get-path!",
                            {{Slot::mold, mold_prefixed<':'>}});
}

} // namespace kiv::path
