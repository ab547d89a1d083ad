// Sorts whose keys are all of one simple kind (plain integers, texts of
// 1-byte units, characters), the common cases, with no comparator
// function: each record's key is read once, beside the record's position,
// and those pairs are sorted by the very steps of runtime/sort.h with an
// order the compiler sees; the records then move to the places their
// positions took. The comparisons give the signs the datatype's order gives,
// so the exchanges, and the order of equal keys, are the same as in the
// general sort.
#pragma once

#include <cstdint>
#include <cstring>

#include "datatypes/series.h"
#include "runtime/interrupt.h"
#include "runtime/sort_engine.h"

namespace kiv::series {

// The records whose keys are read between two polls for an interrupt.
constexpr uint32_t keys_between_polls = 1 << 16;

// A record's key and the record's position before the sort.
template <class Key>
struct Keyed {
    Key key;
    uint32_t position;
};

// Orders keyed records on keys that compare as numbers do.
struct NumberOrder {
    template <class Key>
    int operator()(const Keyed<Key>& p, const Keyed<Key>& q) const {
        return (p.key > q.key) - (p.key < q.key);
    }
};

// The sort's context over keyed records: Order orders two of them on their
// keys (negative, 0 or positive); /reverse turns it around as the record
// comparison does. The direction is fixed at compile time, since every
// comparison would test it.
template <class Key, class Order, bool reverse>
struct KeyedRecords {
    static constexpr uint32_t width = sizeof(Keyed<Key>);
    Order order_keys;

    int order(const uint8_t* a, const uint8_t* b) const {
        int r = order_keys(*reinterpret_cast<const Keyed<Key>*>(a),
                           *reinterpret_cast<const Keyed<Key>*>(b));
        return reverse ? -r : r;
    }
    // Whole records at once, padding included, rather than field by field.
    void exchange(uint8_t* a, uint8_t* b) const {
        uint8_t held[width];
        std::memcpy(held, a, width);
        std::memcpy(a, b, width);
        std::memcpy(b, held, width);
    }
};

// Sorts count keyed records, stable or not, in Order or its reverse.
template <bool reverse, class Key, class Order>
void sort_keyed(Order order, Keyed<Key>* keyed, uint32_t count, bool stable) {
    KeyedRecords<Key, Order, reverse> context{order};
    auto* records = reinterpret_cast<uint8_t*>(keyed);
    if (stable)
        sort::engine::merge_sort(context, records, count);
    else
        sort::engine::sort(context, records, count);
}

// Writes the run's records (from base), sorted on the unit at the spec's
// offset, whose key read_key(unit, position, key) reads, to `to`; false
// when a record has no key of this kind or the tracked heap has no room
// for the keys. Nothing here runs Kiv code or allocates series, so the
// records and the texts keys point into stay where they are; the records
// at base are only read.
template <class Key, class Read, class Order>
bool sort_by_keys(const SortRun& run, const uint8_t* base, uint8_t* to, bool stable, Read read_key,
                  Order order) {
    const SortSpec& spec = *run.spec;
    uint32_t unit = run.buffer->unit();
    size_t width = size_t(spec.size) * unit;
    sort::engine::HeapBlock keys(size_t(spec.count) * sizeof(Keyed<Key>));
    if (!keys.data) return false;
    auto* keyed = reinterpret_cast<Keyed<Key>*>(keys.data);
    // Reading the keys of millions of records (and faulting in the room
    // for them) takes long: it polls between stretches.
    for (uint32_t i = 0; i < spec.count; ++i) {
        if (i % keys_between_polls == 0) runtime::poll();
        if (!read_key(base + i * width + size_t(spec.offset) * unit, i, keyed[i].key)) return false;
        keyed[i].position = i;
    }
    if (spec.reverse)
        sort_keyed<true>(order, keyed, spec.count, stable);
    else
        sort_keyed<false>(order, keyed, spec.count, stable);
    // The last poll before the records are placed.
    runtime::poll();
    for (uint32_t i = 0; i < spec.count; ++i)
        std::memcpy(to + i * width, base + keyed[i].position * width, width);
    return true;
}

} // namespace kiv::series
