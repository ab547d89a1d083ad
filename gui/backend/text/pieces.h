// Long texts laid out in pieces of whole rows. Pango lays a paragraph out
// whole: a line of a megabyte takes it seconds, a word with no break point
// in it takes time growing with the square of its length, and past 2^31
// Pango units of unwrapped width its arithmetic overflows, so that rows
// are counted and drawn wrong; and a layout of many lines costs it time
// growing with the square of their number (an area's text of 16,000 lines
// took 5 s to measure). A text longer than `piece_threshold` bytes, wrapped
// or not, is laid out instead a window of about `piece_window` bytes at a
// time, each window starting at a row: rows break at the last break that
// fits, or at line feeds, so every row of a window but its last is a row
// of the whole text (the window's end can only move its last row); the
// piece keeps those rows and the next piece starts where the window's
// last row did.
//
// A text laid out again after an edit (a key typed into a long console
// line) takes the pieces of the kept text most like it: pieces whose
// windows lie before the edit or after it, with the same style runs, are
// kept as they are, so an edit lays out a piece or two whatever the
// text's length. A piece keeps its rows, height and width; its Pango
// layout (of its window) only while it is drawn or asked about: the
// layouts least recently used go beyond a bound of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/backend/text/fonts.h"
#include "platform/pango_api.h"

namespace kiv::gui::text {

constexpr size_t piece_threshold = 4096;
constexpr size_t piece_window = 2048;
// What the pieces' layouts may hold, as the kept layouts count them: a
// few pages of rows drawn and asked about.
constexpr size_t piece_layout_bytes_kept = size_t(24) << 20;

// Whether a text is laid out in pieces: longer than `piece_threshold`
// bytes, and wrapped or of more than one line (one line not wrapped is one
// row, which Pango lays out whole anyway).
bool in_pieces(const std::string& text, bool wrapped);

// What lays out the windows of a text: its font, para and settings, and
// its style runs.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    // The layout of text[start, end) wrapped, styled as the characters
    // from `first` on, in the subpixel context or the other; a new
    // reference.
    virtual PangoLayout* lay_out(const std::string& text, size_t start, size_t end, size_t first,
                                 bool subpixel) = 0;
    // A digest of the style runs over `count` characters from `first`,
    // as seen from `first`: equal digests style a window alike.
    virtual uint64_t styles(size_t first, size_t count) = 0;
};

struct Piece {
    size_t start = 0, length = 0, window = 0;      // bytes of the text
    size_t first = 0, chars = 0, window_chars = 0; // the same in characters
    int rows = 0;
    double top = 0, height = 0, width = 0; // 96-DPI pixels; width: the widest row
    int extent = 0; // Pango units: the widest row's logical width, its spaces included
    uint64_t styles = 0;
    PangoLayout* layout = nullptr; // of the window, or none kept
    uint64_t used = 0;
};

struct PiecedText {
    std::string settings; // what lays it out, the text and styles aside
    FontRef font;         // the font the settings name, kept while they do
    std::string text;
    std::vector<Piece> pieces;
    uint64_t used = 0;

    int rows() const;
    double height() const;
    double width() const;
    // The widest row's logical width in Pango units: a text not wrapped
    // aligns its rows to it.
    int extent() const;
    // The piece holding character `index` (from 0; the last one past the end).
    size_t piece_of_char(size_t index) const;
    // The piece whose rows lie at `y` pixels from the top (the first above
    // the text, the last below it).
    size_t piece_at(double y) const;
};

// The pieces of `text` laid out by `source` under `settings` (all that
// decides the layout but the text and the style runs; its first byte
// is true for the subpixel context: drawing in the other context lays out
// anew).
// With `any_context` (a metrics question, which layouts answer alike in
// either context) pieces kept in the other context serve too. The answer
// lives until the next call.
PiecedText& pieced_text(const std::string& settings, Font* font, const std::string& text,
                        PieceSource& source, bool any_context);
// The layout of piece `index`'s window, made again when it was dropped; a
// new reference.
PangoLayout* piece_layout(PiecedText& text, size_t index, PieceSource& source);

// A text laid out in pieces with what lays them out, for drawing and
// metrics; `text` is null for a text laid out whole. Rows not wrapped
// align to the widest of the whole text, as in its layout whole: a
// piece's layout is given a width of exactly that, which breaks none of
// its rows (a layout an edit kept may hold the width of the text before
// it).
class PieceLayouts {
  public:
    virtual ~PieceLayouts();
    PiecedText* text = nullptr;
    // The layout of piece `i`'s window, with a reference for the caller.
    PangoLayout* layout(size_t i);

  protected:
    std::unique_ptr<PieceSource> source_;
    bool wrapped_ = false;
};

// How many texts are kept in pieces, and the bytes their layouts hold.
struct PiecesUse {
    size_t texts, layout_bytes;
};
PiecesUse pieces_kept();
void drop_pieced_texts();

} // namespace kiv::gui::text
