#include "runtime/collector.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/binding.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/session.h"
#include "runtime/symbol.h"
#include "runtime/types.h"

namespace kiv::collector {

bool active = false;
bool stress = false;
Stats stats;
Hooks hooks;

// Registered markers and sweepers stay: a module registers its own once.
[[maybe_unused]] const bool kept_in_snapshot = session::keep(active, stats);

namespace {

constexpr size_t max_markers = 100;
constexpr uint8_t poison_byte = 0xDB;

bool is_running = false;
// A collection the allocator asked for while the collector was off.
bool missed = false;
std::vector<void (*)()> markers;
std::vector<void (*)()> sweepers;
// Blocks marked but not yet scanned.
std::vector<NodeId> pending;
// Heap-backed buffers marked in this collection; their marks are cleared
// at the end since compaction never visits them.
std::vector<Buffer*> marked_outside_frames;
std::vector<NodeId> freed_nodes;

void drain() {
    while (!pending.empty()) {
        NodeId node = pending.back();
        pending.pop_back();
        Buffer* b = memory::buffer_of(node);
        mark_values(b->head_cell(), b->tail_cell());
    }
}

// Marking: most nodes met are marked already (the contexts of words, the
// library's code), so that test is made in line, and so is the marking of a
// buffer in a frame; only one outside the frames takes a call.

// Sets the mark of a buffer found unmarked.
[[gnu::noinline]] void set_mark(Buffer* b) {
    b->flags |= series_flag::mark;
    if (b->flags & series_flag::heap) marked_outside_frames.push_back(b);
}

// Marks a buffer found unmarked: in line when it lies in a frame, the
// common case (a block of a million strings meets a million of them).
[[gnu::always_inline]] inline void mark_buffer(Buffer* b) {
    if (b->flags & series_flag::heap) [[unlikely]] {
        set_mark(b);
    } else {
        b->flags |= series_flag::mark;
    }
}

// Marks a block's buffer found unmarked and queues the block when it holds
// cells (the leaves of a tree of blocks hold none: they are not queued).
[[gnu::always_inline]] inline void set_block_mark(Buffer* b, NodeId node) {
    mark_buffer(b);
    if (b->unit() == sizeof(Cell) && b->tail != b->head) pending.push_back(node);
}

// The buffer of a node that is not marked yet, or null.
[[gnu::always_inline]] inline Buffer* unmarked(NodeId node) {
    if (!node) return nullptr;
    Buffer* b = memory::buffer_of(node);
    return b && !(b->flags & series_flag::mark) ? b : nullptr;
}

[[gnu::always_inline]] inline void keep_if(NodeId node) {
    if (Buffer* b = unmarked(node)) mark_buffer(b);
}

[[gnu::always_inline]] inline void mark_node(NodeId node) {
    if (Buffer* b = unmarked(node)) set_block_mark(b, node);
}

void mark_hash_table(NodeId table) {
    if (!table) return;
    if (hooks.mark_hash_table)
        hooks.mark_hash_table(table);
    else
        keep(table);
}

void mark_roots() {
    for (Cell* c : roots::cells) mark_values(c, c + 1);
    // Pinned buffers are being walked by running code: what they hold stays,
    // even when an expansion has already replaced them.
    for (Buffer* b : memory::pinned) {
        if (b->node && (b->flags & series_flag::in_use)) {
            mark_block(b->node);
        } else if (b->unit() == sizeof(Cell)) {
            mark_values(b->head_cell(), b->tail_cell());
        }
    }
    for (NodeId* n : roots::nodes)
        if (*n) mark_block(*n);
    drain();
    for (auto* marker : markers) {
        if (marker) marker();
        drain();
    }
}

size_t footprint(const Buffer* b) {
    return memory::buffer_overhead + b->size;
}

// Moves the run of buffers [from, from + length) to `to` (the areas may
// overlap) and points every node at its buffer's new place.
void move_run(uint8_t* from, size_t length, uint8_t* to) {
    if (from == to) return;
    std::memmove(to, from, length);
    ptrdiff_t distance = to - from;
    for (uint8_t* p = to; p < to + length;) {
        auto* b = reinterpret_cast<Buffer*>(p);
        b->head += distance;
        b->tail += distance;
        memory::set_buffer(b->node, b);
        p += footprint(b);
    }
    stats.bytes_moved += length;
}

// Turns [from, to) into one abandoned buffer that the next collection
// reclaims; every gap is at least one buffer long.
void fill_dead(uint8_t* from, uint8_t* to) {
    auto* dead = reinterpret_cast<Buffer*>(from);
    dead->flags = 1;
    dead->node = 0;
    dead->size = uint32_t(size_t(to - from) - memory::buffer_overhead);
    dead->pins = 0;
    dead->head = dead->tail = dead->data();
    if (stress) memory::fill(dead->data(), to, poison_byte);
}

// Compacts frame F: unmarked buffers are dropped (their nodes queued for
// freeing), marked ones lose their mark and slide down over the gaps. With
// a previous frame P that has more than the minimum room, runs of live
// buffers move to P's free tail while they fit, which lets later frames
// drain into earlier ones.
void compact_frame(memory::SeriesFrame* frame, memory::SeriesFrame* previous) {
    size_t room = 0;
    if (previous && size_t(previous->end - previous->next_free) > memory::frame_room_minimum)
        room = size_t(previous->end - previous->next_free);
    bool into_previous = room > 0;
    uint8_t* gap = nullptr;
    uint8_t* p = frame->start();
    while (p < frame->next_free) {
        auto* b = reinterpret_cast<Buffer*>(p);
        if (b->pins) {
            // A pinned buffer stays where it is: the gap before it becomes
            // one dead buffer, and nothing after it moves into the
            // previous frame.
            if (gap) fill_dead(gap, p);
            gap = nullptr;
            into_previous = false;
            b->flags &= ~series_flag::mark;
            p += footprint(b);
            continue;
        }
        if (!(b->flags & series_flag::mark)) {
            if (b->node && (b->flags & series_flag::in_use)) freed_nodes.push_back(b->node);
            if (!gap) gap = p;
            p += footprint(b);
            continue;
        }
        // A run of live buffers, cut where it stops fitting the room left.
        uint8_t* run = p;
        size_t length = 0;
        size_t last = 0;
        while (p < frame->next_free) {
            auto* live = reinterpret_cast<Buffer*>(p);
            if (!(live->flags & series_flag::mark) || live->pins) break;
            if (into_previous && length >= room) break;
            live->flags &= ~series_flag::mark;
            last = footprint(live);
            length += last;
            p += last;
        }
        if (into_previous && length >= room && length - last > 0 && length - last < room) {
            // Leave the last buffer for the next run, marked again.
            p -= last;
            length -= last;
            reinterpret_cast<Buffer*>(p)->flags |= series_flag::mark;
        }
        if (into_previous && length < room) {
            move_run(run, length, previous->next_free);
            previous->next_free += length;
            room -= length;
            if (room <= memory::frame_room_minimum) into_previous = false;
            if (!gap) gap = run;
        } else if (gap) {
            move_run(run, length, gap);
            gap += length;
        } else {
            into_previous = false;
        }
    }
    if (gap) {
        if (stress) memory::fill(gap, frame->next_free, poison_byte);
        frame->next_free = gap;
    }
}

void compact_frames() {
    memory::SeriesFrame* previous = nullptr;
    for (memory::SeriesFrame* f = memory::record.s_head; f;) {
        memory::SeriesFrame* next = f->next;
        compact_frame(f, previous);
        if (f->next_free == f->start() && f != memory::record.s_tail) {
            memory::release_series_frame(f);
        } else {
            previous = f;
        }
        f = next;
    }
    if (!memory::record.s_active) memory::record.s_active = memory::record.s_tail;
}

void queue_freed(NodeId node) {
    freed_nodes.push_back(node);
}

// Sorts the freed nodes in ascending order. A collection that frees many
// (a program making short-lived values frees tens of thousands) sets one
// bit per node and reads them back in order, in time linear in the count
// and in the highest node; a comparison sort of that many costs several
// times more. Few nodes, or few among many, are sorted as they are.
void sort_freed_nodes() {
    constexpr size_t few = 1024;
    constexpr size_t words_per_node = 4;
    NodeId highest =
        freed_nodes.empty() ? 0 : *std::max_element(freed_nodes.begin(), freed_nodes.end());
    size_t words = size_t(highest) / 64 + 1;
    if (freed_nodes.size() < few || words > freed_nodes.size() * words_per_node) {
        std::sort(freed_nodes.begin(), freed_nodes.end());
        return;
    }
    static std::vector<uint64_t> bits;
    if (bits.size() < words) bits.resize(words);
    for (NodeId node : freed_nodes) bits[node / 64] |= uint64_t(1) << (node % 64);
    size_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t word = bits[w]; word; word &= word - 1)
            freed_nodes[count++] = NodeId(w * 64 + size_t(__builtin_ctzll(word)));
        bits[w] = 0;
    }
    freed_nodes.resize(count);
}

void flush_freed_nodes() {
    sort_freed_nodes();
    for (NodeId node : freed_nodes) memory::free_node(node);
    stats.nodes_freed += uint32_t(freed_nodes.size());
    freed_nodes.clear();
}

} // namespace

void init() {
    stats = Stats{};
    markers.clear();
    sweepers.clear();
    const char* env = std::getenv("KIV_GC_STRESS");
    stress = env && env[0] == '1';
    memory::collect_hook = run;
    memory::collect_always = stress;
    missed = false;
    memory::collection_deferred = false;
}

bool running() {
    return is_running;
}

void run() {
    if (is_running) return;
    if (!active) {
        missed = true;
        return;
    }
    collect();
}

Hold::~Hold() {
    active = saved_;
    // The frames that ran out while held would otherwise wait for the next
    // one to run out: a program whose allocations take the same turns runs
    // out of each frame at the same point, and that may always be inside a
    // hold.
    if (active && missed) memory::collection_deferred = true;
}

void collect() {
    if (is_running) return;
    is_running = true;
    // Contexts freed now may come back as other contexts: what was
    // resolved ahead of time is resolved again.
    binding::bump();
    symbol_table::start_noting();
    mark_roots();
    for (auto* sweeper : sweepers) sweeper();
    compact_frames();
    memory::sweep_large_buffers(queue_freed);
    memory::trim_spare_frames();
    flush_freed_nodes();
    memory::review_node_frames();
    // The room freed may let the headroom given up to a no-memory back.
    memory::take_headroom();
    for (Buffer* b : marked_outside_frames) b->flags &= ~series_flag::mark;
    marked_outside_frames.clear();
    stats.collections++;
    memory::record.collections = stats.collections;
    missed = false;
    memory::collection_deferred = false;
    is_running = false;
}

void add_marker(void (*marker)()) {
    // A module started again (as tests do) keeps one registration.
    if (std::find(markers.begin(), markers.end(), marker) != markers.end()) return;
    if (markers.size() < max_markers) markers.push_back(marker);
}

void remove_marker(void (*marker)()) {
    auto it = std::find(markers.begin(), markers.end(), marker);
    if (it != markers.end()) *it = nullptr;
}

void add_sweeper(void (*sweeper)()) {
    sweepers.push_back(sweeper);
}

bool keep(NodeId node) {
    Buffer* b = memory::buffer_of(node);
    if (!b || (b->flags & series_flag::mark)) return false;
    set_mark(b);
    return true;
}

bool marked(NodeId node) {
    Buffer* b = memory::buffer_of(node);
    return b && (b->flags & series_flag::mark);
}

void mark_block(NodeId node) {
    mark_node(node);
}

void mark_context(NodeId node) {
    mark_node(node);
}

void unmark(NodeId node) {
    memory::buffer_of(node)->flags &= ~series_flag::mark;
}

namespace {

// What a cell of each type names for the collector; most cells (numbers,
// characters, logic) name nothing and are passed after one table read.
enum class Names : uint8_t {
    nothing,
    word,
    block,
    symbol,
    text,
    data,
    object,
    context,
    table,
    function,
    native,
    image,
    handle,
    event,
};

constexpr std::array<Names, 256> names_of_type = [] {
    std::array<Names, 256> n{};
    for (uint32_t t :
         {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD, TYPE_REFINEMENT, TYPE_ISSUE})
        n[t] = Names::word;
    for (uint32_t t :
         {TYPE_BLOCK, TYPE_PAREN, TYPE_PATH, TYPE_LIT_PATH, TYPE_SET_PATH, TYPE_GET_PATH})
        n[t] = Names::block;
    n[TYPE_SYMBOL] = Names::symbol;
    for (uint32_t t : {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF})
        n[t] = Names::text;
    for (uint32_t t : {TYPE_BITSET, TYPE_VECTOR, TYPE_BINARY}) n[t] = Names::data;
    for (uint32_t t : {TYPE_OBJECT, TYPE_ERROR, TYPE_PORT}) n[t] = Names::object;
    n[TYPE_CONTEXT] = Names::context;
    for (uint32_t t : {TYPE_HASH, TYPE_MAP}) n[t] = Names::table;
    for (uint32_t t : {TYPE_FUNCTION, TYPE_ROUTINE}) n[t] = Names::function;
    for (uint32_t t : {TYPE_NATIVE, TYPE_ACTION, TYPE_OP}) n[t] = Names::native;
    n[TYPE_IMAGE] = Names::image;
    n[TYPE_HANDLE] = Names::handle;
    n[TYPE_EVENT] = Names::event;
    return n;
}();

} // namespace

void mark_values(const Cell* first, const Cell* end) {
    for (const Cell* c = first; c < end; ++c) {
        Names names = names_of_type[cell::type_of(*c)];
        if (names == Names::nothing) continue;
        switch (names) {
        case Names::word:
            mark_node(c->w1);
            // A transient symbol stays while a word names it.
            if (symbol_table::noting) [[unlikely]]
                symbol_table::note(c->w2);
            break;
        case Names::block: mark_node(c->w2); break;
        case Names::symbol:
            keep_if(c->w3);
            keep_if(c->w2);
            break;
        case Names::text:
            keep_if(c->w2);
            keep_if(c->w3);
            break;
        case Names::data: keep_if(c->w2); break;
        case Names::object:
            mark_node(c->w1);
            keep_if(c->w3);
            break;
        case Names::context:
            mark_hash_table(c->w1);
            if (!(c->header & cell::stack_values_flag)) mark_node(c->w2);
            break;
        case Names::table:
            mark_node(c->w2);
            mark_hash_table(c->w3);
            break;
        case Names::function:
            mark_node(c->w1);
            mark_node(c->w2);
            mark_node(c->w3);
            break;
        case Names::native: {
            mark_node(c->w2);
            mark_node(c->w3);
            uint32_t wrapped = (c->header >> 16) & 0xFF;
            if (cell::type_of(*c) == TYPE_OP &&
                (wrapped == TYPE_FUNCTION || wrapped == TYPE_ROUTINE))
                mark_node(c->w1);
            break;
        }
        case Names::image:
            if (c->w2) {
                keep(c->w2);
                if (hooks.mark_image) hooks.mark_image(c->w2);
            }
            break;
        case Names::handle:
            if (int32_t(c->w3) >= 0 && hooks.mark_external) hooks.mark_external(c->w3);
            break;
        case Names::event:
            if ((c->header & cell::event_block_flag) && c->w2) mark_node(c->w2);
            break;
        case Names::nothing: break;
        }
    }
}

} // namespace kiv::collector
