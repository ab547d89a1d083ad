// Long texts laid out in pieces, wrapped or of many lines: the rows,
// carets and hits of the pieces against Pango's layout of the whole text,
// texts past 2^31 Pango units of unwrapped width, and the pieces an edit
// lays out again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "gui/backend/text/layout_cache.h"
#include "gui/backend/text/layouts.h"
#include "gui/backend/text/metrics.h"
#include "gui/backend/text/pieces.h"
#include "gui/backend/text/shared_context.h"
#include "gui/backend/text/text_format.h"
#include "gui/backend/text/text_size.h"
#include "runtime/text_index.h"
#include "tests/unit/text_fixture_lang.h"

using namespace kiv;
using namespace kiv::gui::text;
using kiv::testing::in_language;
using kiv::testing::kiv_value;

namespace {

// The metrics routine's answer for the face `r`.
Cell ask(int32_t code, const Cell& arg) {
    Cell args[3] = {kiv_value("r"), arg, arg};
    integer::make_at(args[2], code);
    text_box_metrics_routine(args);
    return args[0];
}

Cell index_cell(int32_t i) {
    Cell c;
    integer::make_at(c, i);
    return c;
}

int32_t rows() {
    return integer::get(ask(4, index_cell(0)));
}

// A face `r` of the text `t` wrapped at 300 pixels in the 13-pixel font.
void make_face(const std::string& text_code) {
    kiv_value("t: " + text_code +
              " r: make face! [type: 'rich-text size: 300x40 text: t "
              "para: make para! [wrap?: true] font: make font! [size: 10] "
              "tabs: none line-spacing: none handles: none data: none]");
}

} // namespace

// A text in pieces has the rows of Pango's layout of it whole (below the
// width where Pango's sums overflow), the carets of its characters and
// the characters under them: words, a word with no break point, words of
// every length up to longer than a row, wide characters, tabs and line
// feeds, combining marks.
TEST(GuiPiecesTest, PiecesHaveTheRowsCaretsAndHitsOfTheWholeText) {
    in_language([] {
        const char* texts[] = {
            "head insert/dup make string! 0 {lorem ipsum dolor sit amet } 1000",
            "head insert/dup make string! 0 {x} 20000",
            "collect/into [repeat i 400 [keep append head insert/dup make string! 0 #\"w\" "
            "i // 90 + 1 { }]] make string! 0",
            "head insert/dup make string! 0 {漢字かな交じり文 } 1500",
            "head insert/dup make string! 0 {tab^-and^/feed } 1800",
            "head insert/dup make string! 0 {e\u0301te\u0301 } 2500",
        };
        for (const char* text : texts) {
            make_face(text);
            Rooted<Cell> face(kiv_value("r"));
            std::string utf8 = to_utf8(kiv_value("t"));
            REQUIRE(utf8.size() > piece_threshold);
            PangoLayout* whole = text_box_layout(*face); // the layout of the text whole
            REQUIRE(whole);
            REQUIRE(rows() == pango().layout_get_line_count(whole));
            size_t chars = utf8::char_count(utf8);
            for (size_t i = 0; i < chars; i += 97) {
                PangoRectangle r;
                pango().layout_index_to_pos(whole, int(utf8::byte_offset(utf8, i)), &r);
                Cell at = ask(0, index_cell(int32_t(i + 1)));
                REQUIRE(std::fabs(point::get(at, 0) - double(r.x) / PANGO_SCALE) < 0.01);
                REQUIRE(std::fabs(point::get(at, 1) - double(r.y) / PANGO_SCALE) < 0.01);
                // The character under the middle of its box is itself.
                Cell middle;
                point2D::make_at(middle, double(r.x + r.width / 2) / PANGO_SCALE,
                                 double(r.y + r.height / 2) / PANGO_SCALE);
                int index = 0, trailing = 0;
                pango().layout_xy_to_index(whole, r.x + r.width / 2, r.y + r.height / 2, &index,
                                           &trailing);
                REQUIRE(integer::get(ask(5, middle)) ==
                        int32_t(utf8::char_index(utf8, size_t(index)) + 1));
            }
            PangoRectangle logical;
            pango().layout_get_extents(whole, nullptr, &logical);
            REQUIRE(std::fabs(point::get(ask(3, index_cell(0)), 1) -
                              double(logical.height) / PANGO_SCALE) < 0.01);
            pango().object_unref(whole);
        }
    });
}

// Past 2^31 Pango units of unwrapped width (some 250,000 characters here)
// the rows are still counted: a text ten times as long has ten times the
// rows, and the size is as tall as they are.
TEST(GuiPiecesTest, LinesPastTheWidthPangoSumsCountTheirRows) {
    in_language([] {
        make_face("head insert/dup make string! 0 {abcdefg } 10000");
        int32_t tenth = rows();
        double row = float_::get(ask(2, index_cell(1)));
        make_face("head insert/dup make string! 0 {abcdefg } 100000");
        REQUIRE(tenth > 100);
        REQUIRE(rows() == 10 * tenth);
        REQUIRE(std::fabs(point::get(ask(3, index_cell(0)), 1) - rows() * row) < 0.5);
        // The last character's caret stands on the last row.
        Cell end = ask(0, index_cell(800000));
        REQUIRE(std::fabs(point::get(end, 1) - (rows() - 1) * row) < 0.5);
        // size-text of a text wrapped alike is as tall.
        kiv_value("tenth: head insert/dup make string! 0 {abcdefg } 10000");
        TextSize tenth_size = face_text_size_wrapped(kiv_value("r"), kiv_value("tenth"), 300);
        TextSize whole = face_text_size_wrapped(kiv_value("r"), kiv_value("t"), 300);
        REQUIRE(std::fabs(whole.height - 10 * tenth_size.height) < 0.5);
    });
}

// A key typed into a long text, at its end or in its middle, and a
// character deleted, lay out a piece or two, not the text: and the rows
// are those of the text laid out afresh. So does a key after a word with
// no break point in it. (A change that moves every row after it, a
// character put before such a word, lays out what follows it.)
TEST(GuiPiecesTest, AnEditLaysOutAPieceOrTwo) {
    in_language([] {
        struct Case {
            const char* text;
            std::vector<const char*> edits;
        };
        const Case cases[] = {
            {"head insert/dup make string! 0 {lorem ipsum dolor sit amet } 40000",
             {"append t {a}", "insert at t 500000 {b}", "remove at t 300000", "append t { }",
              "remove back tail t"}},
            {"head insert/dup make string! 0 {x} 100000",
             {"append t {a}", "append t {b}", "remove back tail t"}},
        };
        for (const Case& c : cases) {
            drop_layouts();
            make_face(c.text);
            rows();
            for (const char* edit : c.edits) {
                kiv_value(edit);
                size_t before = face_text_laid_out();
                int32_t counted = rows();
                size_t laid = face_text_laid_out() - before;
                if (laid > 4 * piece_window)
                    std::fprintf(stderr, "%s: %zu bytes laid out\n", edit, laid);
                REQUIRE(laid <= 4 * piece_window);
                drop_layouts();
                REQUIRE(rows() == counted);
            }
        }
        drop_layouts();
    });
}

// A long text measured, then drawn (in the subpixel context), then given
// a style run over a few characters (a selection), lays out a piece or
// two each time, not the text again.
TEST(GuiPiecesTest, PiecesServeTheOtherContextAndAStyleRun) {
    in_language([] {
        drop_layouts();
        make_face("head insert/dup make string! 0 {lorem ipsum dolor sit amet } 20000");
        int32_t counted = rows();
        Rooted<Cell> face(kiv_value("r"));
        auto laid_out = [](auto step) {
            size_t before = face_text_laid_out();
            step();
            return face_text_laid_out() - before;
        };
        size_t drawn = laid_out([&] {
            FacePieces pieces(*face, true, false);
            REQUIRE(pieces.text && pieces.text->rows() == counted);
            pango().object_unref(pieces.layout(pieces.text->pieces.size() - 1));
        });
        REQUIRE(drawn <= 4 * piece_window);
        kiv_value("r/data: [270000x4 backdrop 200.200.200]");
        REQUIRE(laid_out([] { rows(); }) <= 4 * piece_window);
        REQUIRE(rows() == counted);
        drop_layouts();
    });
}

// A long text that does not wrap is measured in pieces of rows too, with
// the size of Pango's layout of it whole (an area's: as controls place
// glyphs): the widest line in its middle
// or at its end, an empty last line, a line longer than a window, lines
// of wide characters, lines ending in CR LF; and wrapped alike.
TEST(GuiPiecesTest, ALongTextNotWrappedHasTheSizeOfItsWholeLayout) {
    in_language([] {
        const char* texts[] = {
            "collect/into [repeat i 3000 [keep append head insert/dup make string! 0 #\"w\" "
            "either i = 1500 [70] [i // 40 + 1] #\"^/\"]] make string! 0",
            "append head insert/dup make string! 0 {short line^/} 800 "
            "head insert/dup make string! 0 {long } 2000",
            "head insert/dup make string! 0 {漢字かな^/} 3000",
            "head insert/dup make string! 0 {a^M^/} 3000",
        };
        for (const char* text : texts) {
            kiv_value(std::string("t: ") + text +
                      " a: make face! [type: 'area size: 300x200 text: t "
                      "para: make para! [wrap?: false] font: make font! [size: 10]]");
            Rooted<Cell> face(kiv_value("a")), t(kiv_value("t"));
            REQUIRE(to_utf8(*t).size() > piece_threshold);
            Font* format = text_format(kiv_value("a/font"));
            REQUIRE(format);
            for (int32_t width : {0, 250}) {
                std::string utf8 = to_utf8(*t);
                PangoLayout* whole = control_layout(*format, utf8.data(), utf8.size());
                if (width) {
                    pango().layout_set_width(whole, width * PANGO_SCALE);
                    pango().layout_set_wrap(whole, PANGO_WRAP_WORD_CHAR);
                }
                TextSize expected = layout_text_size(whole);
                pango().object_unref(whole);
                TextSize size =
                    width ? face_text_size_wrapped(*face, *t, width) : face_text_size(*face, *t);
                REQUIRE(std::fabs(size.width - expected.width) < 0.01);
                REQUIRE(std::fabs(size.height - expected.height) < 0.01);
            }
        }
    });
}

namespace {

// The answer of the face `r` laid out whole to the question.
Cell ask_whole(PangoLayout* whole, int32_t code, const Cell& arg) {
    Cell out;
    text_box_metrics(kiv_value("r"), whole, arg, code, out);
    return out;
}

bool same_answer(const Cell& a, const Cell& b) {
    if (cell::type_of(a) == TYPE_INTEGER)
        return cell::type_of(b) == TYPE_INTEGER && integer::get(a) == integer::get(b);
    if (cell::type_of(a) == TYPE_FLOAT) return std::fabs(float_::get(a) - float_::get(b)) < 1e-6;
    return std::fabs(point::get(a, 0) - point::get(b, 0)) < 1e-6 &&
           std::fabs(point::get(a, 1) - point::get(b, 1)) < 1e-6;
}

} // namespace

// A long text of many lines that does not wrap, laid out in pieces, gives
// every answer its layout whole gives: its size and rows, the carets of
// its characters, the characters and carets under points on its rows and
// around them, left, centred and right (the rows align to the widest of
// the whole text, wherever it is), with style runs over the pieces'
// bounds: lines of many widths, lines ending in spaces, CR LF, wide
// characters and right-to-left words, tabs.
TEST(GuiPiecesTest, LinesNotWrappedInPiecesAnswerAsTheirWholeLayout) {
    in_language([] {
        const char* texts[] = {
            "collect/into [repeat i 600 [keep append head insert/dup make string! 0 #\"w\" "
            "either i = 300 [70] [i // 40 + 1] #\"^/\"]] make string! 0",
            "append head insert/dup make string! 0 {short line   ^/} 600 "
            "{the widest line, at the end and long}",
            "head insert/dup make string! 0 {crlf lines^M^/and more^M^/} 400",
            "head insert/dup make string! 0 {a^M^/} 1500",
            "head insert/dup make string! 0 {漢字かな שלום עולם ab^/x y^/} 200",
            // Last, tabs: Pango takes its default tab stops from the font
            // at the layout's start, which a style run may change at a
            // piece's start; they are asked unstyled.
            "head insert/dup make string! 0 {x^-tab^-stop^/a^-b^/} 600",
        };
        const char* aligns[] = {"left", "center", "right"};
        const char* styles[] = {"none", "[1x3000 200.0.0 2500x2000 bold italic 5000x300 16]"};
        for (const char* text : texts)
            for (const char* align : aligns)
                for (const char* style : styles) {
                    if (text == std::end(texts)[-1] && style == styles[1]) continue;
                    kiv_value(std::string("t: ") + text +
                              " r: make face! [type: 'rich-text size: 300x200 text: t "
                              "para: make para! [wrap?: false align: '" +
                              align +
                              "] font: make font! [size: 10] "
                              "tabs: none line-spacing: none handles: none data: " +
                              style + "]");
                    Rooted<Cell> face(kiv_value("r"));
                    std::string utf8 = to_utf8(kiv_value("t"));
                    REQUIRE(utf8.size() > piece_threshold);
                    {
                        FacePieces pieces(*face, false, true);
                        REQUIRE(pieces.text);
                        REQUIRE(pieces.text->pieces.size() > 2);
                    }
                    PangoLayout* whole = text_box_layout(*face);
                    REQUIRE(whole);
                    auto check = [&](int32_t code, const Cell& arg) {
                        Cell pieced = ask(code, arg), expected = ask_whole(whole, code, arg);
                        if (!same_answer(pieced, expected))
                            std::fprintf(stderr, "%s %s %s: code %d differs\n", text, align, style,
                                         code);
                        REQUIRE(same_answer(pieced, expected));
                    };
                    check(3, index_cell(0));
                    check(4, index_cell(0));
                    size_t chars = utf8::char_count(utf8);
                    for (size_t i = 0; i <= chars; i += 47) {
                        // Between CR and LF Pango's layout whole answers
                        // its first row.
                        if (i && utf8::byte_offset(utf8, i) < utf8.size() &&
                            utf8[utf8::byte_offset(utf8, i) - 1] == '\r')
                            continue;
                        check(0, index_cell(int32_t(i + 1)));
                        check(6, index_cell(int32_t(i + 1)));
                        check(2, index_cell(int32_t(i + 1)));
                    }
                    double height = point::get(ask(3, index_cell(0)), 1);
                    for (double y = -7; y < height + 20; y += 193)
                        for (double x = -30; x < 600; x += 29) {
                            Cell at;
                            point2D::make_at(at, x, y);
                            check(1, at);
                            check(5, at);
                        }
                    pango().object_unref(whole);
                }
    });
}

// A key typed into a long text of many lines that does not wrap, into its
// widest line (all rows move when centred) or at its end, lays out a piece
// or two, and its rows then answer as the text's layout whole.
TEST(GuiPiecesTest, AnEditOfLinesNotWrappedLaysOutAPieceOrTwo) {
    in_language([] {
        drop_layouts();
        kiv_value("t: head insert/dup make string! 0 {a line of text^/} 8000 "
                  "r: make face! [type: 'rich-text size: 300x200 text: t "
                  "para: make para! [wrap?: false align: 'center] font: make font! [size: 10] "
                  "tabs: none line-spacing: none handles: none data: none]");
        rows();
        for (const char* edit : {"insert at t 60000 {wider}", "append t {x}", "remove at t 5"}) {
            kiv_value(edit);
            mark_layout_stale(kiv_value("r")); // as a shown face's text edited is
            size_t before = face_text_laid_out();
            Cell caret = ask(0, index_cell(119990));
            REQUIRE(face_text_laid_out() - before <= 4 * piece_window);
            PangoLayout* whole = text_box_layout(kiv_value("r"));
            REQUIRE(same_answer(caret, ask_whole(whole, 0, index_cell(119990))));
            pango().object_unref(whole);
        }
        drop_layouts();
    });
}

// A draw dialect's long text of many lines, laid out in pieces, places
// every character where its layout whole does: lines of many widths,
// right-to-left lines (which Pango sets right, against the widest line),
// CR LF.
TEST(GuiPiecesTest, AStringInPiecesPlacesItsCharactersAsItsWholeLayout) {
    in_language([] {
        Rooted<Cell> t(
            kiv_value("collect/into [repeat i 600 [keep append/dup make string! 0 #\"w\" either i "
                      "= 300 [70] [i // 40 + 5] "
                      "keep either i // 7 = 0 [{^/שלום עולם^M^/}] [{^/}]]] make string! 0"));
        std::string utf8 = to_utf8(*t);
        Font* format = text_format(kiv_value("make font! [size: 11]"));
        REQUIRE(format);
        StringPieces pieces(*format, utf8, false);
        REQUIRE(pieces.text);
        PiecedText& laid = *pieces.text;
        REQUIRE(laid.pieces.size() > 2);
        PangoLayout* whole = utf8_layout(*format, utf8.data(), utf8.size(), false);
        REQUIRE(laid.rows() == pango().layout_get_line_count(whole));
        for (size_t i = 0; i < laid.pieces.size(); ++i) {
            const Piece& piece = laid.pieces[i];
            PangoLayout* layout = pieces.layout(i);
            for (size_t at = 0; at < piece.length; at += 7) {
                if (piece.start + at > 0 && utf8[piece.start + at - 1] == '\r') continue;
                if ((utf8[piece.start + at] & 0xC0) == 0x80) continue;
                PangoRectangle own, expected;
                pango().layout_index_to_pos(layout, int(at), &own);
                pango().layout_index_to_pos(whole, int(piece.start + at), &expected);
                REQUIRE(own.x == expected.x);
                REQUIRE(std::fabs(piece.top + double(own.y) / PANGO_SCALE -
                                  double(expected.y) / PANGO_SCALE) < 1e-6);
            }
            pango().object_unref(layout);
        }
        pango().object_unref(whole);
    });
}
