#include "runtime/hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/array.h"
#include "runtime/calendar.h"
#include "runtime/case.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/symbol.h"
#include "runtime/types.h"

namespace kiv {
namespace hashing {

uint32_t seed = default_seed;
int32_t (*compare_hook)(const Cell*, const Cell*, int32_t) = nullptr;
uint32_t (*content_hook)(const Cell&) = nullptr;

namespace {

constexpr uint32_t c1 = 0xCC9E2D51;
constexpr uint32_t c2 = 0x1B873593;

uint32_t rotl(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

uint32_t scramble(uint32_t k) {
    return rotl(k * c1, 15) * c2;
}

uint32_t mix_block(uint32_t h, uint32_t k) {
    return rotl(h ^ scramble(k), 13) * 5 + 0xE6546B64;
}

uint32_t finish(uint32_t h, uint32_t length) {
    return mix_int(h ^ length);
}

// How a key of each type is hashed.
enum class Method : uint8_t {
    zero,
    mix_w1,
    mix_w2,
    mix_w3,
    mix_symbol_id,
    symbol,
    string,
    words_1_2,
    words_1_3,
    words_2_3,
    tuple,
    binary,
    money,
    date,
    content,
    none,
    unset,
};

// The types whose equality looks at their content, not their node.
constexpr uint32_t content_types[] = {TYPE_BLOCK,    TYPE_PAREN,    TYPE_HASH,     TYPE_PATH,
                                      TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH, TYPE_IMAGE,
                                      TYPE_MAP,      TYPE_OBJECT,   TYPE_ERROR};

bool content_type(uint32_t type) {
    return std::find(std::begin(content_types), std::end(content_types), type) !=
           std::end(content_types);
}

constexpr std::array<Method, 57> methods = [] {
    std::array<Method, 57> m{};
    for (uint32_t t : {TYPE_INTEGER, TYPE_CHAR, TYPE_HANDLE, TYPE_EVENT}) m[t] = Method::mix_w2;
    for (uint32_t t :
         {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD, TYPE_REFINEMENT, TYPE_ISSUE})
        m[t] = Method::mix_symbol_id;
    m[TYPE_SYMBOL] = Method::symbol;
    for (uint32_t t :
         {uint32_t(TYPE_STRING), uint32_t(TYPE_FILE), uint32_t(TYPE_URL), uint32_t(TYPE_TAG),
          uint32_t(TYPE_EMAIL), uint32_t(TYPE_REF), hashtable::string_range_type})
        m[t] = Method::string;
    for (uint32_t t : {TYPE_FLOAT, TYPE_PERCENT, TYPE_PAIR, TYPE_TIME}) m[t] = Method::words_2_3;
    m[TYPE_POINT2D] = Method::words_1_2;
    for (uint32_t t : content_types) m[t] = Method::content;
    for (uint32_t t : {TYPE_POINT3D, TYPE_OP, TYPE_FUNCTION, TYPE_TYPESET, TYPE_TRIPLE})
        m[t] = Method::words_1_3;
    m[TYPE_TUPLE] = Method::tuple;
    m[TYPE_BINARY] = Method::binary;
    m[TYPE_MONEY] = Method::money;
    m[TYPE_DATE] = Method::date;
    for (uint32_t t : {TYPE_PORT, TYPE_LOGIC, TYPE_DATATYPE}) m[t] = Method::mix_w1;
    for (uint32_t t : {TYPE_NATIVE, TYPE_ACTION}) m[t] = Method::mix_w3;
    m[TYPE_NONE] = Method::none;
    m[TYPE_UNSET] = Method::unset;
    return m;
}();

constexpr uint32_t money_sign_bit = 0x4000;

// A text's code points are mixed in groups of four from its head (the last
// group may be shorter), each folded to upper case when `fold`: a group whose
// code points all fit a byte is one block of those bytes, as murmur3 takes
// them; any other group mixes its code points one by one. The hash thus
// depends on the code points alone, never on the unit width.

template <class Unit>
uint32_t folded_code_point(const uint8_t* p, bool fold) {
    Unit u;
    std::memcpy(&u, p, sizeof(Unit));
    uint32_t cp = u;
    if (!fold) return cp;
    return cp < 0x80 ? (cp >= 'a' && cp <= 'z' ? cp - 32 : cp)
                     : unicode::change_case_char(cp, unicode::case_mode::upper);
}

// Mixes a group of up to four code points.
template <class Unit>
uint32_t mix_group(uint32_t h, const uint8_t* p, uint32_t count, bool fold) {
    uint32_t cps[4];
    uint32_t bits = 0, packed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        cps[i] = folded_code_point<Unit>(p + i * sizeof(Unit), fold);
        bits |= cps[i];
        packed |= cps[i] << (8 * i);
    }
    if (bits < 0x100) return mix_block(h, packed);
    for (uint32_t i = 0; i < count; ++i) h = mix_block(h, cps[i]);
    return h;
}

// Four ASCII bytes with their letters upper-cased at once: a byte's high
// bit is set by adding 0x1F from 'a' on and by adding 0x05 past 'z'.
uint32_t upper_ascii4(uint32_t bytes) {
    uint32_t from_a = bytes + 0x1F1F1F1F;
    uint32_t past_z = bytes + 0x05050505;
    return bytes - ((from_a & ~past_z & 0x80808080) >> 2);
}

// Up to four bytes as one little-endian word, the first lowest.
uint32_t word_of(const uint8_t* p, uint32_t count) {
    if (count == 4)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i) word |= uint32_t(p[i]) << (8 * i);
    return word;
}

template <class Unit>
uint32_t hash_units(const uint8_t* p, uint32_t count, bool fold) {
    uint32_t h = seed;
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t n = std::min(count - i, 4u);
        const uint8_t* group = p + i * sizeof(Unit);
        if constexpr (sizeof(Unit) == 1) {
            // Bytes are their group's block as read, upper-cased at once
            // when all are ASCII.
            uint32_t bytes = word_of(group, n);
            if (!fold || !(bytes & 0x80808080)) {
                h = mix_block(h, fold ? upper_ascii4(bytes) : bytes);
                continue;
            }
        }
        h = mix_group<Unit>(h, group, n, fold);
    }
    return h;
}

std::vector<uint8_t> lower_scratch(256);

} // namespace

uint32_t murmur3(const void* bytes, uint32_t length) {
    auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = seed;
    uint32_t blocks = length / 4;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, p + i * 4, 4);
        h = mix_block(h, k);
    }
    const uint8_t* tail = p + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1: k ^= tail[0]; h ^= scramble(k);
    }
    return finish(h, length);
}

uint32_t next_power_of_2(uint32_t v) {
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

uint32_t hash_string(const Cell& string, int32_t case_flag) {
    Buffer* b = memory::buffer_of(string.w2);
    uint32_t unit = b->unit();
    uint32_t head = string.w1;
    uint32_t length = b->length();
    uint32_t count = head < length ? length - head : 0;
    if (cell::type_of(string) == hashtable::string_range_type && int32_t(string.w3) >= 0)
        count = string.w3;
    const uint8_t* p = b->head + size_t(head) * unit;
    bool fold = case_flag != 1;
    uint32_t h = unit == 1   ? hash_units<uint8_t>(p, count, fold)
                 : unit == 2 ? hash_units<uint16_t>(p, count, fold)
                             : hash_units<uint32_t>(p, count, fold);
    return finish(h, count * 4);
}

const uint8_t* ascii_lower(const uint8_t* bytes, uint32_t length) {
    if (length > lower_scratch.size()) lower_scratch.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        lower_scratch[i] = c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
    }
    return lower_scratch.data();
}

int32_t compare_bytes(const uint8_t* a, const uint8_t* b, uint32_t length, bool exact) {
    if (exact) return std::memcmp(a, b, length);
    for (uint32_t i = 0; i < length; ++i) {
        int32_t x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        int32_t y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y) return x - y;
    }
    return 0;
}

uint32_t hash_symbol(const Cell& symbol) {
    Buffer* name = memory::buffer_of(symbol.w3);
    uint32_t length = uint32_t(name->tail - name->head);
    return murmur3(ascii_lower(name->head, length), length);
}

bool node_key(uint32_t type) {
    if (content_type(type)) return !content_hook;
    switch (type) {
    case TYPE_EVENT:
    case TYPE_NATIVE:
    case TYPE_ACTION:
    case TYPE_PORT:
    case TYPE_OP:
    case TYPE_FUNCTION: return true;
    default: return false;
    }
}

uint32_t hash_by_type(const Cell& value, int32_t case_flag) {
    uint32_t type = cell::type_of(value);
    Method method = type < methods.size() ? methods[type] : Method::zero;
    switch (method) {
    case Method::zero: return 0;
    case Method::mix_w1: return mix_int(value.w1);
    case Method::mix_w2: return mix_int(value.w2);
    case Method::mix_w3: return mix_int(value.w3);
    case Method::mix_symbol_id: return mix_int(symbol::resolve(value.w2));
    case Method::symbol: return hash_symbol(value);
    case Method::string: return hash_string(value, case_flag);
    case Method::words_1_2: return murmur3(&value.w1, 8);
    case Method::words_1_3: return murmur3(&value.w1, 12);
    case Method::words_2_3: return murmur3(&value.w2, 8);
    case Method::tuple: {
        // Trailing zero bytes are left out: 1.2.3 and 1.2.3.0 are equal.
        uint8_t bytes[12];
        std::memcpy(bytes, &value.w1, sizeof bytes);
        uint32_t size = std::min((value.header >> 19) & 15, uint32_t(sizeof bytes));
        while (size > 0 && bytes[size - 1] == 0) --size;
        return murmur3(bytes, size);
    }
    case Method::binary: {
        Buffer* b = memory::buffer_of(value.w2);
        uint32_t length = uint32_t(b->tail - b->head);
        uint32_t head = std::min(value.w1, length);
        return murmur3(b->head + head, length - head);
    }
    case Method::money: {
        // A zero's sign is dropped: -$0 and $0 compare equal, so are one key.
        Cell c = value;
        bool zero = (c.w1 >> 8) == 0 && c.w2 == 0 && c.w3 == 0;
        c.header &= cell::type_mask | (zero ? 0 : money_sign_bit);
        return murmur3(&c, sizeof c);
    }
    case Method::date: {
        // By instant, as dates compare: the same moment in two zones is
        // one key.
        calendar::Instant at = calendar::instant(value.w1, cell::get_float(value));
        uint64_t words[2] = {uint64_t(at.day), std::bit_cast<uint64_t>(at.time + 0.0)};
        return murmur3(words, sizeof words);
    }
    case Method::content: {
        // Without the hook: by node (a context's for objects).
        if (content_hook) return content_hook(value);
        if (type == TYPE_MAP) return mix_int(value.w2);
        if (type == TYPE_OBJECT || type == TYPE_ERROR) return mix_int(value.w1);
        return murmur3(&value.w1, 8);
    }
    case Method::none: return 0xFFFFFFFF;
    case Method::unset: return 0xFFFFFFFE;
    }
    return 0;
}

} // namespace hashing

namespace hashtable {

namespace {

uint32_t block_length(NodeId block) {
    return memory::buffer_of(block)->length();
}

bool equal(const Cell* a, const Cell* b, int32_t op) {
    // Two integers are compared here, with no call of the type's compare
    // action: they are equal under every operator exactly when their
    // values are.
    if (cell::type_of(*a) == TYPE_INTEGER && cell::type_of(*b) == TYPE_INTEGER)
        return a->w2 == b->w2;
    return hashing::compare_hook(a, b, op) == 0;
}

NodeId new_flags(uint32_t n_buckets) {
    NodeId node = memory::alloc_bytes_filled(n_buckets / 4, 0xAA);
    Buffer* b = memory::buffer_of(node);
    b->tail = b->head + n_buckets / 4;
    return node;
}

// Marks every bucket of the table empty, with no key counted.
void empty_buckets(Table& t) {
    Buffer* f = memory::buffer_of(t.flags);
    memory::fill(f->head, f->data_end(), 0xAA);
    t.size = t.n_occupied = 0;
}

NodeId new_keys(uint32_t n_buckets) {
    NodeId node = memory::alloc_bytes_filled(n_buckets * 4, 0);
    Buffer* b = memory::buffer_of(node);
    b->tail = b->head + n_buckets * 4;
    return node;
}

// The growth request of a full table: the same bucket count when most
// buckets are deleted ones, else the next power of two.
uint32_t growth_count(const Table& t) {
    bool clean_up = t.n_buckets > 2 * t.size && t.type != map;
    return clean_up ? t.n_buckets - 1 : t.n_buckets + 1;
}

// Whether a table of kind value is left to be rebuilt at its next look-up.
bool stale(const Table& t) {
    return t.type == value && t.refresh_stamp == stale_stamp;
}

// Chain arrays of kind value: chain c (1-based) of the chain list.
NodeId chain_node(const Table& t, int32_t entry) {
    return array::pick_ptr(t.chains, uint32_t(-entry));
}

// The positions of a chain, in ascending order: the one nearest a head is
// found by a binary search, without a walk over those before it. Valid
// until the next allocation.
std::span<int32_t> chain_positions(NodeId chain) {
    Buffer* b = memory::buffer_of(chain);
    return {reinterpret_cast<int32_t*>(b->head), reinterpret_cast<int32_t*>(b->tail)};
}

// The index in a chain of its first position at or after pos.
uint32_t chain_lower_bound(NodeId chain, int32_t pos) {
    std::span<int32_t> members = chain_positions(chain);
    return uint32_t(std::lower_bound(members.begin(), members.end(), pos) - members.begin());
}

// The first cell position filed in a bucket of kind value.
int32_t first_position(const Table& t, int32_t entry) {
    return (entry >= 0 ? entry : array::pick_int(chain_node(t, entry), 1)) - int32_t(t.origin);
}

// Probes a table for the first bucket empty in its flags.
uint32_t free_bucket(const Table& t, uint32_t hash) {
    uint32_t* flags = flags_of(t);
    Probe p = probe(
        hash, t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [](uint32_t) { return false; });
    return uint32_t(p.empty);
}

uint32_t hash_entry(const Table& t, int32_t entry) {
    if (t.type >= integer) {
        auto* rec = reinterpret_cast<Cell*>(memory::buffer_of(t.blk)->head + entry);
        return hashing::mix_int(rec->w1);
    }
    return hashing::hash_value(cells_of(t.blk)[entry], 0);
}

Cell* record_at(const Table& t, int32_t offset) {
    return reinterpret_cast<Cell*>(memory::buffer_of(t.blk)->head + offset);
}

Probe probe_int(const Table& t, uint32_t key) {
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    return probe(
        hashing::mix_int(key), t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) { return record_at(t, keys[i])->w1 == key; });
}

// The position index entries of kind value, grown to hold n positions.
int32_t* index_for(NodeId table, uint32_t n) {
    Buffer* index = memory::buffer_of(record_of(table).indexes);
    if (n * 4 > index->size) index = memory::expand_series_filled(index, int64_t(n) * 8, 0xFF);
    if (index->head + n * 4 > index->tail) index->tail = index->head + n * 4;
    return reinterpret_cast<int32_t*>(index->head);
}

void set_position(NodeId table, uint32_t pos, int32_t bucket) {
    index_for(table, pos + 1)[pos] = bucket + 1;
}

// Takes a position of kind value out of its bucket: out of its chain (the
// bucket is freed once the chain is empty) or the bucket itself.
void remove_position(NodeId table, uint32_t position) {
    Table& t = record_of(table);
    uint32_t pos = position + t.origin;
    Buffer* index = memory::buffer_of(t.indexes);
    if ((pos + 1) * 4 > uint32_t(index->tail - index->head)) return;
    int32_t& slot = reinterpret_cast<int32_t*>(index->head)[pos];
    int32_t bucket = slot - 1;
    slot = -1;
    if (bucket < 0) return;
    int32_t entry = keys_of(t)[bucket];
    if (entry < 0) {
        NodeId chain = chain_node(t, entry);
        uint32_t at = chain_lower_bound(chain, int32_t(pos));
        if (at < array::length(chain) && array::pick_int(chain, at + 1) == int32_t(pos))
            array::remove_range(chain, at * 4, 4);
        if (array::length(chain) > 0) return;
        array::poke_int(t.chains, uint32_t(-entry), 0);
    }
    flag::set(flags_of(t), uint32_t(bucket), flag::deleted);
    t.size--;
}

void rehash(NodeId table, uint32_t size) {
    uint32_t stamp_at_entry = memory::record.collections + 1;
    uint32_t n = hashing::next_power_of_2(uint32_t(size * 1.5));
    uint32_t upper = uint32_t(n * load_limit);
    n = std::max(n, 4u);
    // A table rebuilt at the size it has keeps its arrays: a block edited
    // again and again at one length takes no new memory for its index.
    if (n == record_of(table).n_buckets) {
        empty_buckets(record_of(table));
    } else {
        NodeId flags = new_flags(n);
        NodeId keys = new_keys(n);
        Table& t = record_of(table);
        t.flags = flags;
        t.keys = keys;
    }
    Table& t = record_of(table);
    t.n_buckets = n;
    t.n_upper = upper;
    t.size = t.n_occupied = t.refresh_stamp = 0;
    array::clear(t.chains);
    Buffer* index = memory::buffer_of(t.indexes);
    memory::fill(index->head, index->data_end(), 0xFF);
    add_range(table, 0, 1);
    Table& after = record_of(table);
    if (after.refresh_stamp) after.refresh_stamp = stamp_at_entry;
}

void file_int(NodeId table, uint32_t key, Cell*& record);

void rehash_records(NodeId table, uint32_t size) {
    uint32_t n = std::max(hashing::next_power_of_2(size), 4u);
    NodeId flags = new_flags(n);
    NodeId keys = new_keys(n);
    Table& t = record_of(table);
    uint32_t cells = t.indexes / 16;
    NodeId fresh = memory::alloc_cells(std::max(t.size, 1u) * cells);
    Table& r = record_of(table);
    RootedNode old(r.blk);
    r.flags = flags;
    r.keys = keys;
    r.blk = fresh;
    r.n_buckets = n;
    r.n_upper = uint32_t(n * load_limit + 0.5);
    r.size = r.n_occupied = 0;
    for (uint32_t offset = 0;; offset += cells * 16) {
        Buffer* b = memory::buffer_of(old);
        if (b->head + offset >= b->tail) break;
        Cell* rec = reinterpret_cast<Cell*>(b->head + offset);
        if (rec->header != cell::unset_header) continue;
        Cell* target;
        file_int(table, rec->w1, target);
        rec = reinterpret_cast<Cell*>(memory::buffer_of(old)->head + offset);
        std::copy(rec + 1, rec + cells, target + 1);
    }
}

// Files an integer key and returns its record's key cell.
void file_int(NodeId table, uint32_t key, Cell*& record) {
    {
        Table& t = record_of(table);
        if (t.n_occupied >= t.n_upper) rebuild(table, growth_count(t));
    }
    Table& t = record_of(table);
    Probe p = probe_int(t, key);
    int32_t bucket = p.hit;
    if (bucket < 0) {
        if (p.deleted >= 0) {
            bucket = p.deleted;
        } else {
            bucket = p.empty;
            Buffer* b = memory::buffer_of(t.blk);
            uint32_t width = t.indexes;
            uint8_t* at = buffer::reserve_tail(b, width);
            std::memset(at, 0, width);
            Table& r = record_of(table);
            keys_of(r)[bucket] = int32_t(at - b->head);
            r.n_occupied++;
        }
        Table& r = record_of(table);
        flag::set(flags_of(r), uint32_t(bucket), flag::live);
        r.size++;
    }
    Table& r = record_of(table);
    Cell* rec = record_at(r, keys_of(r)[bucket]);
    for (uint32_t i = 0; i < r.indexes / 16; ++i) rec[i].header = cell::unset_header;
    rec->w1 = key;
    record = rec;
}

} // namespace

NodeId init(uint32_t size, const Cell* block, Kind kind, uint32_t width, NodeId source) {
    // Until the table is returned its arrays are reachable only through the
    // new record, so nothing is collected while they are made.
    std::optional<collector::Hold> hold(std::in_place);
    // The cells that own tables (hash!, map!, contexts) reach their arrays
    // through this hook.
    collector::hooks.mark_hash_table = mark;
    RootedNode table(memory::alloc_bytes_filled(sizeof(Table), 0));
    {
        Buffer* b = memory::buffer_of(table);
        b->tail = b->head + sizeof(Table);
    }
    if (kind == word && width == 2 && source) {
        clone(source, table);
        return table;
    }
    if (kind == word && size >= 4000) size *= 2;
    size = std::max(size, 4u);
    uint32_t n = buckets_for(size);
    {
        Table& t = record_of(table);
        t.type = kind;
        if (kind >= integer) {
            t.indexes = (width + 1) * 16;
            t.refresh_stamp = memory::record.collections + 1;
        }
        t.n_buckets = n;
        t.n_upper = uint32_t(n * load_limit);
    }
    NodeId flags = new_flags(n);
    record_of(table).flags = flags;
    NodeId keys = new_keys(n);
    record_of(table).keys = keys;
    if (kind == value) {
        NodeId index = memory::alloc_bytes_filled(size * 4, 0xFF);
        record_of(table).indexes = index;
        NodeId chains = memory::alloc_units(4, 4);
        record_of(table).chains = chains;
    }
    if (kind == map) {
        NodeId hashes = new_keys(n);
        record_of(table).indexes = hashes;
    }
    NodeId blk = block && kind <= word ? block->w2 : memory::alloc_cells(size);
    record_of(table).blk = blk;
    hold.reset();
    if (block && kind <= word) {
        // A hash! value keeps the table alive while the keys are filed.
        Rooted<Cell> value(Cell{TYPE_HASH, 0, blk, table});
        add_range(table, block->w1, kind == map ? 2 : 1);
    }
    return table;
}

void add_range(NodeId table, uint32_t start, uint32_t step) {
    NodeId blk = record_of(table).blk;
    for (uint32_t pos = start; pos < block_length(blk); pos += step) {
        int32_t out = 0;
        put_key(table, cells_of(blk) + pos, &out);
        if (out == 2) return;
    }
}

namespace {

// The chains that took positions out of order while a range is filed, by
// chain entry, each with the length of its ordered part: the range files
// its positions in ascending order, so each such chain is its ordered part
// followed by an ascending run, merged once the range is filed.
using UnorderedChains = std::unordered_map<int32_t, uint32_t>;

// Puts a position in a chain: after its last one when it is the largest,
// else at its place, or while a range is filed at the end too, noting the
// chain in `unordered`.
void join_chain(NodeId chain, int32_t entry, int32_t pos, UnorderedChains* unordered) {
    uint32_t n = array::length(chain);
    if (n > 0 && array::pick_int(chain, n) > pos) {
        if (!unordered) {
            array::insert_int(chain, pos, chain_lower_bound(chain, pos));
            return;
        }
        unordered->try_emplace(entry, n);
    }
    array::append_int(chain, pos);
}

Cell* file_key(NodeId table, Cell* key, int32_t* out, UnorderedChains* unordered) {
    NodeId blk = record_of(table).blk;
    uint32_t pos = uint32_t(key - cells_of(blk));
    // The entry filed for the cell (the other kinds have no origin).
    auto entry_of = [&] { return int32_t(pos + record_of(table).origin); };
    if (stale(record_of(table))) return cells_of(blk) + pos;
    {
        Table& t = record_of(table);
        if (t.n_occupied >= t.n_upper) {
            if (t.type == value) {
                rebuild(table, growth_count(t));
                if (out) *out = 2;
                return cells_of(blk) + pos;
            }
            resize(table, growth_count(t));
        }
    }
    Table& t = record_of(table);
    const Cell& k = cells_of(blk)[pos];
    if (t.type == value && !t.refresh_stamp && hashing::node_key(cell::type_of(k)))
        t.refresh_stamp = memory::record.collections + 1;
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    uint32_t hash = hashing::hash_value(k, 0);
    Probe p = probe(
        hash, t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) {
            if (t.type != value) return equal(&cells_of(blk)[keys[i]], &k, 2);
            const Cell& first = cells_of(blk)[first_position(t, keys[i])];
            return cell::type_of(first) == cell::type_of(k) && equal(&first, &k, 0);
        });
    if (p.hit >= 0) {
        if (t.type == value) {
            if (keys[p.hit] >= 0) {
                RootedNode chain(array::make(4, 4));
                array::append_int(chain, keys_of(record_of(table))[p.hit]);
                // Growing the chain list may collect, which moves the
                // table's record: it is read again afterwards.
                array::append_int32(record_of(table).chains, int32_t(chain));
                Table& r = record_of(table);
                keys_of(r)[p.hit] = -int32_t(array::length(r.chains));
            }
            Table& r = record_of(table);
            int32_t entry = keys_of(r)[p.hit];
            join_chain(chain_node(r, entry), entry, entry_of(), unordered);
            set_position(table, uint32_t(entry_of()), p.hit);
        } else if (t.type == map && uint32_t(keys[p.hit]) + 1 < block_length(blk) &&
                   cells_of(blk)[keys[p.hit] + 1].header == 0) {
            // A key whose value was removed comes back: it counts again.
            keys[p.hit] = int32_t(pos);
            t.size++;
        }
        return cells_of(blk) + pos;
    }
    int32_t bucket = p.deleted >= 0 ? p.deleted : p.empty;
    keys[bucket] = entry_of();
    flag::set(flags, uint32_t(bucket), flag::live);
    t.size++;
    if (bucket == p.empty) t.n_occupied++;
    if (t.type == value) set_position(table, uint32_t(entry_of()), bucket);
    if (t.type == map) hashes_of(t)[bucket] = hash;
    return cells_of(blk) + pos;
}

} // namespace

void refile_map(NodeId table) {
    collector::Hold hold;
    Table& t = record_of(table);
    empty_buckets(t);
    const Cell* cells = cells_of(t.blk);
    uint32_t length = block_length(t.blk);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    uint32_t* hashes = hashes_of(t);
    for (uint32_t pos = 0; pos + 1 < length; pos += 2) {
        uint32_t hash = hashing::hash_value(cells[pos], 0);
        uint32_t bucket = free_bucket(t, hash);
        keys[bucket] = int32_t(pos);
        hashes[bucket] = hash;
        flag::set(flags, bucket, flag::live);
        t.size++;
        t.n_occupied++;
    }
}

Cell* put_key(NodeId table, Cell* key, int32_t* out) {
    return file_key(table, key, out, nullptr);
}

void put_range(NodeId table, uint32_t start, uint32_t count) {
    if (stale(record_of(table))) return;
    UnorderedChains unordered;
    for (uint32_t pos = start; pos < start + count; ++pos) {
        int32_t out = 0;
        file_key(table, cells_of(record_of(table).blk) + pos, &out, &unordered);
        if (out == 2) return; // rebuilt from the block: every cell is filed in order
    }
    // Only the members of the ordered part above the run's first position
    // take part in the merge: those of the block's cells after the range.
    for (auto [entry, ordered] : unordered) {
        std::span<int32_t> members = chain_positions(chain_node(record_of(table), entry));
        auto run = members.begin() + ordered;
        std::inplace_merge(std::upper_bound(members.begin(), run, *run), run, members.end());
    }
}

namespace {

// The operators of equal? and strict-equal?.
constexpr int32_t loose = 0, strict = 2;

// Whether two texts hold the same units, of one width, from their heads:
// texts of one type that do are equal under equal? and strict-equal? alike,
// with no call of their compare action.
bool same_units(const Cell& a, const Cell& b) {
    Buffer* x = memory::buffer_of(a.w2);
    Buffer* y = memory::buffer_of(b.w2);
    uint32_t unit = x->unit();
    if (y->unit() != unit) return false;
    // Byte offsets of the heads, compared with the used bytes, so that no
    // length needs a division by the unit.
    size_t skip_x = size_t(a.w1) * unit, skip_y = size_t(b.w1) * unit;
    size_t used_x = size_t(x->tail - x->head), used_y = size_t(y->tail - y->head);
    if (skip_x > used_x || skip_y > used_y) return false;
    size_t bytes = used_x - skip_x;
    return bytes == used_y - skip_y && std::memcmp(x->head + skip_x, y->head + skip_y, bytes) == 0;
}

// Whether a filed key of a map or word table equals `key` (of type `type`)
// under op (two integers compared by `equal` itself).
bool key_matches(const Cell& filed, const Cell& key, uint32_t type, int32_t op) {
    if (cell::type_of(filed) != type && type != string_range_type) return false;
    if (type < hashing::methods.size() && (op == loose || op == strict)) {
        hashing::Method method = hashing::methods[type];
        if (method == hashing::Method::string && type != string_range_type &&
            same_units(filed, key))
            return true;
        // Two words of one type and one spelling are equal under equal? and
        // strict-equal? alike: their compare action is left for the
        // spellings that differ.
        if (method == hashing::Method::mix_symbol_id && filed.w2 == key.w2) return true;
    }
    return equal(&filed, &key, op);
}

} // namespace

Cell* find_key(NodeId table, const Cell& key, int32_t op, Slot* slot) {
    record_of(table).unseen_shifts = 0;
    if (record_of(table).refresh_stamp) refresh_if_moved(table);
    Table& t = record_of(table);
    Cell k = key;
    uint32_t type = cell::type_of(k);
    if (t.type == map && type >= TYPE_WORD && type <= TYPE_GET_WORD) {
        cell::set_type(k, TYPE_SET_WORD);
        type = TYPE_SET_WORD;
    }
    Cell* cells = cells_of(t.blk);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    // A map's buckets keep their keys' hashes: a bucket of another hash is
    // passed without reading its key.
    const uint32_t* hashes = t.type == map ? hashes_of(t) : nullptr;
    uint32_t hash = hashing::hash_value(k, 0);
    Probe p = probe(
        hash, t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) {
            return (!hashes || hashes[i] == hash) && key_matches(cells[keys[i]], k, type, op);
        });
    if (p.hit >= 0) return cells + keys[p.hit];
    if (slot) *slot = {p.deleted >= 0 ? p.deleted : p.empty, hash};
    return nullptr;
}

void file_key_at(NodeId table, uint32_t position, Slot slot) {
    Table& t = record_of(table);
    if (t.n_occupied >= t.n_upper || slot.bucket < 0) {
        put(table, cells_of(t.blk) + position);
        return;
    }
    uint32_t bucket = uint32_t(slot.bucket);
    uint32_t* flags = flags_of(t);
    if (flag::state(flags, bucket) == flag::empty) t.n_occupied++;
    keys_of(t)[bucket] = int32_t(position);
    hashes_of(t)[bucket] = slot.hash;
    flag::set(flags, bucket, flag::live);
    t.size++;
}

Cell* get(NodeId table, const Cell* key, int32_t head, int32_t skip, int32_t op, bool last,
          bool reverse) {
    if (record_of(table).type != value) return find_key(table, *key, op, nullptr);
    record_of(table).unseen_shifts = 0;
    refresh_if_moved(table);
    Table& t = record_of(table);
    Cell k = *key;
    uint32_t step = uint32_t(skip < 0 ? -skip : skip);
    if (step == 0) step = 1;
    // Positions are compared as filed, the head moved by the origin too.
    int32_t origin = int32_t(t.origin);
    head += origin;
    Cell* cells = cells_of(t.blk);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    int32_t chosen = -1;
    // Whether a position of a value bucket counts: its cell is equal under
    // op and it lies a whole number of steps from the head, on the side
    // the search looks.
    auto counts = [&](int32_t pos) {
        int32_t distance = reverse ? head - pos - 1 : pos - head;
        int32_t r = distance % int32_t(step);
        if (r < 0) r += int32_t(step);
        return r == 0 && distance >= 0 && equal(&cells[pos - origin], &k, op);
    };
    // The chosen position among a chain's (ascending) positions: forward
    // the first that counts from the head on, with last or reverse the
    // nearest that counts walking down from the tail or from the head.
    auto choose_in_chain = [&](NodeId chain) {
        std::span<int32_t> members = chain_positions(chain);
        auto from_head = std::lower_bound(members.begin(), members.end(), head);
        if (!reverse && !last) {
            auto hit = std::find_if(from_head, members.end(), counts);
            if (hit != members.end()) chosen = *hit;
            return;
        }
        auto stop = reverse ? members.begin() : from_head;
        for (auto at = reverse ? from_head : members.end(); at != stop;)
            if (counts(*--at)) {
                chosen = *at;
                return;
            }
    };
    Probe p = probe(
        hashing::hash_value(k, 0), t.n_buckets, [&](uint32_t i) { return flag::state(flags, i); },
        [&](uint32_t i) {
            if (!equal(&cells[first_position(t, keys[i])], &k, 0)) return false;
            if (keys[i] >= 0) {
                if (counts(keys[i])) chosen = keys[i];
            } else {
                choose_in_chain(chain_node(t, keys[i]));
            }
            return chosen >= 0;
        });
    return p.hit >= 0 ? cells + (chosen - origin) : nullptr;
}

Cell* next_match(NodeId table, const Cell* key, int32_t& bucket, int32_t& end, int32_t& step) {
    Table& t = record_of(table);
    uint32_t mask = t.n_buckets - 1;
    if (bucket < 0) {
        bucket = int32_t(hashing::hash_value(*key, 0) & mask);
        end = bucket;
        step = 0;
    }
    Cell* cells = cells_of(t.blk);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    while (uint32_t(step) < t.n_buckets) {
        uint32_t i = uint32_t(bucket);
        uint32_t s = flag::state(flags, i);
        if (s == flag::empty) break;
        ++step;
        bucket = int32_t((i + uint32_t(step)) & mask);
        if (s == flag::live) {
            Cell* c = cells + (t.type == value ? first_position(t, keys[i]) : keys[i]);
            if (cell::type_of(*c) == cell::type_of(*key) && equal(c, key, 0)) return c;
        }
    }
    step = int32_t(t.n_buckets);
    return nullptr;
}

void remove_key(NodeId table, Cell* key) {
    Table& t = record_of(table);
    if (stale(t)) return;
    uint32_t pos = uint32_t(key - cells_of(t.blk));
    if (t.type == value) {
        remove_position(table, pos);
    } else if (t.type == map && key[1].header != 0) {
        key[1].header = 0;
        t.size--;
    }
}

void remove_from(NodeId table, uint32_t position, uint32_t count) {
    Table& t = record_of(table);
    if (stale(t)) return;
    uint32_t length = block_length(t.blk);
    if (position >= length) return;
    count = std::min(count, length - position);
    if (position == 0 && count == length) {
        empty_buckets(t);
        Buffer* index = memory::buffer_of(t.indexes);
        memory::fill(index->head, index->data_end(), 0xFF);
        array::clear(t.chains);
        return;
    }
    for (uint32_t pos = position; pos < position + count; ++pos) remove_position(table, pos);
}

namespace {

// Rewrites the filed entries of [lo, hi) through `to`: plain buckets
// once per entry, each chain met once for all its members in the range,
// so that the work follows the range, not the table.
template <class Map>
void remap(NodeId table, uint32_t lo, uint32_t hi, Map&& to) {
    Table& t = record_of(table);
    Buffer* index = memory::buffer_of(t.indexes);
    uint32_t filed = uint32_t(index->tail - index->head) / 4;
    auto* positions = reinterpret_cast<int32_t*>(index->head);
    int32_t* keys = keys_of(t);
    std::vector<int32_t> chains;
    for (uint32_t pos = lo; pos < std::min(hi, filed); ++pos) {
        int32_t bucket = positions[pos] - 1;
        if (bucket < 0) continue;
        int32_t entry = keys[bucket];
        if (entry >= 0)
            keys[bucket] = to(entry);
        else
            chains.push_back(entry);
    }
    std::sort(chains.begin(), chains.end());
    chains.erase(std::unique(chains.begin(), chains.end()), chains.end());
    for (int32_t entry : chains) {
        // The chain's members in [lo, hi) lie together: only they change.
        std::span<int32_t> members = chain_positions(chain_node(t, entry));
        auto first = std::lower_bound(members.begin(), members.end(), int32_t(lo));
        auto last = std::lower_bound(first, members.end(), int32_t(hi));
        std::for_each(first, last, [&](int32_t& m) { m = to(m); });
        // A move can carry positions past others of the chain.
        auto before = first == members.begin() ? first : first - 1;
        auto after = last == members.end() ? last : last + 1;
        if (!std::is_sorted(before, after)) std::sort(members.begin(), members.end());
    }
}

} // namespace

namespace {

// Moves the filed entries of [lo, hi) by shift, and with `move_index` the
// position index entries with them, those they leave emptied.
void shift_entries(NodeId table, uint32_t lo, uint32_t hi, int32_t shift, bool move_index) {
    remap(table, lo, hi, [shift](int32_t entry) { return entry + shift; });
    if (!move_index) return;
    int32_t* index = index_for(table, uint32_t(std::max(int64_t(hi) + shift, int64_t(hi))));
    int32_t* from = index + lo;
    std::memmove(from + shift, from, size_t(hi - lo) * 4);
    if (shift > 0)
        std::fill(from, from + shift, -1);
    else
        std::fill(index + hi + shift, index + hi, -1);
}

} // namespace

int32_t refresh(NodeId table, int32_t shift, uint32_t start, uint32_t count,
                bool insert_or_remove) {
    if (stale(record_of(table))) return 0;
    if (count > refresh_limit || int32_t(start) + shift < 0) return 1;
    if (insert_or_remove && shift < 0)
        for (uint32_t pos = uint32_t(std::max(int32_t(start) + shift, 0)); pos < start; ++pos)
            remove_position(table, pos);
    uint32_t from = start + record_of(table).origin;
    shift_entries(table, from, from + count, shift, insert_or_remove);
    return 0;
}

bool follow_shift(NodeId table, uint32_t from, uint32_t moved, int32_t shift) {
    if (stale(record_of(table))) return true;
    uint32_t removed = shift < 0 ? uint32_t(-shift) : 0;
    uint32_t before = from - removed; // the cells before the edit, which stay
    uint32_t rewritten = std::min(before, moved);
    // Shifting many positions again and again with no look-up between
    // costs more than filing them anew once: the table is then left to be
    // rebuilt at its next look-up.
    constexpr uint32_t few = 1024, piled = 4;
    if (rewritten > few && ++record_of(table).unseen_shifts > piled) return false;
    if (moved <= before) return refresh(table, shift, from, moved, true) == 0;
    if (before > refresh_limit) return false;
    // Every position moves by shift through the origin, then those before
    // the edit move back. An insertion needs an origin of shift at least:
    // without, the table is rebuilt with room for as many cells at the
    // head as the block holds and a few more. Removals raise the origin, which is brought
    // down again by a rebuild once it is well past the block's length, so
    // that the position index stays within a few times the block.
    uint32_t origin = record_of(table).origin;
    uint32_t length = before + moved + uint32_t(std::max(shift, 0));
    if (shift > 0 ? origin < uint32_t(shift) : origin + removed > 2 * length + few) {
        record_of(table).origin = length + 16;
        return false;
    }
    for (uint32_t pos = before; pos < from; ++pos) remove_position(table, pos);
    record_of(table).origin = origin - uint32_t(shift);
    shift_entries(table, origin, origin + before, -shift, true);
    return true;
}

void move_range(NodeId table, uint32_t dest, uint32_t start, uint32_t count) {
    if (stale(record_of(table))) return;
    uint32_t origin = record_of(table).origin;
    dest += origin;
    start += origin;
    uint32_t end = start + count;
    if (dest >= start && dest <= end) return;
    uint32_t lo = std::min(dest, start), hi = std::max(dest, end);
    // Moving down: the moved range lands at dest and what it skipped moves
    // up by count; moving up: the skipped range moves down by count.
    auto to = [&](int32_t pos) {
        uint32_t p = uint32_t(pos);
        if (p >= start && p < end)
            return int32_t(dest < start ? dest + (p - start) : p + (dest - end));
        return int32_t(dest < start ? p + count : p - count);
    };
    remap(table, lo, hi, to);
    int32_t* index = index_for(table, hi);
    if (dest < start)
        std::rotate(index + dest, index + start, index + end);
    else
        std::rotate(index + start, index + end, index + dest);
}

Cell* put_int(NodeId table, uint32_t key) {
    refresh_if_moved(table);
    Cell* rec;
    file_int(table, key, rec);
    return rec + 1;
}

Cell* get_int(NodeId table, uint32_t key) {
    refresh_if_moved(table);
    Table& t = record_of(table);
    Probe p = probe_int(t, key);
    return p.hit >= 0 ? record_at(t, keys_of(t)[p.hit]) + 1 : nullptr;
}

namespace {

// Marks an integer key's bucket deleted and its record removed.
Cell* take_out(NodeId table, uint32_t key) {
    Table& t = record_of(table);
    Probe p = probe_int(t, key);
    if (p.hit < 0) return nullptr;
    flag::set(flags_of(t), uint32_t(p.hit), flag::deleted);
    t.size--;
    Cell* rec = record_at(t, keys_of(t)[p.hit]);
    rec->header = 0;
    return rec + 1;
}

} // namespace

Cell* remove_int(NodeId table, uint32_t key) {
    refresh_if_moved(table);
    return take_out(table, key);
}

NodeId copy(NodeId table, NodeId new_block) {
    // The duplicated arrays are reachable only through the new record,
    // which no value names yet: nothing is collected until it is returned.
    collector::Hold hold;
    RootedNode block(new_block);
    RootedNode fresh(memory::copy_series(memory::buffer_of(table)));
    // Each array the record names is duplicated in turn; the copy's fields
    // still name the source's arrays until replaced.
    for (uint32_t Table::*field : {&Table::flags, &Table::keys, &Table::indexes, &Table::chains}) {
        Table& t = record_of(fresh);
        bool own_array = field == &Table::indexes  ? t.type == value || t.type == map
                         : field == &Table::chains ? t.type == value
                                                   : true;
        if (!own_array) continue;
        NodeId dup = memory::copy_series(memory::buffer_of(t.*field));
        record_of(fresh).*field = dup;
    }
    if (record_of(fresh).type == value) {
        // Chains are owned by one table: the copy gets its own.
        NodeId list = record_of(fresh).chains;
        for (uint32_t c = 1; c <= array::length(list); ++c) {
            NodeId chain = array::pick_ptr(list, c);
            if (chain)
                array::poke_int(list, c, int32_t(memory::copy_series(memory::buffer_of(chain))));
        }
    }
    record_of(fresh).blk = block;
    return fresh;
}

void clear(NodeId table) {
    Table& t = record_of(table);
    array::clear(t.blk);
    empty_buckets(t);
    if (t.type == value) {
        Buffer* index = memory::buffer_of(t.indexes);
        memory::fill(index->head, index->data_end(), 0xFF);
        array::clear(t.chains);
    }
}

void clone(NodeId source, NodeId table) {
    record_of(table) = record_of(source);
    // A word table grows 32 times over at once (an object of 7 words
    // had 256 buckets, and every copy of it as many): a copy's words are
    // filed in as few buckets as hold them and one more, so a look-up that
    // may add a word does not grow the table at once.
    NodeId blk = memory::copy_series(memory::buffer_of(record_of(source).blk));
    record_of(table).blk = blk;
    uint32_t n = std::max(buckets_for(record_of(source).size + 1), 4u);
    if (n >= record_of(source).n_buckets) {
        for (uint32_t Table::*field : {&Table::flags, &Table::keys}) {
            NodeId dup = memory::copy_series(memory::buffer_of(record_of(table).*field));
            record_of(table).*field = dup;
        }
        return;
    }
    NodeId flags = new_flags(n);
    NodeId keys = new_keys(n);
    Table& t = record_of(table);
    t.flags = flags;
    t.keys = keys;
    t.n_buckets = n;
    t.n_upper = uint32_t(n * load_limit);
    t.n_occupied = t.size;
    const Table& from = record_of(source);
    for (uint32_t j = 0; j < from.n_buckets; ++j) {
        if (flag::state(flags_of(from), j) != flag::live) continue;
        int32_t entry = keys_of(from)[j];
        uint32_t i = free_bucket(t, hash_entry(t, entry));
        keys_of(t)[i] = entry;
        flag::set(flags_of(t), i, flag::live);
    }
}

namespace {

// Calls `visit` with each live bucket below n, in ascending order, a flag
// word at a time: a bucket is live when both its flag bits are clear.
template <class Visit>
void for_each_live(const uint32_t* flags, uint32_t n, Visit&& visit) {
    for (uint32_t word = 0; word * 16 < n; ++word) {
        uint32_t bits = flags[word];
        for (uint32_t live = ~(bits | bits >> 1) & 0x55555555; live; live &= live - 1) {
            uint32_t bucket = word * 16 + uint32_t(std::countr_zero(live)) / 2;
            if (bucket < n) visit(bucket);
        }
    }
}

// Re-places the keys of a map into fresh arrays of n buckets by the hashes
// their buckets keep, so that growth computes no hash.
void resize_map(NodeId table, uint32_t n, uint32_t upper) {
    RootedNode flags(new_flags(n));
    RootedNode keys(new_keys(n));
    RootedNode hashes(new_keys(n));
    Table& t = record_of(table);
    const uint32_t* old_flags = flags_of(t);
    const int32_t* old_keys = keys_of(t);
    const uint32_t* old_hashes = hashes_of(t);
    uint32_t old_n = t.n_buckets;
    t.flags = flags;
    t.keys = keys;
    t.indexes = hashes;
    t.n_buckets = n;
    t.n_upper = upper;
    uint32_t* placed_flags = flags_of(t);
    int32_t* placed_keys = keys_of(t);
    uint32_t* placed_hashes = hashes_of(t);
    uint32_t mask = n - 1;
    for_each_live(old_flags, old_n, [&](uint32_t j) {
        // The new buckets outnumber the keys: the probe meets an empty one.
        uint32_t i = first_empty(placed_flags, old_hashes[j], mask);
        placed_keys[i] = old_keys[j];
        placed_hashes[i] = old_hashes[j];
        flag::set(placed_flags, i, flag::live);
    });
}

} // namespace

void resize(NodeId table, uint32_t count) {
    uint32_t n = std::max(hashing::next_power_of_2(count), 4u);
    uint32_t upper = uint32_t(n * load_limit + 0.5);
    if (record_of(table).size >= upper) return;
    if (record_of(table).type == map) {
        resize_map(table, n, upper);
        return;
    }
    RootedNode flags(new_flags(n));
    Table& t = record_of(table);
    uint32_t old_n = t.n_buckets;
    if (n > old_n) {
        Buffer* keys = memory::expand_series(memory::buffer_of(t.keys), int64_t(n) * 4);
        keys->tail = keys->head + n * 4;
    }
    Table& r = record_of(table);
    displace(keys_of(r), flags_of(r), old_n,
             reinterpret_cast<uint32_t*>(memory::buffer_of(flags)->head), n,
             [&](int32_t entry) { return hash_entry(r, entry); });
    r.flags = flags;
    r.n_buckets = n;
    r.n_upper = upper;
    r.n_occupied = r.size;
}

void rebuild(NodeId table, uint32_t size) {
    collector::Hold hold;
    if (record_of(table).type == value)
        rehash(table, size);
    else
        rehash_records(table, size);
}

void rebuild_later(NodeId table) {
    record_of(table).refresh_stamp = stale_stamp;
}

void rehash_in_place(NodeId table) {
    Table& t = record_of(table);
    empty_buckets(t);
    Buffer* b = memory::buffer_of(t.blk);
    uint32_t* flags = flags_of(t);
    int32_t* keys = keys_of(t);
    // The live records move down over the removed ones, which no bucket
    // names once the flags are reset: the records filed next take their
    // room instead of growing the record block.
    uint8_t* kept = b->head;
    for (uint8_t* at = b->head; at < b->tail; at += t.indexes) {
        if (reinterpret_cast<Cell*>(at)->header != cell::unset_header) continue;
        if (kept != at) std::memmove(kept, at, t.indexes);
        uint32_t i = free_bucket(t, hashing::mix_int(reinterpret_cast<Cell*>(kept)->w1));
        keys[i] = int32_t(kept - b->head);
        flag::set(flags, i, flag::live);
        t.size++;
        t.n_occupied++;
        kept += t.indexes;
    }
    b->tail = kept;
    t.refresh_stamp = memory::record.collections + 1;
}

void refresh_if_moved(NodeId table) {
    Table& t = record_of(table);
    if (!t.refresh_stamp || t.refresh_stamp == memory::record.collections + 1) return;
    if (collector::running()) return;
    if (t.type == value)
        rebuild(table, block_length(t.blk));
    else
        rehash_in_place(table);
}

void mark(NodeId table) {
    collector::keep(table);
    Table& t = record_of(table);
    if (t.type == value) {
        collector::keep(t.indexes);
        collector::keep(t.chains);
        for (uint32_t c = 1; c <= array::length(t.chains); ++c)
            if (NodeId chain = array::pick_ptr(t.chains, c)) collector::keep(chain);
    }
    if (t.type == map) collector::keep(t.indexes);
    collector::keep(t.flags);
    collector::keep(t.keys);
    if (t.type >= integer) {
        // The owner table holds its series and owners weakly: its sweep
        // drops the records of those nothing else keeps.
        Buffer* b = memory::buffer_of(t.blk);
        for (uint8_t* at = b->head; t.type == integer && at < b->tail; at += t.indexes) {
            auto* rec = reinterpret_cast<Cell*>(at);
            if (rec->header == cell::unset_header) collector::mark_block(rec->w1);
        }
        collector::keep(t.blk);
    } else {
        collector::mark_block(t.blk);
    }
}

void sweep(NodeId table) {
    Table& t = record_of(table);
    if (t.type < integer) return;
    auto unmarked = [](NodeId node) { return !collector::marked(node); };
    for (uint32_t offset = 0;; offset += t.indexes) {
        Buffer* b = memory::buffer_of(t.blk);
        if (b->head + offset >= b->tail) return;
        auto* rec = reinterpret_cast<Cell*>(b->head + offset);
        if (rec->header != cell::unset_header) continue;
        // Owner records: the third cell is the owner object, word 1 its context.
        bool dead = unmarked(rec->w1) || (t.type == owner && unmarked(rec[2].w1));
        if (!dead) continue;
        take_out(table, rec->w1);
        rec->header = rec->w1 = 0;
    }
}

} // namespace hashtable
} // namespace kiv
