// The symbol table: one record per distinct spelling of a word, found by a
// 1-based symbol id, with a word-kind hash table over the names. A spelling
// that equals an earlier one ignoring ASCII case records the earlier one's
// id as its alias, so words bind and compare case-insensitively while each
// spelling is kept for printing. A record is {header 13, alias (the
// canonical id, or -1 when the record is canonical itself), node of the
// name as a string! (0 until first asked for), node of the UTF-8 name}.
// Also the lookup of a symbol in the word table of a context, which uses
// the same table kind.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace kiv {

namespace symbol_table {

constexpr uint32_t initial_size = 4000;
// The block of symbol records in id order and its hash table; both live
// for the whole process and are roots of the collector.
extern NodeId block;
extern NodeId table;
// Makes both and registers their marker and sweeper with the collector.
void init();
void mark();

// Transient symbols: names from outside the program (the header names of
// an HTTP answer) become words, but a server may send new ones without
// end. Such a symbol is transient: a collection frees it once no word
// refers to it any more (the collector notes each word cell's symbol), and
// its id goes to the next symbol made. Interned again outside a
// symbol::MakeTransient scope, by code that may keep the id anywhere, it
// stays for good. Record header flags:
constexpr uint32_t transient_flag = 0x100;
constexpr uint32_t referred_flag = 0x200;
// Whether the collector notes symbols in this collection.
extern bool noting;
// Called by the collector before it marks.
void start_noting();
// A word cell refers to the symbol: it and its canonical spelling stay.
void note(uint32_t id);

} // namespace symbol_table

namespace hashtable {

// Interns a name: the id of exactly this spelling (with nocase: of any
// spelling equal ignoring ASCII case), a new symbol when there is none.
uint32_t put_symbol(NodeId table, const uint8_t* name, uint32_t length, bool nocase);

// Looks a symbol up in a context's word table: its index, or -1. With a
// context node a missing word is appended (returning -1); the index found
// or made is written to out_index.
int32_t find_word(NodeId table, uint32_t symbol, bool nocase, NodeId context, int32_t* out_index);

} // namespace hashtable

namespace symbol {

// The id of exactly this spelling; a new symbol when absent.
uint32_t intern(const char* name);
// The id of any symbol equal ignoring ASCII case; a new one when none.
uint32_t intern_nocase(const char* name);
uint32_t intern_bytes(const uint8_t* bytes, uint32_t length);
// Interns the text of a string from its head, `length` characters or all
// of it with -1.
uint32_t intern_string(const Cell& string, int32_t length);

// The NUL-terminated UTF-8 name; valid until the next allocation.
const char* c_name(uint32_t id);
// The id of the symbol this one is an alias of (its record's word 1), or
// -1 for a canonical symbol. In line, as resolve: words are compared
// without case by their canonical ids.
inline int32_t alias(uint32_t id) {
    return int32_t(memory::buffer_of(symbol_table::block)->head_cell()[id - 1].w1);
}
// The canonical id: the alias when there is one, else the id itself.
inline uint32_t resolve(uint32_t id) {
    int32_t a = alias(id);
    return a > 0 ? uint32_t(a) : id;
}
// While one lives, the symbols made are transient (see symbol_table). It
// also holds them as HoldTransient does.
class MakeTransient {
  public:
    MakeTransient();
    ~MakeTransient();
    MakeTransient(const MakeTransient&) = delete;
    MakeTransient& operator=(const MakeTransient&) = delete;
};
// While one lives, no transient symbol is freed: code making words of
// outside names holds it until they are in the value it builds, since a
// word may wait in a C++ value meanwhile.
class HoldTransient {
  public:
    HoldTransient();
    ~HoldTransient();
    HoldTransient(const HoldTransient&) = delete;
    HoldTransient& operator=(const HoldTransient&) = delete;
};

// Whether the symbol is spelled `name` but for ASCII case: what comparing
// its canonical id with that of the symbol interned from `name` answers,
// with nothing interned, for code that meets a fixed name at every call.
bool spelled(uint32_t id, std::string_view name);

} // namespace symbol
} // namespace kiv
