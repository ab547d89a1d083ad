/*
 * Implements typeset!'s actions and the builders that function specs use, all working on the
 * 96-bit map in words 1 to 3. Membership tests and bit setting both go through the header's
 * bit_places table. Enumeration (write, to_block, count) walks ids 1 to the highest registered id
 * and lists only ids that have a registered name, so bits that complement or make_in_default set
 * for unregistered ids stay invisible. make, add_type and do_bitwise build their results in fresh
 * argument-stack cells, and init wires the actions into the dispatch table with parent 0.
 */
#include "datatypes/typeset.h"

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/types.h"

namespace kiv::typeset {

namespace {

// The map word and the bit inside it of a type id: byte t / 8 sits in
// word 1 + byte / 4 at bits 8 * (byte % 4), most significant bit first.
uint32_t& word_of(Cell& c, uint32_t type) {
    // The word index is type / 32 because each word holds four bytes of eight ids; for example, id
    // 40 is byte 5, in word 2.
    uint32_t* words[] = {&c.w1, &c.w2, &c.w3};
    return *words[type / 32];
}
uint32_t mask_of(uint32_t type) {
    return bit_places[type].mask;
}

// Whether type id t is a member that enumeration lists: ids 1 to the
// highest registered one, skipping ids no type has registered.
bool listed(const Cell& c, uint32_t type) {
    // A set bit alone is not enough, because complement and make_in_default also set bits for ids
    // that no type has registered.
    return has(c, type) && datatype::name_of(type).name;
}

[[noreturn]] void raise(uint32_t id, const Cell* arg1, const Cell* arg2 = nullptr) {
    runtime::fire_error(runtime::Category::script, id, arg1, arg2);
}

// The value of a word! (an unset one raises script/no-value); any other
// value as it is.
Cell resolved(const Cell& value) {
    // For a word, its value is copied out before one stack slot is popped.
    if (cell::type_of(value) != TYPE_WORD) return value;
    Cell v = *word::get_value(value);
    stack::pop(1);
    return v;
}

void or_into(Cell& target, const Cell& source) {
    target.w1 |= source.w1;
    target.w2 |= source.w2;
    target.w3 |= source.w3;
}

void append_text(Cell& buffer, const char* text, uint32_t length) {
    string::append_bytes(buffer, reinterpret_cast<const uint8_t*>(text), length);
}

// The writer shared by form and mold.
int32_t write(const Cell& value, Cell& buffer, bool only, const Cell* arg, int32_t part) {
    if (!only) {
        string::append_c_string(buffer, "make typeset! [");
        // 15 is the length of the prefix just appended, charged against the part budget.
        part -= 15;
    }
    bool written = false;
    for (uint32_t t = 1; t <= datatype::highest_type(); ++t) {
        if (!listed(value, t)) continue;
        // With a part limit, the budget is checked before each name, so output stops between names
        // and is left without its closing bracket.
        if (arg && part < 0) return part;
        const datatype::TypeName& name = datatype::name_of(t);
        append_text(buffer, name.name, name.length + 1);
        append_text(buffer, " ", 1);
        // Each name costs its length plus the separating space, plus one more.
        part -= int32_t(name.length) + 2;
        written = true;
    }
    Buffer* b = memory::buffer_of(buffer.w2);
    if (only) {
        if (written) {
            // In only mode the trailing space after the last name is dropped and refunded to the
            // budget; for example, integer! and string! give "integer! string!".
            string::truncate_buffer(b, b->length() - 1);
            ++part;
        }
    } else if (written) {
        // The trailing space is overwritten in place with the closing bracket, giving "make
        // typeset! [integer!]" rather than "[integer! ]".
        string::poke_char(b, b->tail - b->unit(), ']');
    } else {
        append_text(buffer, "]", 1);
    }
    return part;
}

int32_t form(const Cell* value, Cell* buffer, const Cell* arg, int32_t part) {
    return write(*value, *buffer, false, arg, part);
}

int32_t mold(const Cell* value, Cell* buffer, bool only, bool, bool, const Cell* arg, int32_t part,
             int32_t) {
    return write(*value, *buffer, only, arg, part);
}

Cell* make(Cell* proto, const Cell* spec, uint32_t) {
    switch (cell::type_of(*spec)) {
    case TYPE_TYPESET: return &cell::copy(*spec, *proto);
    case TYPE_BLOCK: {
        // Each block element goes through add_type, so words are resolved and any element that is
        // not a datatype or typeset raises invalid-arg.
        Cell* result = clear(*stack::push_raw());
        int32_t length = block::rs_length(*spec);
        for (int32_t i = 0; i < length; ++i) add_type(*result, block::rs_head(*spec)[i]);
        return result;
    }
    default: {
        Cell type;
        datatype::make_at(type, TYPE_TYPESET);
        raise(err::script::bad_to_arg, &type, spec);
    }
    }
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    // -2 reports that the operands cannot be compared.
    if (cell::type_of(*value2) != TYPE_TYPESET) return -2;
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 10:
    case 11:
    case 12:
        // Under these op codes, two typesets are equal only when all three map words match,
        // including bits for unregistered ids.
        return value1->w1 == value2->w1 && value1->w2 == value2->w2 && value1->w3 == value2->w3 ? 0
                                                                                                : 1;
    case 7:
    case 8: {
        int32_t a = count(*value1), b = count(*value2);
        // Ordering compares member counts, so {integer!} against {block! string!} gives 1 against
        // 2, which yields -1.
        return (a > b) - (a < b);
    }
    default: return -2;
    }
}

void and_() {
    // The op codes match do_bitwise's table: 6 and, 5 or, 7 xor.
    do_bitwise(6);
}
void or_() {
    do_bitwise(5);
}
void xor_() {
    do_bitwise(7);
}

Cell* complement(Cell* value) {
    Cell* result = stack::push(*value);
    // Every one of the 96 bits flips, but enumeration still hides ids that have no registered
    // name.
    result->w1 = ~result->w1;
    result->w2 = ~result->w2;
    result->w3 = ~result->w3;
    return result;
}

// The refinements of find do not apply to a typeset.
Cell* find(Cell* series, const Cell* value, const Cell*, bool, bool, bool, bool, const Cell*,
           const Cell*, bool, bool, bool, bool) {
    if (cell::type_of(*value) != TYPE_DATATYPE) raise(err::script::invalid_arg, value);
    // The series cell itself is overwritten with the logic result.
    return logic::make_at(*series, has(*series, value->w1));
}

} // namespace

void set_bit(Cell& typeset, uint32_t type) {
    word_of(typeset, type) |= mask_of(type);
}

Cell* clear(Cell& c) {
    c = Cell{TYPE_TYPESET, 0, 0, 0};
    return &c;
}

Cell* make_in(Cell& block, uint32_t w1, uint32_t w2, uint32_t w3) {
    Cell* c = cell::alloc_tail(block);
    *c = Cell{TYPE_TYPESET, w1, w2, w3};
    return c;
}

Cell* make_in_default(Cell& block) {
    Cell* c = make_in(block, ~0u, ~0u, ~0u);
    // The default typeset accepts every type except unset!.
    word_of(*c, TYPE_UNSET) &= ~mask_of(TYPE_UNSET);
    return c;
}

Cell* make_in_from_block(Cell& block, const Cell& spec) {
    Cell* result = make_in(block, 0, 0, 0);
    int32_t length = block::rs_length(spec);
    for (int32_t i = 0; i < length; ++i) {
        Cell element = resolved(block::rs_head(spec)[i]);
        switch (cell::type_of(element)) {
        case TYPE_DATATYPE: set_bit(*result, element.w1); break;
        case TYPE_TYPESET: or_into(*result, element); break;
        // A word whose value is itself a word counts as object!.
        case TYPE_WORD: set_bit(*result, TYPE_OBJECT); break;
        case TYPE_BLOCK: break;
        default: raise(err::script::invalid_type_spec, &element);
        }
    }
    return result;
}

Cell* push(const Cell& typeset) {
    return stack::push(typeset);
}

Cell* to_block(const Cell& typeset, Cell& result) {
    Cell set = typeset; // the source may be the result cell itself
    block::make_at(result, 4);
    for (uint32_t t = 1; t <= datatype::highest_type(); ++t) {
        if (!listed(set, t)) continue;
        Cell word = word::load(datatype::name_of(t).name);
        block::append_value(result, word);
    }
    return &result;
}

int32_t count(const Cell& typeset) {
    int32_t n = 0;
    for (uint32_t t = 1; t <= datatype::highest_type(); ++t) n += listed(typeset, t);
    return n;
}

void add_type(Cell& typeset, const Cell& given) {
    Cell value = resolved(given);
    switch (cell::type_of(value)) {
    case TYPE_TYPESET: or_into(typeset, value); break;
    case TYPE_DATATYPE: set_bit(typeset, value.w1); break;
    default: raise(err::script::invalid_arg, &value);
    }
}

void do_bitwise(int32_t op) {
    Cell* args = frame_args();
    // For op 8 the frame result is left as it is.
    if (op == 8) return;
    uint32_t right_type = cell::type_of(args[1]);
    if (right_type != TYPE_TYPESET && right_type != TYPE_DATATYPE)
        raise(err::script::invalid_arg, &args[1]);
    Cell* result = clear(*stack::push_raw());
    Cell right = args[1];
    // A datatype on the right becomes a one-bit typeset, so both operands then go through the same
    // word-by-word loop.
    if (right_type == TYPE_DATATYPE) {
        set_bit(*result, right.w1);
        right = *result;
    }
    uint32_t* out[] = {&result->w1, &result->w2, &result->w3};
    const uint32_t left[] = {args[0].w1, args[0].w2, args[0].w3};
    const uint32_t other[] = {right.w1, right.w2, right.w3};
    for (int i = 0; i < 3; ++i) {
        switch (op) {
        case 5:
        case 9: *out[i] = left[i] | other[i]; break;
        case 6:
        case 10: *out[i] = left[i] & other[i]; break;
        case 7:
        case 12: *out[i] = left[i] ^ other[i]; break;
        // Exclude keeps only the left bits that are absent from the right.
        case 11: *out[i] = left[i] & ~other[i]; break;
        default:
            runtime::quit_with_error(runtime::fatal::no_switch_matched, runtime::caller_address());
        }
    }
    // The result is copied into the frame's result cell.
    stack::set_last(*result);
}

void init() {
    // to shares make, so a typeset is copied and a block is built element by element.
    datatype::register_type(TYPE_TYPESET, 0, "typeset!",
                            {{Slot::make, make},
                             {Slot::to, make},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::compare, compare},
                             {Slot::and_, and_},
                             {Slot::complement, complement},
                             {Slot::or_, or_},
                             {Slot::xor_, xor_},
                             {Slot::find, find}});
}

} // namespace kiv::typeset
