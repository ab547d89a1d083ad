#include "console/evaluation.h"

#include "datatypes/block.h"
#include "datatypes/function.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/exits.h"
#include "evaluator/trap.h"
#include "runtime/roots.h"
#include "runtime/stack.h"

namespace kiv::console {
namespace {

// Sets the input's floor while it runs: the console's own calls are not
// the input's. Puts the old floor back however the evaluation ends.
class InputFloor {
  public:
    InputFloor() : frame_(stack::state.input_floor), parens_(stack::state.input_floor_parens) {
        stack::state.input_floor = stack::state.ctop;
        stack::state.input_floor_parens = stack::state.frameless_parens;
    }
    ~InputFloor() {
        stack::state.input_floor = frame_;
        stack::state.input_floor_parens = parens_;
    }

  private:
    const stack::Frame* frame_;
    uint32_t parens_;
};

// console-evaluate code: evaluates the code under a trap and a catch of
// throws named `console`, above the console's frames. The result is a
// block of two values: the word done and the code's value, thrown and the
// value thrown to the console, or raised and the error.
void evaluate(Cell* args) {
    Rooted<Cell> code(args[0]);
    Rooted<Cell> value;
    bool thrown = false;
    bool ended;
    {
        InputFloor floor;
        ended = trap::run([&] { thrown = natives::catch_named(*code, words::word<"console">()); },
                          *value);
    }
    const char* outcome = !ended ? "raised" : thrown ? "thrown" : "done";
    Rooted<Cell> result;
    block::make_at(*result, 2);
    block::append_value(*result, word::load(outcome));
    block::append_value(*result, *value);
    args[0] = *result;
}

} // namespace

void register_evaluation_routines() {
    routine::register_named("console-evaluate", evaluate);
}

} // namespace kiv::console
