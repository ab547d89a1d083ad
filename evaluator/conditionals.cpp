#include "evaluator/conditionals.h"

#include "datatypes/block.h"
#include "datatypes/dispatch.h"
#include "datatypes/logic.h"
#include "datatypes/natives.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/interpreter.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace kiv::natives {
namespace {

Cell* arg(uint32_t i) {
    return stack::state.base + i;
}

void none_result() {
    stack::reset();
    none::push();
}

// Evaluates a block argument in the native's frame as its result.
void eval_result(const Cell& block) {
    interpreter::eval_here(block);
}

// The values `any` and `all` stop at.
struct Truthy {
    bool operator()(const Cell& value) const { return !logic::counts_false(value); }
};
struct Falsy {
    bool operator()(const Cell& value) const { return logic::counts_false(value); }
};

// Evaluates the block's expressions one by one in a frame of their own,
// the value of each copied to the native's slot 0, until `Stop` accepts
// one; true when it stopped (or an exit is pending). The argument stack
// is left as it was.
template <class Stop>
bool each_expression(const Cell& block) {
    struct Walk {
        bool handed;
        bool stopped;
    } walk{false, false};
    interpreter::core::EachValue each{[](void* context, uint32_t next) {
                                          auto& walk = *static_cast<Walk*>(context);
                                          walk.handed = true;
                                          if (!Stop{}(*stack::state.base)) return next;
                                          walk.stopped = true;
                                          return interpreter::core::no_more;
                                      },
                                      &walk, interpreter::core::no_more};
    Cell* top = stack::state.top;
    stack::mark_native(words::word<"<body>">());
    interpreter::eval_each(block, each);
    if (runtime::record.pending) return true;
    if (walk.handed)
        stack::unwind_last();
    else
        stack::unwind();
    stack::state.top = top;
    return walk.stopped;
}

} // namespace

void if_(bool, const int32_t*) {
    if (logic::false_q())
        none_result();
    else
        eval_result(*arg(1));
}

void unless(bool, const int32_t*) {
    if (logic::false_q())
        eval_result(*arg(1));
    else
        none_result();
}

void either(bool, const int32_t*) {
    eval_result(*arg(logic::true_q() ? 1 : 2));
}

void any(bool, const int32_t*) {
    Cell conds = *arg(0);
    stack::push(conds);
    bool found = each_expression<Truthy>(conds);
    if (runtime::record.pending) return;
    if (!found)
        none_result();
    else
        stack::keep();
}

void all(bool, const int32_t*) {
    Cell conds = *arg(0);
    if (block::rs_length(conds) <= 0) return none_result();
    stack::push(conds);
    bool failed = each_expression<Falsy>(conds);
    if (runtime::record.pending) return;
    if (failed)
        none_result();
    else
        stack::keep();
}

void switch_(bool, const int32_t* refinements) {
    Cell value = *arg(0);
    Cell cases = *arg(1);
    const Cell* chosen = nullptr;
    if (cell::type_of(value) != TYPE_BLOCK) {
        Pin pin(cases.w2);
        Buffer* b = pin.buffer();
        const Cell* tail = b->tail_cell();
        bool by_word = word::spelled_alike(cell::type_of(value));
        uint32_t folded = by_word ? symbol::resolve(value.w2) : 0;
        for (const Cell* c = b->head_cell() + std::min<uint32_t>(cases.w1, b->length()); c < tail;
             ++c) {
            if (cell::type_of(*c) != cell::type_of(value) ||
                !(by_word ? word::spells(c->w2, value.w2, folded)
                          : dispatch::compare(*c, value, 0)))
                continue;
            for (const Cell* next = c + 1; next < tail; ++next) {
                if (cell::type_of(*next) == TYPE_BLOCK) {
                    chosen = next;
                    break;
                }
            }
            break;
        }
        if (chosen) {
            return eval_result(*chosen);
        }
    }
    if (refinements[0] >= 0) {
        return eval_result(*arg(uint32_t(refinements[0])));
    }
    none_result();
}

// A case's walk of its block: each condition's value, then, for a true
// one, the value of the branch after it.
struct Casing {
    // The block's node: its cells are read as the block now is, as the
    // walk of its conditions reads them.
    NodeId node;
    bool all;
    bool matched;
    // The walk gives the value of a branch that is no block next.
    bool branch;

    uint32_t take(uint32_t next) {
        if (branch) {
            branch = false;
            matched = true;
            return all ? next : interpreter::core::no_more;
        }
        matched = false;
        Buffer* buffer = memory::buffer_of(node);
        if (next >= buffer->length())
            runtime::fire_error(runtime::Category::script, err::script::need_value,
                                &words::symbol_word<"case">());
        if (!logic::true_q()) return next + 1;
        if (cell::type_of(buffer->head_cell()[next]) != TYPE_BLOCK) {
            branch = true;
            return next;
        }
        Cell block = buffer->head_cell()[next];
        interpreter::eval_here(block);
        matched = true;
        return all ? next + 1 : interpreter::core::no_more;
    }
};

void case_(bool, const int32_t* refinements) {
    Cell cases = *arg(0);
    if (block::rs_length(cases) <= 0) return none_result();
    stack::push(cases);
    stack::mark_native(words::word<"<anon>">());
    Casing casing{cases.w2, refinements[0] >= 0, false, false};
    interpreter::core::EachValue each{
        [](void* context, uint32_t next) { return static_cast<Casing*>(context)->take(next); },
        &casing, interpreter::core::no_more};
    interpreter::eval_each(cases, each);
    if (runtime::record.pending) return;
    if (!casing.matched) {
        stack::reset();
        none::push();
    }
    stack::unwind_last();
    stack::keep();
}

void register_conditionals() {
    register_native(number::if_, if_, {2, 0});
    register_native(number::unless, unless, {2, 0});
    register_native(number::either, either, {3, 0});
    register_native(number::any, any, {1, 0});
    register_native(number::all, all, {1, 0});
    register_native(18, switch_, {2, 1});
    register_native(19, case_, {1, 1});
}

} // namespace kiv::natives
