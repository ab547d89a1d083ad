#include "gui/backend/text/pieces.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string_view>

#include "gui/backend/text/shared_context.h"
#include "gui/backend/text/text_size.h"
#include "runtime/text_index.h"

namespace kiv::gui::text {

namespace {

// Texts kept in pieces, most recently used first: the long lines of a
// screen, and the few texts before the last edits of one.
constexpr size_t texts_kept = 8;
// The pieces laid out by one call whose layouts stay: those of an edit,
// which are drawn next.
constexpr size_t layouts_kept_per_call = 4;
// A layout's cost as the kept layouts count it (layout_cache.cpp).
constexpr size_t layout_cost_base = 1024, layout_cost_per_byte = 48;

std::list<PiecedText> kept;
size_t layout_bytes = 0;
uint64_t clock = 0;

double units(int pango_units) {
    return double(pango_units) / PANGO_SCALE;
}

size_t cost(const Piece& piece) {
    return layout_cost_base + layout_cost_per_byte * piece.window;
}

void hold(Piece& piece, PangoLayout* layout) {
    piece.layout = layout;
    layout_bytes += cost(piece);
}

void release(Piece& piece) {
    if (!piece.layout) return;
    pango().object_unref(piece.layout);
    piece.layout = nullptr;
    layout_bytes -= cost(piece);
}

void release_all(PiecedText& text) {
    for (Piece& piece : text.pieces) release(piece);
}

// The layouts least recently used go until those left hold a part of the
// bound, so that the next few pieces drawn do not each scan them again.
void bound_layouts() {
    if (layout_bytes <= piece_layout_bytes_kept) return;
    std::vector<Piece*> held;
    for (PiecedText& text : kept)
        for (Piece& piece : text.pieces)
            if (piece.layout) held.push_back(&piece);
    std::sort(held.begin(), held.end(), [](Piece* a, Piece* b) { return a->used < b->used; });
    for (Piece* piece : held) {
        if (layout_bytes <= piece_layout_bytes_kept / 4 * 3) break;
        release(*piece);
    }
}

// The end of a window of about `size` bytes from `start`, at a character
// and not inside a CR LF (Pango takes the pair for one line break, and a
// lone LF for one more).
size_t window_end(const std::string& text, size_t start, size_t size) {
    if (size >= text.size() - start) return text.size();
    size_t end = start + size;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (end < text.size() && text[end] == '\n' && text[end - 1] == '\r') ++end;
    return end;
}

// The widest logical width of the layout's first `lines` lines.
int rows_extent(PangoLayout* layout, int lines) {
    const PangoApi& p = pango();
    int widest = 0;
    for (int i = 0; i < lines; ++i) {
        PangoRectangle logical;
        p.layout_line_get_extents(p.layout_get_line_readonly(layout, i), nullptr, &logical);
        widest = std::max(widest, logical.width);
    }
    return widest;
}

// The piece starting at byte `start`, character `first`: a window of
// `size` bytes laid out, its rows but the last kept unless the window
// reaches the end. A window that is one row gets twice as long (and at
// least `piece_window`), until it holds two rows or the rest of the text.
Piece lay_out_piece(const std::string& text, size_t start, size_t first, size_t size, bool subpixel,
                    PieceSource& source, PangoLayout*& layout) {
    const PangoApi& p = pango();
    Piece piece;
    piece.start = start;
    piece.first = first;
    for (;; size = std::max(2 * size, piece_window)) {
        size_t end = window_end(text, start, size);
        layout = source.lay_out(text, start, end, first, subpixel);
        int count = layout ? p.layout_get_line_count(layout) : 0;
        bool whole = end == text.size();
        if (!layout || whole || count >= 2) {
            std::string_view window(text.data() + start, end - start);
            piece.window = end - start;
            piece.window_chars = utf8::char_count(window);
            if (!layout) {
                piece.length = piece.window;
                piece.chars = piece.window_chars;
            } else if (whole) {
                piece.length = piece.window;
                piece.chars = piece.window_chars;
                piece.rows = count;
                PangoRectangle logical;
                p.layout_get_extents(layout, nullptr, &logical);
                piece.height = units(logical.height);
                piece.width = layout_rows_width(layout, count);
                piece.extent = rows_extent(layout, count);
            } else {
                piece.length = size_t(p.layout_get_line_readonly(layout, count - 1)->start_index);
                piece.chars = utf8::char_count(window.substr(0, piece.length));
                piece.rows = count - 1;
                piece.height = units(line_extents(layout, count - 1).y);
                piece.width = layout_rows_width(layout, count - 1);
                piece.extent = rows_extent(layout, count - 1);
            }
            piece.styles = source.styles(first, piece.window_chars);
            return piece;
        }
        p.object_unref(layout);
    }
}

// Texts are compared in blocks, then byte by byte in the block that
// differs.
constexpr size_t block = 64;

size_t common_prefix(const std::string& a, const std::string& b) {
    size_t limit = std::min(a.size(), b.size()), n = 0;
    while (n + block <= limit && std::memcmp(a.data() + n, b.data() + n, block) == 0) n += block;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

size_t common_suffix(const std::string& a, const std::string& b, size_t limit) {
    size_t n = 0;
    while (n + block <= limit && std::memcmp(a.data() + a.size() - n - block,
                                             b.data() + b.size() - n - block, block) == 0)
        n += block;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

// The old piece starting at byte `start`, or null.
const Piece* piece_starting(const std::vector<Piece>& pieces, size_t start) {
    auto found = std::lower_bound(pieces.begin(), pieces.end(), start,
                                  [](const Piece& p, size_t s) { return p.start < s; });
    return found != pieces.end() && found->start == start ? &*found : nullptr;
}

// The old piece whose bytes hold byte `at`, or null.
const Piece* piece_holding(const std::vector<Piece>& pieces, size_t at) {
    auto found = std::upper_bound(pieces.begin(), pieces.end(), at,
                                  [](size_t s, const Piece& p) { return s < p.start; });
    if (found == pieces.begin()) return nullptr;
    --found;
    return at < found->start + found->length ? &*found : nullptr;
}

// Lays `text` out in pieces, taking those of `old` (null: none) that its
// edit left alone: a piece whose window lies before the first byte that
// differs, or within the bytes after the last, at the place those bytes
// moved to, styled alike; with `share`, with their layouts (made in the
// same context).
std::vector<Piece> lay_out(const std::string& text, const PiecedText* old, bool subpixel,
                           bool share, PieceSource& source) {
    std::vector<Piece> pieces;
    size_t prefix = 0, old_size = 0, delta_base = 0, new_tail = text.size() + 1;
    if (old) {
        old_size = old->text.size();
        prefix = common_prefix(old->text, text);
        size_t suffix = common_suffix(old->text, text, std::min(old_size, text.size()) - prefix);
        new_tail = text.size() - suffix;
        delta_base = old_size - suffix; // where the same tail starts in the old text
    }
    std::vector<size_t> built; // the pieces laid out here
    size_t start = 0, first = 0;
    while (start < text.size() || pieces.empty()) {
        const Piece* same = nullptr;
        if (old && start <= prefix) {
            const Piece* p = piece_starting(old->pieces, start);
            if (p && p->start + p->window <= prefix && p->start + p->window < old_size) same = p;
        }
        if (old && !same && start >= new_tail)
            same = piece_starting(old->pieces, start - new_tail + delta_base);
        if (same && same->styles == source.styles(first, same->window_chars)) {
            Piece piece = *same;
            piece.start = start;
            piece.first = first;
            piece.layout = nullptr;
            if (share && same->layout) {
                pango().object_ref(same->layout);
                hold(piece, same->layout);
            }
            pieces.push_back(piece);
        } else {
            // After the edit, a window ends where that of the old piece
            // here ended: from a row they share, both windows then end
            // their rows alike, and the next piece is the old one's next.
            size_t size = piece_window;
            if (old && start >= new_tail) {
                size_t at = start - new_tail + delta_base;
                const Piece* under = piece_holding(old->pieces, at);
                if (under && under->start + under->window > at)
                    size = under->start + under->window - at;
            }
            PangoLayout* layout = nullptr;
            pieces.push_back(lay_out_piece(text, start, first, size, subpixel, source, layout));
            if (layout) hold(pieces.back(), layout);
            built.push_back(pieces.size() - 1);
        }
        if (pieces.back().length == 0) break;
        start += pieces.back().length;
        first += pieces.back().chars;
    }
    // The layouts of a long run of new pieces (a text seen first) go, but
    // for the last few: those of an edit stay to be drawn.
    if (built.size() > layouts_kept_per_call)
        for (size_t i = 0; i < built.size() - layouts_kept_per_call; ++i) release(pieces[built[i]]);
    double top = 0;
    for (Piece& piece : pieces) {
        piece.top = top;
        top += piece.height;
        piece.used = ++clock;
    }
    return pieces;
}

// Settings alike but for the context.
bool same_settings(const std::string& a, const std::string& b) {
    return a.size() == b.size() && !a.empty() && a.compare(1, std::string::npos, b, 1) == 0;
}

} // namespace

bool in_pieces(const std::string& text, bool wrapped) {
    if (text.size() <= piece_threshold) return false;
    // Pango's paragraph separators: LF, CR, U+2029.
    return wrapped || text.find_first_of("\n\r") != std::string::npos ||
           text.find("\xE2\x80\xA9") != std::string::npos;
}

int PiecedText::rows() const {
    int n = 0;
    for (const Piece& piece : pieces) n += piece.rows;
    return n;
}

double PiecedText::height() const {
    return pieces.empty() ? 0 : pieces.back().top + pieces.back().height;
}

double PiecedText::width() const {
    double w = 0;
    for (const Piece& piece : pieces) w = std::max(w, piece.width);
    return w;
}

int PiecedText::extent() const {
    int widest = 0;
    for (const Piece& piece : pieces) widest = std::max(widest, piece.extent);
    return widest;
}

size_t PiecedText::piece_of_char(size_t index) const {
    auto found = std::upper_bound(pieces.begin(), pieces.end(), index,
                                  [](size_t i, const Piece& p) { return i < p.first; });
    return found == pieces.begin() ? 0 : size_t(found - pieces.begin()) - 1;
}

size_t PiecedText::piece_at(double y) const {
    auto found = std::upper_bound(pieces.begin(), pieces.end(), y,
                                  [](double v, const Piece& p) { return v < p.top; });
    return found == pieces.begin() ? 0 : size_t(found - pieces.begin()) - 1;
}

PiecedText& pieced_text(const std::string& settings, Font* font, const std::string& text,
                        PieceSource& source, bool any_context) {
    // The kept text most like this one (the text itself scores highest),
    // the most recently used of equals: in either context for metrics; in
    // the drawing's own, whose layouts it can share, for drawing, or else
    // the text itself laid out in the other context.
    auto best = kept.end(), own = kept.end();
    size_t best_score = 0, own_score = 0;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!same_settings(it->settings, settings)) continue;
        size_t score = text.size();
        if (it->text != text) {
            size_t prefix = common_prefix(it->text, text);
            score = prefix +
                    common_suffix(it->text, text, std::min(it->text.size(), text.size()) - prefix);
        }
        if (score > best_score) {
            best = it;
            best_score = score;
        }
        if (it->settings[0] == settings[0] && score > own_score) {
            own = it;
            own_score = score;
        }
    }
    if (!any_context && own != kept.end() &&
        (own_score * 2 >= text.size() || best_score < text.size())) {
        best = own;
        best_score = own_score;
    }
    bool best_own = best != kept.end() && best->settings[0] == settings[0];
    if (best != kept.end() && best->text == text && (best_own || any_context)) {
        bool alike = true;
        for (const Piece& piece : best->pieces)
            if (piece.styles != source.styles(piece.first, piece.window_chars)) alike = false;
        if (alike) {
            kept.splice(kept.begin(), kept, best);
            kept.front().used = ++clock;
            return kept.front();
        }
    }
    // The text laid out in the other context, or an edit of a kept text (at
    // least half of it the same), takes its pieces; the kept text stays,
    // for a screen that shows both. Layouts serve only their own context.
    const PiecedText* old = best != kept.end() && best_score * 2 >= text.size() ? &*best : nullptr;
    PiecedText made;
    made.settings = old && any_context ? old->settings : settings;
    made.font = FontRef(font);
    made.text = text;
    made.pieces = lay_out(text, old, made.settings[0] != 0,
                          old && old->settings[0] == made.settings[0], source);
    made.used = ++clock;
    kept.push_front(std::move(made));
    while (kept.size() > texts_kept) {
        release_all(kept.back());
        kept.pop_back();
    }
    bound_layouts();
    return kept.front();
}

PangoLayout* piece_layout(PiecedText& text, size_t index, PieceSource& source) {
    Piece& piece = text.pieces[index];
    piece.used = ++clock;
    if (!piece.layout) {
        PangoLayout* layout = source.lay_out(text.text, piece.start, piece.start + piece.window,
                                             piece.first, text.settings[0] != 0);
        if (!layout) return nullptr;
        hold(piece, layout);
        bound_layouts();
    }
    pango().object_ref(piece.layout);
    return piece.layout;
}

PieceLayouts::~PieceLayouts() = default;

PangoLayout* PieceLayouts::layout(size_t i) {
    PangoLayout* made = piece_layout(*text, i, *source_);
    if (made && !wrapped_) pango().layout_set_width(made, text->extent());
    return made;
}

PiecesUse pieces_kept() {
    return {kept.size(), layout_bytes};
}

void drop_pieced_texts() {
    for (PiecedText& text : kept) release_all(text);
    kept.clear();
}

} // namespace kiv::gui::text
