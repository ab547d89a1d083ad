/*
 * Keeps a registry of types indexed by type id: a name table, a flag per registered id, and a flat
 * action table holding one row of function pointers per type. init allocates the tables zeroed and
 * must run before any register_type; release frees them. register_type starts a row as a copy of
 * the parent's row and then overrides the slots it names, so a child inherits every action it does
 * not replace. The file also builds datatype! values, registers datatype!'s own form, mold and
 * compare actions, and binds a word to each built-in type name.
 */
#include "datatypes/datatype.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "datatypes/context.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kiv {
namespace datatype {
namespace {

// Largest id registered so far, as returned by highest_type.
uint32_t highest = 0;
// Indexed by type id; zeroed at init, so a null name marks an id that has not registered.
TypeName* names = nullptr;
// Which type ids have registered: a parent must be among them.
bool registered[max_types];

// to_chars writes no terminator, so the digit count is passed as the precision; 24 bytes hold the
// 20 digits of any 64-bit value.
void print_line(const char* label, size_t number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::fprintf(stderr, "%s%.*s\n", label, int(end - digits), digits);
}

// Registration faults are programming errors: report them and end the
// process with a runtime error.
[[noreturn]] void registration_failed(const char* what, uint32_t type, size_t found,
                                      size_t expected) {
    std::fprintf(stderr, "*** Datatype Error: %s: ", what);
    print_line("", type);
    print_line("*** Found: ", found);
    print_line("*** Expected: ", expected);
    runtime::quit_with_error(runtime::fatal::assertion_failed, runtime::caller_address());
}

} // namespace

// Row of type t starts at t * row_size; the action of slot s is stored at index s - 1.
action::AnyFn* action_table = nullptr;

// Zeroed allocation leaves row 0 all null and every name null, which register_type and
// printed_name rely on.
void init() {
    names = static_cast<TypeName*>(heap::allocate_zeroed(sizeof(TypeName) * max_types));
    action_table = static_cast<action::AnyFn*>(
        heap::allocate_zeroed(sizeof(action::AnyFn) * max_types * row_size));
    highest = 0;
    std::memset(registered, 0, sizeof registered);
}

// The registered flags are left as they are; only init clears them.
void release() {
    heap::free(names);
    heap::free(action_table);
    names = nullptr;
    action_table = nullptr;
    highest = 0;
}

namespace {

// The function of an entry for a slot: null when unsupported, else a
// function of the slot's family.
action::AnyFn checked_function(const action::Entry& e, uint32_t type, uint32_t slot) {
    // An unsupported entry stores null, so it overrides an action that the parent row would
    // otherwise pass down.
    if (e.kind == action::Entry::unsupported) return nullptr;
    // Slots are numbered from 1, so the family table is indexed by slot - 1.
    if (e.family != action::slot_family[slot - 1])
        registration_failed("action of the wrong kind in slot", type, slot, slot);
    return e.fn;
}

} // namespace

void register_type(uint32_t type, uint32_t parent, const char* name,
                   std::initializer_list<std::pair<Slot, action::Entry>> slots) {
    // Id 0 is rejected: its row is the empty parent row of root types.
    if (type == 0 || type >= max_types) registration_failed("invalid type id", type, type, 56);
    // A parent must have registered earlier, so registrations must run parents first; a type that
    // names itself as parent fails on its first registration, because its flag is set only at the
    // end.
    if (parent >= max_types || (parent != 0 && !registered[parent]))
        registration_failed("parent not registered for type", type, parent, parent);

    if (type > highest) highest = type;
    // The stored length is one less than the name's, so "date!" is stored with length 4; the word
    // stays unset until make_type_words.
    names[type] = {name, uint32_t(std::strlen(name) - 1), Cell{cell::unset_header, 0, 0, 0}};

    action::AnyFn* row = action_table + type * row_size;
    // Row 0 is never registered: a type without a parent starts empty.
    std::memcpy(row, action_table + parent * row_size, sizeof(action::AnyFn) * slot_count);
    // Indexed by slot number, which starts at 1, hence the extra element.
    bool named[slot_count + 1] = {};
    for (const auto& [s, e] : slots) {
        auto slot = uint32_t(s);
        if (named[slot]) registration_failed("slot named twice for type", type, slot, slot);
        named[slot] = true;
        row[slot - 1] = checked_function(e, type, slot);
    }
    registered[type] = true;
}

uint32_t highest_type() {
    return highest;
}

bool is_registered(uint32_t type) {
    return type < max_types && registered[type];
}

// No bounds check: the caller must pass an id below max_types.
const TypeName& name_of(uint32_t type) {
    return names[type];
}

Cell* make_at(Cell& c, uint32_t type) {
    // The described type id is carried in w1.
    c = Cell{TYPE_DATATYPE, type, 0, 0};
    return &c;
}

Cell* push(uint32_t type) {
    return make_at(*stack::push_raw(), type);
}

Cell* make_in(Cell& block, uint32_t type) {
    return make_at(*cell::alloc_tail(block), type);
}

namespace {

// The name of a datatype value. A type whose datatype is not built yet has
// no registered name, but its word exists and its value can be shown.
TypeName printed_name(uint32_t type) {
    const TypeName& n = name_of(type);
    if (n.name) return n;
    // Fallback for built-in ids 1 to type_count before they register; other ids print as
    // datatype!.
    const char* name = type <= type_count ? type_names[type] : "datatype!";
    return {name, uint32_t(std::strlen(name) - 1), Cell{}};
}

int32_t form(const Cell* value, Cell* buffer, const Cell*, int32_t part) {
    TypeName n = printed_name(value->w1);
    // Appends the stored length, i.e. every character but the last, so "datatype!" forms as
    // "datatype"; returns part less the bytes written.
    string::append_bytes(*buffer, reinterpret_cast<const uint8_t*>(n.name), uint32_t(n.length));
    return part - int32_t(n.length);
}

int32_t mold(const Cell* value, Cell* buffer, bool, bool all, bool, const Cell*, int32_t part,
             int32_t) {
    TypeName n = printed_name(value->w1);
    if (all) string::append_c_string(*buffer, "#(");
    // Writes the whole name, e.g. "#(date!)" when all is set, which is why part also loses the 3
    // wrapper bytes.
    string::append_bytes(*buffer, reinterpret_cast<const uint8_t*>(n.name), uint32_t(n.length + 1));
    if (all) string::append_c_string(*buffer, ")");
    return part - int32_t(n.length + 1) - (all ? 3 : 0);
}

int32_t compare(const Cell* value1, const Cell* value2, int32_t op) {
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 10:
    case 11:
    // 0 only when the other value is a datatype! of the same id, 1 otherwise; any other op gives
    // -2.
    case 12: return cell::type_of(*value2) == TYPE_DATATYPE && value2->w1 == value1->w1 ? 0 : 1;
    default: return -2;
    }
}

} // namespace

void register_datatype() {
    // Root type: parent 0, so unnamed slots start empty.
    register_type(TYPE_DATATYPE, 0, "datatype!",
                  {{Slot::form, form}, {Slot::mold, mold}, {Slot::compare, compare}});
}

void make_type_words() {
    // Binds each built-in type name's word to its datatype value; the word is recorded in names
    // only where the id fits the table.
    for (uint32_t type = 1; type <= type_count; ++type) {
        Cell word = word::load(type_names[type]);
        Cell value;
        make_at(value, type);
        word::set(word, value);
        if (type < max_types) names[type].word = word;
    }
}

Cell take_pushed() {
    // Copies the top cell before popping, so the result does not point into the stack.
    Cell value = *stack::get_top();
    stack::pop(1);
    return value;
}

} // namespace datatype

} // namespace kiv
