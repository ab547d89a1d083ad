/*
 * Registers the type-test predicates: one routine per concrete type, which compares the argument's
 * type with a fixed type, and one per typeset word, which tests the argument's type against
 * whatever typeset that word holds when called. Both kinds are stamped out at compile time from
 * the two tables through index sequences, so each routine has its table index built in and does no
 * lookup by name. Registration fills typeset_word before the matching routine exists and tells the
 * interpreter which type or word each routine tests. Each routine overwrites args[0] with its
 * logic result.
 */
#include "library/predicates.h"

#include <cstddef>
#include <utility>

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "runtime/errors.h"
#include "runtime/types.h"

namespace kiv::predicates {
namespace {

struct TypeTest {
    const char* name;
    uint32_t type;
};

constexpr TypeTest type_tests[] = {
    {"bitset?", TYPE_BITSET},     {"binary?", TYPE_BINARY},
    {"block?", TYPE_BLOCK},       {"char?", TYPE_CHAR},
    {"email?", TYPE_EMAIL},       {"file?", TYPE_FILE},
    {"float?", TYPE_FLOAT},       {"get-path?", TYPE_GET_PATH},
    {"get-word?", TYPE_GET_WORD}, {"hash?", TYPE_HASH},
    {"integer?", TYPE_INTEGER},   {"issue?", TYPE_ISSUE},
    {"lit-path?", TYPE_LIT_PATH}, {"lit-word?", TYPE_LIT_WORD},
    {"logic?", TYPE_LOGIC},       {"map?", TYPE_MAP},
    {"none?", TYPE_NONE},         {"pair?", TYPE_PAIR},
    {"paren?", TYPE_PAREN},       {"path?", TYPE_PATH},
    {"percent?", TYPE_PERCENT},   {"refinement?", TYPE_REFINEMENT},
    {"set-path?", TYPE_SET_PATH}, {"set-word?", TYPE_SET_WORD},
    {"string?", TYPE_STRING},     {"tag?", TYPE_TAG},
    {"time?", TYPE_TIME},         {"typeset?", TYPE_TYPESET},
    {"tuple?", TYPE_TUPLE},       {"unset?", TYPE_UNSET},
    {"url?", TYPE_URL},           {"word?", TYPE_WORD},
    {"image?", TYPE_IMAGE},       {"date?", TYPE_DATE},
    {"money?", TYPE_MONEY},       {"ref?", TYPE_REF},
    {"point2D?", TYPE_POINT2D},   {"point3D?", TYPE_POINT3D},
    {"handle?", TYPE_HANDLE},     {"error?", TYPE_ERROR},
    {"action?", TYPE_ACTION},     {"native?", TYPE_NATIVE},
    {"datatype?", TYPE_DATATYPE}, {"function?", TYPE_FUNCTION},
    {"object?", TYPE_OBJECT},     {"op?", TYPE_OP},
    {"routine?", TYPE_ROUTINE},   {"vector?", TYPE_VECTOR},
};

// Each typeset predicate reads the value its word holds at every call.
constexpr const char* typeset_words[][2] = {
    {"any-list?", "any-list!"},
    {"any-block?", "any-block!"},
    {"any-function?", "any-function!"},
    {"any-object?", "any-object!"},
    {"any-path?", "any-path!"},
    {"any-string?", "any-string!"},
    {"any-word?", "any-word!"},
    {"series?", "series!"},
    {"number?", "number!"},
    {"immediate?", "immediate!"},
    {"scalar?", "scalar!"},
    {"all-word?", "all-word!"},
    {"any-point?", "any-point!"},
    {"planar?", "planar!"},
};
// Sizes both typeset_word and the index sequence that makes one in_typeset instance per row.
constexpr size_t typeset_count = std::size(typeset_words);

// The global words of the typesets, made once at registration.
Cell typeset_word[typeset_count];

template <size_t I>
void is_type(Cell* args) {
    // The argument cell is replaced by the result, so its type is read before the write.
    logic::make_at(args[0], cell::type_of(args[0]) == type_tests[I].type);
}

// A word that no longer holds a typeset raises script expect-val rather
// than reading another value as a type map.
template <size_t I>
void in_typeset(Cell* args) {
    // Read through the word at every call, so binding a word such as number! to another typeset
    // changes this predicate's answer.
    const Cell& set = *word::value_cell(typeset_word[I]);
    if (cell::type_of(set) != TYPE_TYPESET) {
        Cell expected, held;
        datatype::make_at(expected, TYPE_TYPESET);
        datatype::make_at(held, cell::type_of(set));
        // The error carries the expected datatype typeset! and the datatype the word actually
        // held.
        runtime::fire_error(runtime::Category::script, err::script::expect_val, &expected, &held);
    }
    logic::make_at(args[0], typeset::has(set, cell::type_of(args[0])));
}

// A comma fold registers each entry in table order and passes the handle that register_named
// returns to note_type_test along with the tested type.
template <size_t... I>
void register_type_tests(std::index_sequence<I...>) {
    (interpreter::note_type_test(routine::register_named(type_tests[I].name, is_type<I>),
                                 type_tests[I].type),
     ...);
}

// Within each entry the word is loaded into typeset_word[I] first, so the slot is set before the
// routine is registered or noted.
template <size_t... I>
void register_typeset_tests(std::index_sequence<I...>) {
    ((typeset_word[I] = word::load(typeset_words[I][1]),
      interpreter::note_typeset_test(routine::register_named(typeset_words[I][0], in_typeset<I>),
                                     typeset_word[I])),
     ...);
}

} // namespace

// Must run before any typeset predicate is called, since in_typeset reads the words that are
// stored here.
void register_routines() {
    register_type_tests(std::make_index_sequence<std::size(type_tests)>());
    register_typeset_tests(std::make_index_sequence<typeset_count>());
}

} // namespace kiv::predicates
