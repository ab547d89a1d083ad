/*
 * Connects action calls to the datatype functions that serve them. The stack entries read their
 * arguments from the current frame (`stack::state.base` plus a slot) and their refinement words,
 * turn them into plain arguments and call the function that `lookup` finds for the type of the
 * first argument. `result` then stores what that function returned as the frame's result.
 * `stack_entries` lists the entries by slot, and `slot_of` maps an entry back to its slot. The
 * typed entries below it forward ordinary arguments the same way. The compare helpers turn a
 * type's raw answer into the truth of an operator code.
 */
#include "datatypes/dispatch.h"

#include <array>
#include <climits>

#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/port.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace kiv::dispatch {
namespace {

// The arguments of the current frame and the refinement words of a stack
// entry: a refinement is present when its word is not -1, and its first
// argument is the frame cell at that slot.
Cell* arg(uint32_t i) {
    // No bounds check: `i` must be a slot that the current frame has.
    return stack::state.base + i;
}
bool flag(const int32_t* refs, uint32_t i) {
    // Only a negative word means absent, so a refinement whose argument sits at slot 0 still
    // counts as present.
    return refs[i] >= 0;
}
const Cell* ref_arg(const int32_t* refs, uint32_t i) {
    // Points into the live frame, so the pointer is valid only while that frame stands.
    return refs[i] < 0 ? nullptr : stack::state.base + refs[i];
}

// Stores a typed entry's result as the frame's result unless it wrote it
// there itself.
void result(const Cell* value) {
    // A null return leaves the frame's result untouched. A return of slot 0 is skipped because
    // that cell already holds the result.
    if (value && value != stack::state.base) stack::set_last(*value);
}

uint32_t type_argument(const Cell& proto) {
    // `make integer! x` yields the type carried in the datatype's `w1`. `make 5 x` yields
    // TYPE_INTEGER, the prototype's own type.
    return cell::type_of(proto) == TYPE_DATATYPE ? proto.w1 : cell::type_of(proto);
}

// The types whose /part argument counts values of a series.
bool is_series_type(uint32_t type) {
    return series::is_series_type(type) || type == TYPE_MAP;
}

int32_t tail_index(const Cell& series) {
    // `w2` names the buffer, so its length is the tail index. `w1` is the position that
    // `clamp_to_tail` compares against it.
    Buffer* b = memory::buffer_of(series.w2);
    return int32_t(b->length());
}

void clamp_to_tail(Cell& series) {
    int32_t tail = tail_index(series);
    // A position past the tail is pulled back to it. For example, index 7 over a buffer of length
    // 5 becomes 5.
    if (int32_t(series.w1) > tail) series.w1 = uint32_t(tail);
}

// The count of a /part argument measured in `counted` (which it may move
// back for a negative count), and whether the call has any effect.
struct PartCount {
    int32_t count;
    bool effect;
};

// Raises invalid-part when `counted` is not a series or map, or has no buffer.
PartCount part_count(Cell& counted, const Cell& part, bool change) {
    uint32_t type = cell::type_of(counted);
    if (!is_series_type(type) || !counted.w2)
        runtime::fire_error(runtime::Category::script, err::script::invalid_part, &part);
    // For port! and image! under change, the position is left unclamped and only an integer count
    // is accepted.
    bool positional = type == TYPE_PORT || type == TYPE_IMAGE;
    if (!(change && positional)) clamp_to_tail(counted);
    int32_t count;
    if (cell::type_of(part) == TYPE_INTEGER) {
        count = integer::get(part);
    } else {
        // A series /part must be the same type over the same buffer. Otherwise it raises through
        // `invalid_refine`.
        if (cell::type_of(part) != type || part.w2 != counted.w2 || (change && positional))
            series::invalid_refine("part", part);
        // The count is the distance between the positions. With `counted` at 2 and `part` at 6
        // (clamped to the tail first), the count is 4.
        int32_t index = std::min(int32_t(part.w1), tail_index(part));
        count = index - int32_t(counted.w1);
    }
    // A positional change never goes backward, so a negative count becomes no change.
    if (count < 0 && change && positional) count = 0;
    // A zero count, or a negative count with nothing before the head, has no effect. Callers then
    // skip or zero the action.
    if (count == 0 || (count < 0 && counted.w1 == 0)) return {0, false};
    // A negative count moves `counted` back and becomes positive. Index 3 with count -5 moves back
    // 3, leaving index 0 and count 3.
    if (count < 0) {
        // Widened: the most negative count has no negation in 32 bits.
        auto back = int32_t(std::min(-int64_t(count), int64_t(int32_t(counted.w1))));
        counted.w1 -= uint32_t(back);
        count = back;
    }
    return {count, true};
}

// The stack entries, one per slot.

void entry_make(const int32_t*) {
    // The type comes from the prototype in slot 0, so `make` and `to` find the function of that
    // type rather than of a datatype! value.
    result(make(arg(0), arg(1), type_argument(*arg(0))));
}
void entry_to(const int32_t*) {
    result(to(arg(0), arg(1), type_argument(*arg(0))));
}

void entry_random(const int32_t* refs) {
    // Refinements 0 to 2 are passed as three flags in order.
    result(lookup<Slot::random>(*arg(0))(arg(0), flag(refs, 0), flag(refs, 1), flag(refs, 2)));
}

void entry_reflect(const int32_t*) {
    // The function receives the `w2` word of slot 1, not the cell itself.
    result(lookup<Slot::reflect>(*arg(0))(arg(0), arg(1)->w2));
}

// Makes slot 0 a new string from `write` (which appends the text of the
// value to the buffer it is given), cut to the /part limit when there is one.
template <class Write>
void text_into_result(const Cell* part, Write write) {
    // Without /part there is effectively no limit.
    int32_t limit = part ? integer::get(*part) : INT32_MAX;
    // A non-positive /part makes slot 0 an empty string without calling the writer at all.
    if (part && limit <= 0) {
        string::make_at(*arg(0), 1);
        stack::keep();
        return;
    }
    Cell value = *arg(0); // stays reachable in slot 0
    // Keeping slot 0 before pushing makes the new buffer cell land above it.
    stack::keep();
    Cell* buffer = stack::push_raw();
    string::make_at(*buffer, 16);
    write(value, *buffer, limit);
    // Writers may exceed the limit, so the buffer is cut to exactly `limit` characters.
    if (part) string::truncate_buffer(memory::buffer_of(buffer->w2), uint32_t(limit));
    stack::set_last(*buffer);
    stack::keep();
}

void entry_form(const int32_t* refs) {
    // Refinement 0 is /part and is passed on as the limit cell.
    form_into_result(ref_arg(refs, 0));
}

void entry_mold(const int32_t* refs) {
    // Refinement 3 is /part. Refinements 0 to 2 go out as only, all and flat, and the indent
    // starts at 0.
    const Cell* part = ref_arg(refs, 3);
    text_into_result(part, [&](const Cell& value, Cell& buffer, int32_t limit) {
        lookup<Slot::mold>(value)(&value, &buffer, flag(refs, 0), flag(refs, 1), flag(refs, 2),
                                  part, limit, 0);
    });
}

void entry_eval_path(const int32_t* refs) {
    // Refinement 0 selects setting: slot 2 then becomes the value to store. Otherwise the value is
    // null and the path is read.
    bool set = flag(refs, 0);
    result(eval_path(arg(0), arg(1), set ? arg(2) : nullptr, nullptr, nullptr, nullptr, -1, false,
                     false, true, false));
}

// Arithmetic and navigation: the type's function reads the frame itself.
template <Slot S>
void entry_frame(const int32_t*) {
    // The function takes no arguments. It reads the frame and stores the result itself, so
    // `result` is not called.
    lookup<S> (*arg(0))();
}

template <Slot S>
void entry_unary_in_place(const int32_t*) {
    // The function works on slot 0 in place. Its return goes through `result`, which skips it when
    // it is slot 0 itself.
    result(lookup<S>(*arg(0))(arg(0)));
}

void entry_round(const int32_t* refs) {
    // Refinement 0 is passed as its argument cell, refinements 1 to 6 as flags.
    result(lookup<Slot::round>(*arg(0))(arg(0), ref_arg(refs, 0), flag(refs, 1), flag(refs, 2),
                                        flag(refs, 3), flag(refs, 4), flag(refs, 5),
                                        flag(refs, 6)));
}

template <Slot S>
void entry_predicate(const int32_t*) {
    // The type's bool answer replaces slot 0 as a logic! value.
    logic::make_at(*arg(0), lookup<S>(*arg(0))(arg(0)));
    stack::keep();
}

// append and insert: refinements /part /only /dup. Calls the type's
// function with the counts of /part and /dup. The frame is read again
// after the lookup, so that little is kept across its checked path and
// the common call saves one register at most.
[[gnu::always_inline]] inline void insert_call(const int32_t* refs, int32_t part, int32_t dup,
                                               bool at_tail) {
    bool only = flag(refs, 1);
    // Both actions go through this one lookup; `at_tail` tells the function which of them runs.
    result(lookup<Slot::append>(*arg(0))(arg(0), arg(1), part, only, dup, at_tail));
}

// With /part or /dup: out of line, so that the common call has nothing
// of theirs to set up.
[[gnu::noinline]] void insert_counted(const int32_t* refs, bool at_tail) {
    // -1 means no /part was given.
    int32_t part = -1;
    if (const Cell* p = ref_arg(refs, 0)) {
        // The /part count is measured in slot 1, the value being inserted, not the target series.
        PartCount c = part_count(*arg(1), *p, false);
        // With no effect the action returns before calling anything, leaving the frame's result as
        // it was.
        if (!c.effect) return;
        part = c.count;
    }
    int32_t dup = 1;
    if (const Cell* d = ref_arg(refs, 2)) {
        dup = integer::get(*d);
        // A /dup of zero or less inserts nothing and returns at once.
        if (dup <= 0) return;
    }
    insert_call(refs, part, dup, at_tail);
}

// The stack entries of append (at_tail) and insert.
template <bool at_tail>
void insert_entry(const int32_t* refs) {
    Cell* series = arg(0);
    // Only insert clamps the target's position to its tail. It skips port! and series without a
    // buffer.
    if (!at_tail && cell::type_of(*series) != TYPE_PORT && series->w2) clamp_to_tail(*series);
    // Either refinement takes the out-of-line path. Only the plain call has both defaults set up
    // here.
    if (flag(refs, 0) || flag(refs, 2)) return insert_counted(refs, at_tail);
    insert_call(refs, -1, 1, at_tail);
}

void entry_change(const int32_t* refs) {
    Cell* series = arg(0);
    int32_t part = -1;
    if (const Cell* p = ref_arg(refs, 0)) {
        // Unlike insert, /part is measured in the target series itself.
        PartCount c = part_count(*series, *p, true);
        // A /part with no effect still calls change, with a count of 0.
        part = c.effect ? c.count : 0;
    }
    int32_t dup = 1;
    if (const Cell* d = ref_arg(refs, 2)) {
        dup = integer::get(*d);
        if (dup <= 0) return;
    }
    result(lookup<Slot::change>(*series)(series, arg(1), part, flag(refs, 1), dup));
}

void entry_copy(const int32_t* refs) {
    const Cell* types = ref_arg(refs, 2);
    // /types must be a datatype! or typeset!, else expect-arg is raised with `types` as its second
    // argument.
    if (types && cell::type_of(*types) != TYPE_DATATYPE && cell::type_of(*types) != TYPE_TYPESET)
        runtime::fire_error(runtime::Category::script, err::script::expect_arg, nullptr, types);
    // A fresh unset cell is pushed above the frame for the copy to write into.
    Cell* out = stack::push_raw();
    *out = Cell{cell::unset_header, 0, 0, 0};
    result(copy(arg(0), out, ref_arg(refs, 0), flag(refs, 1), types));
}

void entry_find(const int32_t* r) {
    // Refinements 0, 5 and 6 carry argument cells. Refinements 1 to 4 and 7 to 10 are flags.
    result(find(arg(0), arg(1), ref_arg(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4),
                ref_arg(r, 5), ref_arg(r, 6), flag(r, 7), flag(r, 8), flag(r, 9), flag(r, 10)));
}

void entry_select(const int32_t* r) {
    result(lookup<Slot::select>(*arg(0))(arg(0), arg(1), ref_arg(r, 0), flag(r, 1), flag(r, 2),
                                         flag(r, 3), flag(r, 4), ref_arg(r, 5), ref_arg(r, 6),
                                         flag(r, 7), flag(r, 8)));
}

void entry_length(const int32_t*) {
    // A negative length from the type is answered as none; zero and above become an integer!.
    int32_t n = length(arg(0));
    if (n < 0)
        none::make_at(*arg(0));
    else
        integer::make_at(*arg(0), n);
    stack::keep();
}

void entry_move(const int32_t* refs) {
    result(lookup<Slot::move>(*arg(0))(arg(0), arg(1), ref_arg(refs, 0)));
}

void entry_pick(const int32_t*) {
    // Both the numeric index and the original index cell are passed.
    result(pick(arg(0), get_index_argument(), arg(1)));
}

void entry_poke(const int32_t*) {
    // The result is the poked value as slot 2 held it before the call, whatever poke does to that
    // cell.
    Cell value = *arg(2);
    poke(arg(0), get_index_argument(), arg(2), arg(1));
    stack::set_last(value);
}

void entry_put(const int32_t* refs) {
    result(lookup<Slot::put>(*arg(0))(arg(0), arg(1), arg(2), flag(refs, 0)));
}

void entry_remove(const int32_t* refs) {
    // Both refinements are passed as argument cells, null when absent.
    result(remove(arg(0), ref_arg(refs, 0), ref_arg(refs, 1)));
}

void entry_reverse(const int32_t* refs) {
    result(lookup<Slot::reverse>(*arg(0))(arg(0), ref_arg(refs, 0), ref_arg(refs, 1)));
}

void entry_sort(const int32_t* r) {
    result(lookup<Slot::sort>(*arg(0))(arg(0), flag(r, 0), ref_arg(r, 1), ref_arg(r, 2),
                                       ref_arg(r, 3), flag(r, 4), flag(r, 5), flag(r, 6)));
}

template <Slot S>
void entry_pair(const int32_t*) {
    // Shared by swap and rename, which take exactly slots 0 and 1.
    result(lookup<S>(*arg(0))(arg(0), arg(1)));
}

void entry_take(const int32_t* refs) {
    result(lookup<Slot::take>(*arg(0))(arg(0), ref_arg(refs, 0), flag(refs, 1), flag(refs, 2)));
}

void entry_trim(const int32_t* r) {
    result(lookup<Slot::trim>(*arg(0))(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3),
                                       flag(r, 4), ref_arg(r, 5)));
}

void entry_modify(const int32_t* refs) {
    result(lookup<Slot::modify>(*arg(0))(arg(0), arg(1), arg(2), flag(refs, 0)));
}

void entry_open(const int32_t* r) {
    result(lookup<Slot::open>(*arg(0))(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3),
                                       ref_arg(r, 4)));
}

void entry_read(const int32_t* r) {
    result(lookup<Slot::read>(*arg(0))(arg(0), ref_arg(r, 0), ref_arg(r, 1), flag(r, 2), flag(r, 3),
                                       flag(r, 4), ref_arg(r, 5)));
}

void entry_write(const int32_t* r) {
    result(lookup<Slot::write>(*arg(0))(arg(0), arg(1), flag(r, 0), flag(r, 1), flag(r, 2),
                                        flag(r, 3), ref_arg(r, 4), ref_arg(r, 5), ref_arg(r, 6),
                                        ref_arg(r, 7)));
}

} // namespace

// The action entry table in slot order; slot 0 and slots 8 and 9 have no
// entry.
const std::array<StackEntry, slot_count + 1> stack_entries = {
    nullptr,
    entry_make,
    entry_random,
    entry_reflect,
    entry_to,
    entry_form,
    entry_mold,
    entry_eval_path,
    nullptr,
    nullptr,
    entry_frame<Slot::absolute>,
    entry_frame<Slot::add>,
    entry_frame<Slot::divide>,
    entry_frame<Slot::multiply>,
    entry_unary_in_place<Slot::negate>,
    entry_frame<Slot::power>,
    entry_frame<Slot::remainder>,
    entry_round,
    entry_frame<Slot::subtract>,
    entry_predicate<Slot::even_q>,
    entry_predicate<Slot::odd_q>,
    entry_frame<Slot::and_>,
    entry_unary_in_place<Slot::complement>,
    entry_frame<Slot::or_>,
    entry_frame<Slot::xor_>,
    insert_entry<true>,
    entry_frame<Slot::at>,
    entry_frame<Slot::back>,
    entry_change,
    entry_unary_in_place<Slot::clear>,
    entry_copy,
    entry_find,
    entry_frame<Slot::head>,
    entry_frame<Slot::head_q>,
    entry_frame<Slot::index_q>,
    insert_entry<false>,
    entry_length,
    entry_move,
    entry_frame<Slot::next>,
    entry_pick,
    entry_poke,
    entry_put,
    entry_remove,
    entry_reverse,
    entry_select,
    entry_sort,
    entry_frame<Slot::skip>,
    entry_pair<Slot::swap>,
    entry_frame<Slot::tail>,
    entry_frame<Slot::tail_q>,
    entry_take,
    entry_trim,
    entry_unary_in_place<Slot::create>,
    entry_unary_in_place<Slot::close>,
    entry_unary_in_place<Slot::delete_>,
    entry_modify,
    entry_open,
    entry_unary_in_place<Slot::open_q>,
    entry_unary_in_place<Slot::query>,
    entry_read,
    entry_pair<Slot::rename>,
    entry_unary_in_place<Slot::update>,
    entry_write,
};

// A linear scan from slot 1. The `e` check stops a null entry from matching slots 8 and 9, and
// null or unknown entries give 0.
uint32_t slot_of(StackEntry e) {
    for (uint32_t i = 1; i <= slot_count; ++i)
        if (e && stack_entries[i] == e) return i;
    return 0;
}

action::AnyFn get_action_ptr_from(uint32_t type, const Cell& value, Slot slot) {
    // An unregistered type raises internal not-done before anything is looked up.
    if (!datatype::is_registered(type)) [[unlikely]]
        runtime::fire_error(runtime::Category::internal, err::internal::not_done);
    // A port whose actor is a handle! runs the native actor of the slot.
    if (type == TYPE_PORT && uint32_t(slot) >= port::first_actor_slot) [[unlikely]] {
        if (const port::ActorTable* actors = port::native_actors(value)) {
            action::AnyFn fn = (*actors)[uint32_t(slot) - port::first_actor_slot];
            if (!fn) runtime::fire_error(runtime::Category::access, err::access::no_port_action);
            return fn;
        }
    }
    action::AnyFn fn = datatype::entry(type, slot);
    // Raised as expect-arg against parameter 0, the argument whose type chose the function.
    if (!fn) [[unlikely]]
        error::raise_expect_arg(type, 0);
    return fn;
}

int32_t compare_value(const Cell& value1, const Cell& value2, int32_t op) {
    // Looked up before the switch, so a type with no compare entry raises even in the cases below
    // that do not use it.
    auto fn = lookup<Slot::compare>(value1);
    auto ordered = [](int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (cell::type_of(value1)) {
    // Logic values compare as the difference of their `w1`, for example 1 - 0 = 1.
    case TYPE_LOGIC: return int32_t(value1.w1) - int32_t(value2.w1);
    case TYPE_NATIVE:
    case TYPE_ACTION:
    // The values are widened to 64 bits so that `ordered` returns only -1, 0 or 1, never an
    // overflowed difference.
    case TYPE_OP: return ordered(int32_t(value1.w1), int32_t(value2.w1));
    case TYPE_FUNCTION:
    case TYPE_ROUTINE: return ordered(int32_t(value1.w3), int32_t(value2.w3));
    default: return fn(&value1, &value2, op);
    }
}

bool compare(const Cell& value1, const Cell& value2, int32_t op) {
    // The type's function is called directly here; `compare_value`'s special cases do not apply.
    int32_t r = lookup<Slot::compare>(value1)(&value1, &value2, op);
    switch (op) {
    case 0:
    case 2:
    case 9:
    case 10:
    case 11:
    // For the equality codes, an answer of -2 (not comparable) is simply false, with no error.
    case 12: return r == 0;
    // For code 1, not comparable counts as not equal and gives true.
    case 1: return r != 0;
    default: break;
    }
    // Only the ordering codes 3 to 6 reach this point, and for them not comparable is an error.
    if (r == -2)
        runtime::fire_error(runtime::Category::script, err::script::invalid_compare, &value1,
                            &value2);
    switch (op) {
    case 3: return r < 0;
    case 4: return r <= 0;
    case 5: return r > 0;
    case 6: return r >= 0;
    // Any other code is fatal rather than given an answer.
    default: runtime::quit_with_error(runtime::fatal::no_switch_matched, 0);
    }
}

Cell* compare_to_logic(int32_t op) {
    // The logic! result overwrites the first argument in slot 0.
    bool truth = compare(*arg(0), *arg(1), op);
    return logic::make_at(*arg(0), truth);
}

Cell* make(Cell* proto, const Cell* spec, uint32_t type) {
    // The function is chosen by `type`, while `proto` is what a port's actors are read from.
    auto fn = get_action_ptr_from(type, *proto, Slot::make);
    return reinterpret_cast<action::SlotFn<Slot::make>>(fn)(proto, spec, type);
}

Cell* to(Cell* proto, const Cell* spec, uint32_t type) {
    auto fn = get_action_ptr_from(type, *proto, Slot::to);
    return reinterpret_cast<action::SlotFn<Slot::to>>(fn)(proto, spec, type);
}

int32_t form(const Cell& value, Cell& buffer, const Cell* argument, int32_t part) {
    return lookup<Slot::form>(value)(&value, &buffer, argument, part);
}

int32_t mold(const Cell& value, Cell& buffer, bool only, bool all, bool flat, const Cell* argument,
             int32_t part, int32_t indent) {
    return lookup<Slot::mold>(value)(&value, &buffer, only, all, flat, argument, part, indent);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent,
                Cell* previous, int32_t index, bool case_, bool get, bool last, bool event) {
    // Looks up the entry directly instead of through `lookup`. A type without one raises
    // bad-path-type2, naming the element and the parent's datatype.
    action::AnyFn fn = datatype::entry(cell::type_of(*parent), Slot::eval_path);
    if (!fn) [[unlikely]] {
        Cell datatype{};
        datatype::make_at(datatype, cell::type_of(*parent));
        runtime::fire_error(runtime::Category::script, err::script::bad_path_type2, element,
                            &datatype);
    }
    return reinterpret_cast<action::EvalPathFn>(fn)(parent, element, value, path, grand_parent,
                                                    previous, index, case_, get, last, event);
}

Cell* copy(Cell* value, Cell* out, const Cell* part, bool deep, const Cell* types) {
    return lookup<Slot::copy>(*value)(value, out, part, deep, types);
}

Cell* find(Cell* series, const Cell* value, const Cell* part, bool only, bool case_, bool same,
           bool any, const Cell* with, const Cell* skip, bool last, bool reverse, bool tail,
           bool match) {
    return lookup<Slot::find>(*series)(series, value, part, only, case_, same, any, with, skip,
                                       last, reverse, tail, match);
}

Cell* select(Cell* series, const Cell* value, const Cell* part, bool only, bool case_, bool same,
             bool any, const Cell* with, const Cell* skip, bool last, bool reverse) {
    return lookup<Slot::select>(*series)(series, value, part, only, case_, same, any, with, skip,
                                         last, reverse);
}

Cell* append(Cell* series, const Cell* value, int32_t part, bool only, int32_t dup) {
    // `append` and `insert` differ in the slot they look up and in the `at_tail` flag.
    return lookup<Slot::append>(*series)(series, value, part, only, dup, true);
}

Cell* insert(Cell* series, const Cell* value, int32_t part, bool only, int32_t dup) {
    return lookup<Slot::insert>(*series)(series, value, part, only, dup, false);
}

int32_t length(Cell* series) {
    // Answers the type's raw length. `entry_length` turns a negative answer into none.
    return lookup<Slot::length_q>(*series)(series);
}

Cell* pick(Cell* series, int32_t index, const Cell* index_cell) {
    return lookup<Slot::pick>(*series)(series, index, index_cell);
}

Cell* poke(Cell* series, int32_t index, Cell* value, const Cell* index_cell) {
    return lookup<Slot::poke>(*series)(series, index, value, index_cell);
}

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    return lookup<Slot::put>(*series)(series, key, value, case_);
}

Cell* remove(Cell* series, const Cell* part, const Cell* key) {
    return lookup<Slot::remove>(*series)(series, part, key);
}

Cell* clear(Cell* series) {
    return lookup<Slot::clear>(*series)(series);
}

int32_t get_index_argument() {
    // Reads slot 1 of the current frame, so it is valid only inside a pick or poke frame.
    const Cell& index = *arg(1);
    switch (cell::type_of(index)) {
    case TYPE_INTEGER:
    case TYPE_CHAR: return int32_t(index.w2);
    case TYPE_LOGIC: return 2 - int32_t(index.w1);
    // The original cell still reaches pick and poke, so a type can handle other index kinds
    // itself.
    default: return 0;
    }
}

void form_into_result(const Cell* part) {
    text_into_result(part, [&](const Cell& value, Cell& buffer, int32_t limit) {
        // The /part cell is passed along with the numeric limit that `text_into_result` worked
        // out.
        lookup<Slot::form>(value)(&value, &buffer, part, limit);
    });
}

} // namespace kiv::dispatch
