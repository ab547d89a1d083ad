#include "gui/backend/text/layout_cache.h"

#include <cstring>
#include <list>
#include <unordered_map>
#include <utility>

#include "gui/backend/text/pieces.h"
#include "gui/backend/text/shared_context.h"

namespace kiv::gui::text {

namespace {

// The nodes of an entry in the list and the map.
constexpr size_t entry_bytes = 128;
// What a laid out layout holds: the object with its lines, and per byte of
// its text the text's copy, the character's attributes and its glyph with
// its cluster (some 36 to 46 bytes measured on wrapped and unwrapped
// ASCII text, the glyph arrays grown by doubling).
constexpr size_t layout_bytes = 1024;
constexpr size_t layout_bytes_per_text_byte = 48;

// Entries by key, most recently used first, at most `capacity` of them
// and, but for the newest, at most `budget` bytes as their costs count
// them: a few entries of long texts (a long input line edited key by key
// makes one per key) weigh as much as thousands of short ones. The newest
// is kept whatever it costs, so that a text too long for the budget is
// still shaped once per change rather than once per use.
// Each keeps its font alive, so that a font address in a key names no
// other font while the entry lives.
template <typename Value>
class Recent {
  public:
    Recent(size_t capacity, size_t budget) : capacity_(capacity), budget_(budget) {}

    const Value* find(const std::string& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->value;
    }

    // False when the key is kept already; else the entries dropped to make
    // room, if any, are handed to `dropped`. `held` is what the value holds
    // beside the entry (the list's and the map's copies of the key, their
    // nodes).
    template <typename Dropped>
    bool keep(const std::string& key, Value value, size_t held, Font* format, Dropped dropped) {
        if (index_.count(key)) return false;
        size_t cost = entry_bytes + 2 * key.size() + held;
        order_.push_front({key, value, cost, FontRef(format)});
        index_.emplace(key, order_.begin());
        bytes_ += cost;
        while (order_.size() > 1 && (order_.size() > capacity_ || bytes_ > budget_)) {
            Entry& oldest = order_.back();
            index_.erase(oldest.key);
            bytes_ -= oldest.cost;
            dropped(oldest.value);
            order_.pop_back();
        }
        return true;
    }

    template <typename Dropped>
    void clear(Dropped dropped) {
        for (Entry& entry : order_) dropped(entry.value);
        order_.clear();
        index_.clear();
        bytes_ = 0;
    }

    CacheUse use() const { return {order_.size(), bytes_}; }

  private:
    struct Entry {
        std::string key;
        Value value;
        size_t cost;
        FontRef format;
    };
    size_t capacity_, budget_, bytes_ = 0;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

// Enough for the rows of a large page, both drawn and measured.
Recent<PangoLayout*>& layouts() {
    static Recent<PangoLayout*> kept(512, layout_bytes_kept);
    return kept;
}

// Enough for the texts of a window of a few thousand faces.
Recent<TextSize>& sizes() {
    static Recent<TextSize> kept(4096, size_bytes_kept);
    return kept;
}

void release(PangoLayout* layout) {
    pango().object_unref(layout);
}

void no_release(TextSize) {}

std::string size_key(const Font* format, int32_t width, bool control, const std::string& text) {
    std::string key(sizeof format + sizeof width, '\0');
    std::memcpy(key.data(), &format, sizeof format);
    std::memcpy(key.data() + sizeof format, &width, sizeof width);
    key += char(control);
    return key += text;
}

} // namespace

PangoLayout* find_layout(const std::string& key) {
    PangoLayout* const* kept = layouts().find(key);
    if (!kept) return nullptr;
    pango().object_ref(*kept);
    return *kept;
}

void keep_layout(const std::string& key, PangoLayout* layout, Font* format) {
    size_t held =
        layout_bytes + layout_bytes_per_text_byte * std::strlen(pango().layout_get_text(layout));
    if (layouts().keep(key, layout, held, format, release)) pango().object_ref(layout);
}

bool find_size(const Font* format, int32_t width, bool control, const std::string& text,
               TextSize& size) {
    const TextSize* kept = sizes().find(size_key(format, width, control, text));
    if (kept) size = *kept;
    return kept != nullptr;
}

void keep_size(Font* format, int32_t width, bool control, const std::string& text, TextSize size) {
    sizes().keep(size_key(format, width, control, text), size, 0, format, no_release);
}

CacheUse layouts_kept() {
    return layouts().use();
}

CacheUse sizes_kept() {
    return sizes().use();
}

void drop_layouts() {
    layouts().clear(release);
    sizes().clear(no_release);
    drop_pieced_texts();
}

} // namespace kiv::gui::text
