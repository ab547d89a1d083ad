/*
 * Implements the logic! datatype. It builds true and false cells at a given cell, at a block's
 * tail, on the stack top or in the result slot, and it tests results for truth in conditions. init
 * registers the conversion, random, text, comparison and bitwise actions. Every builder goes
 * through make_at, which copies one of the two shared constant cells, so the flag lives in w1.
 * Each truth test rests on counts_false, where none! and a logic! whose w1 is not 1 are the only
 * false values.
 */
#include "datatypes/logic.h"

#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/string.h"
#include "datatypes/unit.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/types.h"

namespace kiv::logic {

// w1 holds the flag (1 for true, 0 for false), and the other words stay zero.
const Cell true_value{TYPE_LOGIC, 1, 0, 0};
const Cell false_value{TYPE_LOGIC, 0, 0, 0};

Cell* make_at(Cell& c, bool flag) {
    c = flag ? true_value : false_value;
    return &c;
}

Cell* make_in(Cell& block, bool flag) {
    // A new cell is taken at the block's tail and filled in place.
    return make_at(*cell::alloc_tail(block), flag);
}

Cell* push(bool flag) {
    return make_at(*stack::push_raw(), flag);
}

Cell* set_result(bool flag) {
    // The result slot is the cell at the stack state's base.
    return make_at(*stack::state.base, flag);
}

bool true_cell(const Cell& c, bool check_unset, const Cell* name) {
    // Only callers passing check_unset treat unset! as an error. Otherwise unset! is neither none!
    // nor logic!, so it counts as true.
    if (check_unset && cell::type_of(c) == TYPE_UNSET)
        runtime::fire_error(runtime::Category::script, err::script::no_value, name);
    return !counts_false(c);
}

bool true_q() {
    const Cell& result = *stack::state.base;
    if (cell::type_of(result) == TYPE_UNSET)
        runtime::fire_error(runtime::Category::script, err::script::no_return);
    return !counts_false(result);
}

bool false_q() {
    return counts_false(*stack::state.base);
}

bool top_false_q() {
    const stack::State& s = stack::state;
    // When top is above base the frame holds pushed values and top[-1] is the last one; otherwise
    // the result slot at base is tested.
    return counts_false(s.top > s.base ? s.top[-1] : *s.base);
}

namespace {

// Every value converts: a logic! is copied, none! gives false and any other type gives true, so an
// integer 0 gives true here.
Cell* to(Cell* proto, const Cell* spec, uint32_t) {
    switch (cell::type_of(*spec)) {
    case TYPE_LOGIC: return &cell::copy(*spec, *proto);
    case TYPE_NONE: return make_at(*proto, false);
    default: return make_at(*proto, true);
    }
}

Cell* make(Cell* proto, const Cell* spec, uint32_t type) {
    switch (cell::type_of(*spec)) {
    // Unlike to, make reads numbers: integer 0 gives false, and 5 gives true.
    case TYPE_INTEGER: return make_at(*proto, spec->w2 != 0);
    case TYPE_FLOAT:
    case TYPE_PERCENT: return make_at(*proto, cell::get_float(*spec) != 0.0); // NaN is true
    default: return to(proto, spec, type);
    }
}

// True half the time: bit 30 of the draw, which is uniform whether the
// generator gives 31 or 32 bits.
Cell* random(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        random::seed(int32_t(value->w1));
        *value = Cell{TYPE_UNSET, 0, 0, 0};
        return value;
    }
    uint32_t drawn = uint32_t(secure ? random::crypto_int() : random::rand());
    value->w1 = (drawn >> 30) & 1;
    return value;
}

int32_t form(const Cell* value, Cell* buffer, const Cell*, int32_t part) {
    bool flag = get(*value);
    string::append_c_string(*buffer, flag ? "true" : "false");
    // part is the remaining length budget: writing true with part 10 leaves 6.
    return part - (flag ? 4 : 5);
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool, const Cell* arg, int32_t part,
             int32_t) {
    // Without all the text matches form; with all it is the #( ) syntax, so #(false) takes 8 from
    // part.
    if (!all) return form(value, buffer, arg, part);
    bool flag = get(*value);
    string::append_c_string(*buffer, flag ? "#(true)" : "#(false)");
    return part - (flag ? 7 : 8);
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    // -2 reports the pair as not handled: either the second value is not logic!, or compares_under
    // rejects op. Otherwise the result is the flag difference, so true against false gives 1.
    if (cell::type_of(*value2) != TYPE_LOGIC || !unit::compares_under(op)) return -2;
    return int32_t(value1->w1) - int32_t(value2->w1);
}

// The bitwise actions need a logic! second argument: another is refused
// naming the call, the type and the second parameter.
void check_second(const Cell* args) {
    if (cell::type_of(args[1]) != TYPE_LOGIC) [[unlikely]]
        error::raise_expect_arg(cell::type_of(args[1]), 1);
}

void and_() {
    Cell* args = frame_args();
    check_second(args);
    // The result is left in the first argument cell.
    args[0].w1 &= args[1].w1;
}
void or_() {
    Cell* args = frame_args();
    check_second(args);
    args[0].w1 |= args[1].w1;
}
void xor_() {
    Cell* args = frame_args();
    check_second(args);
    args[0].w1 ^= args[1].w1;
}

Cell* complement(Cell* value) {
    // Any nonzero flag becomes 0, and 0 becomes 1.
    value->w1 = !value->w1;
    return value;
}

} // namespace

void init() {
    datatype::register_type(TYPE_LOGIC, 0, "logic!",
                            {{Slot::make, make},
                             {Slot::random, random},
                             {Slot::to, to},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::compare, compare},
                             {Slot::and_, and_},
                             {Slot::complement, complement},
                             {Slot::or_, or_},
                             {Slot::xor_, xor_}});
}

} // namespace kiv::logic
