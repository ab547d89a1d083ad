#include "runtime/symbol.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/hash.h"
#include "runtime/memory.h"
#include "runtime/session.h"
#include "runtime/types.h"
#include "runtime/unicode.h"

namespace kiv {

namespace symbol_table {

NodeId block = 0;
NodeId table = 0;
bool noting = false;

namespace {

// The transient symbols (some may have been made permanent since), the ids
// of freed records that the next symbols take, and the depth of the open
// MakeTransient and HoldTransient scopes.
std::vector<uint32_t> transients;
std::vector<uint32_t> free_ids;
int32_t making = 0;
int32_t holding = 0;

Cell& record_of_id(uint32_t id) {
    return hashtable::cells_of(block)[id - 1];
}

bool transient(const Cell& record) {
    return cell::type_of(record) == TYPE_SYMBOL && (record.header & transient_flag);
}

// Removes the symbol's bucket from the name table: its key is the record's
// position, found on the probe of the name's hash.
void unlist(uint32_t id) {
    using namespace hashtable;
    Table& t = record_of(table);
    const Buffer* name = memory::buffer_of(record_of_id(id).w3);
    auto length = uint32_t(name->tail - name->head);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    Probe found = probe(
        hashing::murmur3(hashing::ascii_lower(name->head, length), length), t.n_buckets,
        [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) { return uint32_t(keys[i]) == id - 1; });
    if (found.hit < 0) return;
    flag::set(flags, uint32_t(found.hit), flag::deleted);
    t.size--;
}

// Frees the transient symbols no word referred to in this collection
// (none while a scope holds them); the others are listed again.
void sweep() {
    if (!noting) return;
    noting = false;
    std::vector<uint32_t> kept;
    for (uint32_t id : transients) {
        Cell& record = record_of_id(id);
        if (!transient(record)) continue;
        if (record.header & referred_flag) {
            record.header &= ~referred_flag;
            kept.push_back(id);
            continue;
        }
        unlist(id);
        record = Cell{cell::unset_header, 0, 0, 0};
        free_ids.push_back(id);
    }
    transients = std::move(kept);
}

// A symbol interned outside a MakeTransient scope stays for good, and so
// does its canonical spelling, which its alias names.
void make_permanent(uint32_t id) {
    for (Cell* record = &record_of_id(id); record;) {
        record->header &= ~(transient_flag | referred_flag);
        int32_t alias = int32_t(record->w1);
        record = alias > 0 ? &record_of_id(uint32_t(alias)) : nullptr;
    }
}

// The id of a new record: a freed one's, else one appended (unset while
// it is filled).
uint32_t new_record() {
    if (!free_ids.empty()) {
        uint32_t id = free_ids.back();
        free_ids.pop_back();
        return id;
    }
    Buffer* b = memory::buffer_of(block);
    cell::append_unset(b);
    return b->length();
}

// A record made and filled: transient inside a MakeTransient scope.
void made(uint32_t id) {
    if (!making) return;
    record_of_id(id).header |= transient_flag;
    transients.push_back(id);
}

} // namespace

[[maybe_unused]] const bool kept_in_snapshot =
    session::keep(block, table, transients, free_ids, making, holding);

void init() {
    transients.clear();
    free_ids.clear();
    noting = false;
    block = memory::alloc_cells(initial_size);
    Cell blk{TYPE_BLOCK, 0, block, 0};
    table = hashtable::init(initial_size, &blk, hashtable::word, 0);
    collector::add_marker(mark);
    collector::add_sweeper(sweep);
}

void mark() {
    collector::mark_block(block);
    hashtable::mark(table);
}

void start_noting() {
    noting = !transients.empty() && !holding;
}

void note(uint32_t id) {
    if (id == 0 || id > memory::buffer_of(block)->length()) return;
    Cell& record = record_of_id(id);
    if (!(record.header & transient_flag)) return;
    record.header |= referred_flag;
    // A case variant's canonical spelling goes with it: the variant's
    // alias names it.
    if (int32_t alias = int32_t(record.w1); alias > 0) {
        Cell& canonical = record_of_id(uint32_t(alias));
        if (canonical.header & transient_flag) canonical.header |= referred_flag;
    }
}

} // namespace symbol_table

namespace hashtable {

namespace {

// Word tables grow 32 times, keeping rebuilds of tables with thousands of
// names rare. A table whose deleted buckets (transient symbols freed) fill
// it while its live ones fill less than half is rebuilt at its size
// without them instead, so that names freed at the pace they come leave
// it as large as it was.
void grow_word_table(NodeId table) {
    Table& t = record_of(table);
    if (t.n_occupied < t.n_upper) return;
    resize(table, t.n_buckets > 2 * t.size ? t.n_buckets : (t.n_buckets + 1) * 16);
}

} // namespace

uint32_t put_symbol(NodeId table, const uint8_t* name, uint32_t length, bool nocase) {
    // The name may sit in a series that moves while the symbol is made.
    std::string bytes(reinterpret_cast<const char*>(name), length);
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    grow_word_table(table);
    Table& t = record_of(table);
    NodeId blk = t.blk;
    uint32_t hash = hashing::murmur3(hashing::ascii_lower(text, length), length);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    // One walk of the probe: the hash ignores case, so every spelling of
    // the name lies on it. The symbol is the exact spelling (for `nocase`,
    // the first spelling equal but for case); without one, the first
    // spelling equal but for case is the alias of the new symbol, which
    // takes the empty bucket the walk ends at.
    int32_t alias_bucket = -1;
    Probe found = probe(
        hash, t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) {
            Buffer* n = memory::buffer_of(cells_of(blk)[keys[i]].w3);
            if (uint32_t(n->tail - n->head) != length) return false;
            if (hashing::compare_bytes(n->head, text, length, true) == 0) return true;
            if (hashing::compare_bytes(n->head, text, length, false) != 0) return false;
            if (nocase) return true;
            if (alias_bucket < 0) alias_bucket = int32_t(i);
            return false;
        });
    if (found.hit >= 0) {
        uint32_t id = uint32_t(keys[found.hit]) + 1;
        if (!symbol_table::making) symbol_table::make_permanent(id);
        return id;
    }
    int32_t alias =
        alias_bucket < 0 ? -1 : int32_t(symbol::resolve(uint32_t(keys[alias_bucket]) + 1));
    // A permanent symbol's canonical spelling is permanent too.
    if (alias > 0 && !symbol_table::making) symbol_table::make_permanent(uint32_t(alias));
    int32_t bucket = found.empty;

    uint32_t pos = symbol_table::new_record() - 1;
    NodeId utf8 = memory::alloc_bytes(length + 1);
    Buffer* n = memory::buffer_of(utf8);
    std::memcpy(n->head, text, length);
    n->tail = n->head + length;
    *n->tail = 0;
    cells_of(blk)[pos] = Cell{TYPE_SYMBOL, uint32_t(alias), 0, utf8};
    symbol_table::made(pos + 1);

    Table& r = record_of(table);
    keys_of(r)[bucket] = int32_t(pos);
    flag::set(flags_of(r), uint32_t(bucket), flag::live);
    r.size++;
    r.n_occupied++;
    return pos + 1;
}

int32_t find_word(NodeId table, uint32_t symbol, bool nocase, NodeId context, int32_t* out_index) {
    if (context) grow_word_table(table);
    Table& t = record_of(table);
    uint32_t canonical = symbol::resolve(symbol);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    Probe p = probe(
        hashing::mix_int(canonical), t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) {
            uint32_t id = cells_of(t.blk)[keys[i]].w2;
            return nocase ? symbol::resolve(id) == canonical : id == symbol;
        });
    if (p.hit >= 0) {
        if (context && out_index) *out_index = keys[p.hit];
        return keys[p.hit];
    }
    if (!context) return -1;
    Buffer* b = memory::buffer_of(t.blk);
    uint32_t index = b->length();
    *cell::append_unset(b) = Cell{TYPE_WORD, context, symbol, index};
    Table& r = record_of(table);
    keys_of(r)[p.empty] = int32_t(index);
    flag::set(flags_of(r), uint32_t(p.empty), flag::live);
    r.size++;
    r.n_occupied++;
    if (out_index) *out_index = int32_t(index);
    return -1;
}

} // namespace hashtable

namespace symbol {

namespace {

Cell* record(uint32_t id) {
    return hashtable::cells_of(symbol_table::block) + (id - 1);
}

} // namespace

uint32_t intern_bytes(const uint8_t* bytes, uint32_t length) {
    return hashtable::put_symbol(symbol_table::table, bytes, length, false);
}

uint32_t intern(const char* name) {
    return intern_bytes(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)));
}

uint32_t intern_nocase(const char* name) {
    return hashtable::put_symbol(symbol_table::table, reinterpret_cast<const uint8_t*>(name),
                                 uint32_t(std::strlen(name)), true);
}

uint32_t intern_string(const Cell& string, int32_t length) {
    Buffer* b = memory::buffer_of(string.w2);
    uint32_t unit = b->unit();
    const uint8_t* head = b->head + size_t(std::min(string.w1, b->length())) * unit;
    uint32_t count = uint32_t(b->tail - head) / unit;
    if (length >= 0) count = std::min(count, uint32_t(length));
    std::string text(utf8::encoded_length(head, head + size_t(count) * unit, unit), '\0');
    utf8::encode_string_part(string, reinterpret_cast<uint8_t*>(text.data()), int32_t(count),
                             false);
    return intern_bytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
}

MakeTransient::MakeTransient() {
    symbol_table::making++;
    symbol_table::holding++;
}

MakeTransient::~MakeTransient() {
    symbol_table::making--;
    symbol_table::holding--;
}

HoldTransient::HoldTransient() {
    symbol_table::holding++;
}

HoldTransient::~HoldTransient() {
    symbol_table::holding--;
}

bool spelled(uint32_t id, std::string_view name) {
    const Buffer* b = memory::buffer_of(record(id)->w3);
    auto length = uint32_t(b->tail - b->head);
    return length == name.size() &&
           hashing::compare_bytes(b->head, reinterpret_cast<const uint8_t*>(name.data()), length,
                                  false) == 0;
}

const char* c_name(uint32_t id) {
    Buffer* b = memory::buffer_of(record(id)->w3);
    if (b->tail >= b->data_end()) {
        buffer::reserve_tail(b, 1);
        b->tail--;
    }
    *b->tail = 0;
    return reinterpret_cast<const char*>(b->head);
}

} // namespace symbol
} // namespace kiv
