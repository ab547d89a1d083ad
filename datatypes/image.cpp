/*
 * Implements the image! datatype: a cell whose word 1 is the head offset in pixels, whose word 2
 * is the pixel grid node (0 when there is no grid) and whose word 3 is mixed into the content
 * hash. Pixels are packed 32-bit words with red, green and blue in bits 16-23, 8-15 and 0-7 and
 * opacity in the top byte, while tuples and alpha data carry transparency, which is 255 minus
 * opacity. make, to and copy build new grids. Pick, poke, at and skip all resolve indexes through
 * one position rule. change, poke and set_data change pixels in place and report each change
 * through series::Change. Paths read and write alpha, rgb and argb data and read the size, and
 * codec helpers decode and encode whole images.
 */
#include "datatypes/image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/compound.h"
#include "datatypes/datatype.h"
#include "datatypes/file.h"
#include "datatypes/image_layer.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/none.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/words.h"
#include "io/files.h"
#include "runtime/errors.h"
#include "runtime/hash.h"
#include "runtime/interrupt.h"
#include "runtime/roots.h"
#include "runtime/stack.h"

namespace kiv::image {

// Hook for converting an object! (a face) to an image; while it is null, or when it returns false,
// to treats the object like any other type that is not image! and raises bad-to-arg.
bool (*face_to_image)(const Cell& face, Cell& out) = nullptr;

using ownership::Word;

namespace {

[[noreturn]] void script_error(uint32_t id, const Cell* arg1 = nullptr,
                               const Cell* arg2 = nullptr) {
    runtime::fire_error(runtime::Category::script, id, arg1, arg2);
}

// Raises script error invalid-arg with the cell when its type is not
// `type`.
void check_arg_type(const Cell& cell, uint32_t type) {
    if (cell::type_of(cell) != type) script_error(err::script::invalid_arg, &cell);
}

// Raises internal not-done for cases that are not handled: /part with an integer, change with
// /part or a /dup of 2 or more.
[[noreturn]] void not_done() {
    runtime::fire_error(runtime::Category::internal, err::internal::not_done);
}

// Word 1 is read as a signed 32-bit value and clamped to 0 .. pixel count, so a stray head can
// never index outside the grid: 0xFFFFFFFF reads as -1 and gives 0.
uint64_t head_of(const Cell& image) {
    return uint64_t(std::clamp<int64_t>(int32_t(image.w1), 0, int64_t(pixel_count(image))));
}

const uint32_t* pixels_of(const Cell& image) {
    return grid_of(image.w2).pixels;
}

// Calls touched on the grid before handing out a pointer, so every write through it is recorded
// against the grid.
uint32_t* writable_pixels(const Cell& image) {
    touched(image.w2);
    return grid_of(image.w2).pixels;
}

} // namespace

// ---------------------------------------------------------------- pixels

uint32_t pixel_of(const Cell& tuple) {
    uint8_t transparency = tuple::size_of(tuple) > 3 ? tuple::byte_at(tuple, 3) : 0;
    return pixels::pack(tuple::byte_at(tuple, 0), tuple::byte_at(tuple, 1),
                        tuple::byte_at(tuple, 2), uint8_t(255 - transparency));
}

// An offset at or past the pixel count gives none!; any other offset always yields a 4-byte tuple
// whose last byte is transparency again.
Cell pick_pixel(const Cell& image, uint64_t offset) {
    if (offset >= pixel_count(image)) return none::value;
    uint32_t p = pixels_of(image)[offset];
    uint8_t bytes[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(255 - (p >> 24))};
    Cell out{};
    tuple::make_at(out, bytes, 4);
    return out;
}

// ------------------------------------------------------- position rule

namespace {

struct Position {
    uint64_t offset; // clamped to 0 .. width x height
    // True only when the index names an existing pixel; offset is still clamped when it is false,
    // so at and skip can move the head to 0 or to the tail.
    bool in_range;
};

// Where an integer or pair index leads from the head: 1-based for pick,
// poke and at, 0-based for skip. Computed in 64 bits, so no index wraps.
Position position(const Cell& image, const Cell& index, bool one_based) {
    int64_t width = width_of(image), height = height_of(image);
    int64_t count = width * height;
    int64_t n;
    bool in_range = true;
    // A pair is a column and a row. With 1-based indexing, width 10, head 0 and index 3x2 give n =
    // 3 + 10 * 1 = 13, and the decrement below makes offset 12.
    if (cell::type_of(index) == TYPE_PAIR) {
        int64_t x = pair::x_of(index), y = pair::y_of(index);
        if (one_based) {
            n = x + width * (y > 0 ? y - 1 : y);
            in_range = x >= 1 && x <= width && y >= 1 && y <= height;
        } else {
            n = x + width * y;
            in_range = x >= 0 && x < width && y >= 0 && y < height;
        }
    } else if (cell::type_of(index) == TYPE_INTEGER) {
        n = integer::get(index);
    } else {
        compound::invalid_arg(index);
    }
    int64_t offset = int64_t(head_of(image)) + n;
    // In 1-based mode, 0 names no pixel and positive indexes are decremented, while negative ones
    // count back from the head unchanged: with head 5, -1 gives offset 4.
    if (one_based) {
        if (n == 0) in_range = false;
        if (n > 0) --offset;
    }
    if (offset < 0 || offset >= count) in_range = false;
    return {uint64_t(std::clamp<int64_t>(offset, 0, count)), in_range};
}

} // namespace

// ---------------------------------------------------------------- making

namespace {

// Negative sizes become 0. The size is checked with pixels::fits before create allocates, and a
// size that does not fit raises out-of-range with the size pair. A null colour means no fill; the
// rgb and alpha bytes go to create with their lengths.
NodeId create_sized(int64_t width, int64_t height, const uint32_t* colour,
                    const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& alpha,
                    const Cell& size) {
    width = std::max<int64_t>(width, 0);
    height = std::max<int64_t>(height, 0);
    if (!pixels::fits(width, height)) script_error(err::script::out_of_range, &size);
    return create(uint32_t(width), uint32_t(height), colour, rgb.data(), rgb.size(), alpha.data(),
                  alpha.size());
}

// Copies the binary's bytes from its current index to its tail.
std::vector<uint8_t> bytes_from_head(const Cell& binary) {
    const uint8_t* p = binary::head_ptr(binary);
    return {p, p + binary::length(binary)};
}

// The spec is [size], [size rgb-binary-or-tuple] or [size data alpha-binary]; cells after the
// third are ignored. An empty block is accepted only when the prototype is an image!, and it gives
// a copy of the prototype's pixels, or an image without a grid.
Cell* make_from_block(Cell* proto, const Cell& spec, bool image_proto) {
    int32_t n = std::max(block::rs_length(spec), 0);
    const Cell* values = block::rs_head(spec);
    if (n == 0) {
        if (!image_proto) script_error(err::script::invalid_arg, &spec);
        // The prototype is copied first because make_at overwrites *proto.
        Cell copy = *proto;
        make_at(*proto, copy.w2 ? copy_node(copy.w2) : 0);
        return proto;
    }
    const Cell size = values[0];
    check_arg_type(size, TYPE_PAIR);
    std::vector<uint8_t> rgb, alpha;
    uint32_t colour = 0;
    bool filled = false;
    if (n > 1) {
        const Cell& data = values[1];
        if (cell::type_of(data) == TYPE_BINARY)
            rgb = bytes_from_head(data);
        else if (cell::type_of(data) == TYPE_TUPLE) {
            colour = pixel_of(data);
            filled = true;
        } else
            script_error(err::script::invalid_arg, &data);
    }
    if (n > 2) {
        const Cell& data = values[2];
        check_arg_type(data, TYPE_BINARY);
        alpha = bytes_from_head(data);
    }
    NodeId node = create_sized(pair::x_of(size), pair::y_of(size), filled ? &colour : nullptr, rgb,
                               alpha, size);
    return make_at(*proto, node);
}

// An image! source gets a fresh image on a copy of its pixel node, or no grid when it has none;
// any other type except an object! accepted by the hook raises bad-to-arg.
Cell* to(Cell* proto, const Cell* spec, uint32_t) {
    if (cell::type_of(*spec) == TYPE_OBJECT && face_to_image) {
        Cell face = *spec;
        if (face_to_image(face, *proto)) return proto;
    }
    if (cell::type_of(*spec) != TYPE_IMAGE) compound::bad_to_arg(TYPE_IMAGE, *spec);
    Cell source = *spec;
    return make_at(*proto, source.w2 ? copy_node(source.w2) : 0);
}

// image_proto decides whether an empty block spec is accepted; a pair makes a blank image of that
// size, a block goes to make_from_block, and every other spec goes through to.
Cell* make(Cell* proto, const Cell* spec, uint32_t type) {
    bool image_proto = cell::type_of(*proto) == TYPE_IMAGE;
    switch (cell::type_of(*spec)) {
    case TYPE_PAIR: {
        static const std::vector<uint8_t> none;
        Cell size = *spec;
        return make_at(*proto,
                       create_sized(pair::x_of(size), pair::y_of(size), nullptr, none, none, size));
    }
    case TYPE_BLOCK: return make_from_block(proto, *spec, image_proto);
    default: return to(proto, spec, type);
    }
}

// ------------------------------------------------------ form and mold

// The text of form and mold: "make image! [" unless `only`, the size, the
// RGB data from the head and, when a pixel is not opaque, the transparency
// data. Data of 8 pixels or more is broken into lines of 10 pixels unless
// `flat`; `level` is the indentation of those lines, and the closing brace
// goes on a line of its own one level less (also after a full last line).
int32_t write_text(const Cell& image, Cell& buffer, bool only, bool flat, const Cell* arg,
                   int32_t part, int32_t level) {
    std::string out;
    // Only a /part call (arg non-null) is limited, and the budget is checked once per pixel, so
    // molding a large image stops soon after the limit.
    auto limited = [&] { return arg && part - int32_t(out.size()) <= 0; };
    auto new_line = [&](int32_t indent) {
        out += '\n';
        out.append(size_t(std::max(indent, 0)) * 4, ' ');
    };
    if (!only) out += "make image! [";
    out += std::to_string(width_of(image)) + "x" + std::to_string(height_of(image));
    if (!image.w2) {
        out += " #{}";
    } else {
        // Only pixels from the head on are written, so an image whose head has moved molds as its
        // remaining pixels.
        uint64_t head = head_of(image), count = pixel_count(image) - head;
        const uint32_t* p = pixels_of(image) + head;
        bool broken = !flat && count >= 8;
        bool opaque = true;
        out += " #{";
        if (broken) new_line(level);
        for (uint64_t i = 0; i < count && !limited(); ++i) {
            runtime::poll();
            for (int shift : {16, 8, 0}) out += string::byte_to_hex(uint8_t(p[i] >> shift));
            if (p[i] >> 24 != 255) opaque = false;
            // For 25 pixels this breaks after the 10th and the 20th but not after the 25th; the
            // closing line is added below in either case.
            if (broken && (i + 1) % 10 == 0 && i + 1 < count) new_line(level);
        }
        if (broken) new_line(level - 1);
        out += '}';
        // Rescans every pixel while still opaque, because a limited first loop may have stopped
        // before reaching a transparent pixel.
        for (uint64_t i = 0; opaque && i < count; ++i) opaque = p[i] >> 24 == 255;
        if (!opaque && !limited()) {
            out += " #{";
            new_line(level);
            for (uint64_t i = 0; i < count && !limited(); ++i) {
                runtime::poll();
                out += string::byte_to_hex(uint8_t(255 - (p[i] >> 24)));
                if (!flat && (i + 1) % 10 == 0 && i + 1 < count) new_line(level);
            }
            new_line(level - 1);
            out += '}';
        }
    }
    if (!only) out += ']';
    // The text is cut to the /part budget; the returned remainder is negative once the budget is
    // exceeded.
    if (arg && part < int32_t(out.size())) out.resize(size_t(std::max(part, 0)));
    string::append_bytes(buffer, reinterpret_cast<const uint8_t*>(out.data()),
                         uint32_t(out.size()));
    return part - int32_t(out.size());
}

// Form writes the same text as mold, with the make image! header, unflattened and at level 0.
int32_t form(const Cell* value, Cell* buffer, const Cell* arg, int32_t part) {
    return write_text(*value, *buffer, false, false, arg, part, 0);
}

int32_t mold(const Cell* value, Cell* buffer, bool only, bool, bool flat, const Cell* arg,
             int32_t part, int32_t indent) {
    // The data lines are indented one level deeper than mold's indent.
    return write_text(*value, *buffer, only, flat, arg, part, indent + 1);
}

// ---------------------------------------------------------- comparison

int32_t compare(const Cell* a, const Cell* b, int32_t op) {
    // Operator 9 tests sameness: 0 only when both cells share the pixel node and the head. For
    // other operators the order is pixel count first, then the packed words' bytes as they lie in
    // memory, then width. The whole grids are compared, whatever the heads.
    if (cell::type_of(*b) != TYPE_IMAGE) return -2;
    bool same = a->w2 == b->w2 && a->w1 == b->w1;
    if (op == 9) return same ? 0 : -1;
    if (same && op <= 2) return 0;
    if (op > 2 && !block::is_equality(op) && op != 7 && op != 8) return -2;
    uint64_t na = pixel_count(*a), nb = pixel_count(*b);
    if (na != nb) return na < nb ? -1 : 1;
    if (na == 0) return 0;
    int order = std::memcmp(pixels_of(*a), pixels_of(*b), size_t(na) * 4);
    if (order) return order < 0 ? -1 : 1;
    // The same pixels in another shape are not the same image.
    if (width_of(*a) != width_of(*b)) return width_of(*a) < width_of(*b) ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------- navigation

// next, back, tail and tail? are series!'s own: its helpers count an
// image's units in pixels.

void at() {
    Cell* args = frame_args();
    // The head moves to the clamped 1-based position even when the index is out of range; with
    // head 0, both at 0 and at -1 leave it at 0.
    args[0].w1 = uint32_t(position(args[0], args[1], true).offset);
}

void skip() {
    Cell* args = frame_args();
    // A 0-based offset is added to the head: a pair x by y advances x + width * y pixels.
    args[0].w1 = uint32_t(position(args[0], args[1], false).offset);
}

int32_t length_q(Cell* image) {
    return int32_t(pixel_count(*image));
}

// ------------------------------------------------------- pick and poke

Cell index_cell_of(int32_t index, const Cell* index_cell) {
    // A pair index passes through as given; an integer is wrapped in an integer! cell, so both
    // follow the same position rule.
    if (index_cell && cell::type_of(*index_cell) == TYPE_PAIR) return *index_cell;
    Cell n{};
    integer::make_at(n, index);
    return n;
}

Cell* pick(Cell* image, int32_t index, const Cell* index_cell) {
    // An index out of range makes the result none! instead of raising; the result replaces the
    // image cell.
    Position at = position(*image, index_cell_of(index, index_cell), true);
    *image = at.in_range ? pick_pixel(*image, at.offset) : none::value;
    return image;
}

Cell* poke(Cell* image, int32_t index, Cell* value, const Cell* index_cell) {
    Cell where = index_cell_of(index, index_cell);
    Position at = position(*image, where, true);
    // The range is checked before the value's type, so an out-of-range index raises out-of-range
    // even with a value that is not a tuple.
    if (!at.in_range) compound::out_of_range(where);
    if (cell::type_of(*value) != TYPE_TUPLE) compound::invalid_arg(*value);
    set_pixel(image->w2, at.offset, pixel_of(*value));
    // The change is reported after the pixel is written, naming the offset and one pixel; the
    // poked value is returned.
    series::Change change(*image, Word::changed, value, int32_t(at.offset), 1);
    return value;
}

} // namespace

uint32_t content_hash(const Cell& image) {
    // The first pixels are enough to tell most images apart, and keep
    // hashing a large image cheap.
    constexpr uint64_t hashed_pixels = 1024;
    uint64_t count = pixel_count(image);
    uint64_t hashed = std::min(count, hashed_pixels);
    // Images that differ only after their first 1024 pixels hash alike, so equal hashes still need
    // a full compare; the cell's third word is mixed in as well.
    uint32_t pixels = hashed ? hashing::murmur3(pixels_of(image), uint32_t(hashed * 4)) : 0;
    return hashing::mix_int(pixels ^ image.w3);
}

// ----------------------------------------------------------- pixel data

void extract_data(const Cell& image, uint32_t mode, Cell& out) {
    // Mode 0 gives one transparency byte per pixel, mode 1 three red, green and blue bytes, mode 2
    // the four bytes of each packed word as they lie in memory; the data always starts at pixel 0,
    // not at the head.
    static constexpr uint32_t unit[] = {1, 3, 4};
    uint64_t count = pixel_count(image);
    std::vector<uint8_t> bytes(size_t(count) * unit[mode]);
    const uint32_t* p = image.w2 ? pixels_of(image) : nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* o = bytes.data() + i * unit[mode];
        switch (mode) {
        case 0: o[0] = uint8_t(255 - (p[i] >> 24)); break;
        case 1:
            o[0] = uint8_t(p[i] >> 16);
            o[1] = uint8_t(p[i] >> 8);
            o[2] = uint8_t(p[i]);
            break;
        default: std::memcpy(o, p + i, 4);
        }
    }
    binary::load_at(out, bytes.data(), uint32_t(bytes.size()));
}

namespace {

// Each mode keeps the bits of a pixel it does not replace.
constexpr uint32_t kept_bits[] = {0x00FFFFFFu, 0xFF000000u, 0};

// For mode 0 the kept mask is 0x00FFFFFF, so only opacity comes from the fill; mode 1 keeps
// opacity and takes the colour; mode 2 replaces the whole word.
uint32_t merged(uint32_t pixel, uint32_t fill, uint32_t mode) {
    return (pixel & kept_bits[mode]) | (fill & ~kept_bits[mode]);
}

} // namespace

void set_data(const Cell& image, const Cell& value, uint32_t mode) {
    uint64_t count = pixel_count(image);
    switch (cell::type_of(value)) {
    case TYPE_BINARY: {
        const uint8_t* data = binary::head_ptr(value);
        uint64_t length = binary::length(value);
        if (!count) break;
        uint32_t* p = writable_pixels(image);
        if (mode == 2) {
            // Raw words are copied up to count * 4 bytes; a shorter binary leaves the later pixels
            // as they were.
            std::memcpy(p, data, size_t(std::min(length, count * 4)));
            break;
        }
        uint64_t step = mode == 1 ? 3 : 1;
        // Only whole units are used: a 7-byte binary in rgb mode fills 2 pixels, and the last byte
        // is ignored.
        for (uint64_t i = 0; i < count && (i + 1) * step <= length; ++i) {
            const uint8_t* b = data + i * step;
            uint32_t fill =
                mode == 1 ? pixels::pack(b[0], b[1], b[2], 0) : uint32_t(255 - b[0]) << 24;
            p[i] = merged(p[i], fill, mode);
        }
        break;
    }
    case TYPE_TUPLE:
    case TYPE_INTEGER: {
        uint32_t fill;
        // A tuple in alpha mode gives its first byte as transparency; in the other modes it is
        // packed by pixel_of. An integer's low 8 bits are taken as transparency.
        if (cell::type_of(value) == TYPE_TUPLE)
            fill = mode == 0 ? uint32_t(255 - tuple::byte_at(value, 0)) << 24 : pixel_of(value);
        else
            fill = uint32_t(255 - (uint32_t(integer::get(value)) & 0xFF)) << 24;
        if (!count) break;
        uint32_t* p = writable_pixels(image);
        for (uint64_t i = 0; i < count; ++i) p[i] = merged(p[i], fill, mode);
        break;
    }
    default: compound::invalid_arg(value);
    }
    // The change is reported from the head with a count of 0, even when the image has no pixels.
    series::Change change(image, Word::changed, &value, int32_t(head_of(image)), 0);
}

namespace {

// ------------------------------------------------------------- paths

// The data mode a path word names: 0 alpha, 1 rgb, 2 argb, 3 size (no
// data: the image's size); -1 for any other element.
int32_t data_mode(const Cell& element) {
    uint32_t type = cell::type_of(element);
    if (type != TYPE_WORD && type != TYPE_SET_WORD && type != TYPE_GET_WORD &&
        type != TYPE_LIT_WORD)
        return -1;
    const uint32_t names[] = {words::sym<"alpha">(), words::sym<"rgb">(), words::sym<"argb">(),
                              words::sym<"size">()};
    // Both sides are compared as canonical symbols, so spellings that resolve to the same symbol
    // select the same mode.
    uint32_t canonical = symbol::resolve(element.w2);
    for (int32_t mode = 0; mode < int32_t(std::size(names)); ++mode)
        if (symbol::resolve(names[mode]) == canonical) return mode;
    return -1;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool,
                bool, bool, bool) {
    // An integer or pair element picks or pokes; a pair is passed with index 0 and read from the
    // element cell. Pick works on a pushed copy of the parent, so the parent cell keeps its value.
    uint32_t type = cell::type_of(*element);
    if (type == TYPE_INTEGER || type == TYPE_PAIR) {
        int32_t index = type == TYPE_INTEGER ? integer::get(*element) : 0;
        if (value) return poke(parent, index, value, element);
        return pick(stack::push(*parent), index, element);
    }
    int32_t mode = data_mode(*element);
    // size can only be read: setting it, or any word other than the four modes, raises
    // invalid-path.
    if (mode < 0 || (mode == 3 && value)) compound::invalid_path(path, *element);
    if (mode == 3) return pair::push(int32_t(width_of(*parent)), int32_t(height_of(*parent)));
    if (value) {
        set_data(*parent, *value, uint32_t(mode));
        return value;
    }
    // Reading a data mode pushes a binary built from extract_data; writing returns the value that
    // was set.
    Cell* out = stack::push(none::value);
    extract_data(*parent, uint32_t(mode), *out);
    return out;
}

// ------------------------------------------------------------- change

// The head's column and row.
struct Spot {
    int64_t x, y;
};

Spot spot_of(const Cell& image, uint64_t offset) {
    // The width is clamped to 1 so a zero-width image does not divide by zero; width 10 and offset
    // 23 give column 3, row 2.
    uint32_t width = std::max<uint32_t>(width_of(image), 1);
    return {int64_t(offset % width), int64_t(offset / width)};
}

Cell* change(Cell* image, const Cell* value, int32_t part, bool only, int32_t dup) {
    if (part >= 0 || dup >= 2) not_done();
    uint64_t head = head_of(*image);
    if (cell::type_of(*value) == TYPE_TUPLE) {
        // A tuple value overwrites the pixel at the head and moves the head one pixel on; at the
        // tail nothing changes.
        if (head >= pixel_count(*image)) return image;
        series::Change change(*image, Word::change, value, int32_t(head), 1);
        // When a handler ran during the announcement, the whole change is started over from the
        // image as the handler left it.
        if (change.handler_ran())
            return change.start_over([&] { return image::change(image, value, part, only, dup); });
        set_pixel(image->w2, head, pixel_of(*value));
        image->w1 = uint32_t(head + 1);
        change.done(Word::changed);
        return image;
    }
    if (cell::type_of(*value) != TYPE_IMAGE) compound::invalid_type(*value);
    // At the tail, or when the source has no grid, the target is returned unchanged.
    if (head >= pixel_count(*image) || !value->w2) return image;
    Spot at = spot_of(*image, head);
    // The source is clipped to the target's right and bottom edges, measured from the head's
    // column and row.
    uint32_t w = uint32_t(std::min<int64_t>(width_of(*value), width_of(*image) - at.x));
    uint32_t h = uint32_t(std::min<int64_t>(height_of(*value), height_of(*image) - at.y));
    // A source sharing the target's pixels is read from a snapshot, so an
    // overlapping change copies the pixels as they were. It is taken before
    // the change is announced: running out of memory fails with the image
    // as it was and its owner told nothing.
    std::unique_ptr<pixels::Grid, void (*)(pixels::Grid*)> snapshot(nullptr, pixels::free);
    if (&grid_of(value->w2) == &grid_of(image->w2)) {
        snapshot.reset(checked(pixels::alloc(w, h)));
        pixels::blit(*snapshot, 0, 0, grid_of(value->w2), 0, 0, w, h);
    }
    series::Change change(*image, Word::change, value, int32_t(head), int32_t(w * h));
    if (change.handler_ran())
        return change.start_over([&] { return image::change(image, value, part, only, dup); });
    const pixels::Grid& source = snapshot ? *snapshot : grid_of(value->w2);
    pixels::blit(grid_of(image->w2), uint32_t(at.x), uint32_t(at.y), source, 0, 0, w, h);
    touched(image->w2);
    // The head ends just after the last pixel written in the bottom row: width 10, head at 3,2 and
    // a 4x2 source give (2 + 2 - 1) * 10 + 3 + 4 = 37.
    image->w1 = uint32_t((at.y + h - 1) * width_of(*image) + at.x + w);
    change.done(Word::changed);
    return image;
}

// --------------------------------------------------------------- copy

// The rectangle a /part value names from the image's head.
struct Rect {
    int64_t x, y, w, h;
};

// A positive pair gives a rectangle of that size from the head's column and row, not clipped here.
// A pair with both parts negative gives a rectangle ending at the head. An image! part must share
// the grid and spans the two heads' spots. A zero or mixed-sign pair, or any other type, raises an
// invalid /part refinement.
Rect part_rect(const Cell& image, const Cell& part) {
    int64_t width = width_of(image), height = height_of(image);
    uint64_t head = head_of(image);
    Spot at = spot_of(image, head);
    switch (cell::type_of(part)) {
    case TYPE_INTEGER: not_done();
    case TYPE_PAIR: {
        int64_t w = pair::x_of(part), h = pair::y_of(part);
        if (w > 0 && h > 0 && head < pixel_count(image)) return {at.x, at.y, w, h};
        if (w < 0 && h < 0 && head > 0) {
            // Example: width 10, height 5, head 23 (3,2) and part -2x-2 give x = 3 and y = 3, so
            // the rectangle is 1,1 sized 2x2. A width or height larger than x or y is clipped to
            // start at column or row 0.
            int64_t x = at.x ? at.x : width;
            int64_t y = at.y + 1 <= height ? at.y + 1 : height;
            w = -w;
            h = -h;
            Rect r{x - w, y - h, w, h};
            if (w > x) r = {0, r.y, x, h};
            if (h > y) r = {r.x, 0, r.w, y};
            return r;
        }
        series::invalid_refine("part", part);
    }
    case TYPE_IMAGE: {
        if (part.w2 != image.w2) series::invalid_refine("part", part);
        Spot other = spot_of(image, head_of(part));
        Spot low = head_of(part) < head ? other : at, high = head_of(part) < head ? at : other;
        return {low.x, low.y, high.x - low.x, high.y - low.y};
    }
    default: series::invalid_refine("part", part);
    }
}

Cell* copy(Cell* image, Cell* out, const Cell* part, bool, const Cell*) {
    // The source is held rooted so it stays reachable through the allocations below.
    Rooted<Cell> source(*image);
    if (!source->w2 || !pixel_count(*source)) return make_at(*out, 0);
    Rect r;
    if (part) {
        r = part_rect(*source, *part);
    } else {
        uint64_t head = head_of(*source);
        // Without /part, a head of 0 copies the whole node; any other head copies the rectangle
        // from its column and row to the bottom-right corner, not the linear rest. Width 10,
        // height 5 and head 23 give 3,2 sized 7x3.
        if (head == 0) return make_at(*out, copy_node(source->w2));
        Spot at = spot_of(*source, head);
        r = {at.x, at.y, width_of(*source) - at.x, height_of(*source) - at.y};
    }
    // A rectangle with no width or height gives an image without a grid.
    if (r.w < 1 || r.h < 1) return make_at(*out, 0);
    return make_at(*out, copy_rect(source->w2, r.x, r.y, r.w, r.h));
}

} // namespace

// A raw pointer to the grid from pixel 0 (null without a grid); after writing through it, call
// unlock_pixels with changed set so the grid is touched and the change reported.
uint32_t* lock_pixels(const Cell& image) {
    return image.w2 ? grid_of(image.w2).pixels : nullptr;
}

void unlock_pixels(const Cell& image, bool changed) {
    if (!changed || !image.w2) return;
    touched(image.w2);
    series::Change change(image, Word::changed, nullptr, int32_t(head_of(image)), 0);
}

// --------------------------------------------------------------- codecs

namespace {

[[noreturn]] void bad_media() {
    runtime::fire_error(runtime::Category::access, err::access::bad_media);
}

// Makes the image of decoded bytes; false when they have no signature.
bool decode_bytes(const uint8_t* bytes, size_t length, Cell& out) {
    // Bytes with no known signature return false before any decoding. An interrupted decode polls
    // first, so a pending interrupt can fire, and otherwise raises bad-media; running out of
    // memory raises internal no-memory.
    if (image_codecs::sniff(bytes, length) == image_codecs::unknown) return false;
    image_codecs::Decoded::Result result;
    NodeId node = decode(bytes, length, result);
    switch (result) {
    case image_codecs::Decoded::ok: make_at(out, node); return true;
    case image_codecs::Decoded::no_memory:
        runtime::fire_error(runtime::Category::internal, err::internal::no_memory);
    case image_codecs::Decoded::interrupted: runtime::poll(); bad_media();
    default: bad_media();
    }
}

} // namespace

bool decode_binary(const Cell& binary, Cell& out) {
    // The bytes are read before anything is allocated.
    return decode_bytes(binary::head_ptr(binary), binary::length(binary), out);
}

// A binary that is not an image gives none!; a file is read whole, and a failure to read it raises
// cannot-open with the status code.
void decode_source(const Cell& source, Cell& out) {
    if (cell::type_of(source) == TYPE_BINARY) {
        if (!decode_binary(source, out)) none::make_at(out);
        return;
    }
    io::BytesResult read = io::read_file(file::to_os_string(source));
    if (!read.status.ok()) file::raise_cannot_open(source, read.status.code);
    // Bytes of no image format are as bad as a corrupt image.
    if (!decode_bytes(read.bytes.data(), read.bytes.size(), out)) bad_media();
}

void encode_checked(const Cell& image, int32_t encoder, Cell& out) {
    // An image without pixels, an encoder number outside bmp .. tiff and a failed encode all raise
    // access bad-media.
    if (!image.w2 || !pixel_count(image)) bad_media();
    std::vector<uint8_t> bytes;
    if (encoder < image_codecs::bmp || encoder > image_codecs::tiff) bad_media();
    if (!encode(image.w2, image_codecs::Format(encoder), bytes)) bad_media();
    binary::load_at(out, bytes.data(), uint32_t(bytes.size()));
}

void init() {
    using namespace action;
    // image! is registered under series!; random, reflect, clear, move, remove, reverse and take
    // are marked as not supported, and the layer is set up after the type is registered.
    datatype::register_type(TYPE_IMAGE, TYPE_SERIES, "image!",
                            {{Slot::make, make},
                             {Slot::random, no},
                             {Slot::reflect, no},
                             {Slot::to, to},
                             {Slot::form, form},
                             {Slot::mold, mold},
                             {Slot::eval_path, eval_path},
                             {Slot::compare, compare},
                             {Slot::at, at},
                             {Slot::change, change},
                             {Slot::clear, no},
                             {Slot::copy, copy},
                             {Slot::length_q, length_q},
                             {Slot::move, no},
                             {Slot::pick, pick},
                             {Slot::poke, poke},
                             {Slot::remove, no},
                             {Slot::reverse, no},
                             {Slot::skip, skip},
                             {Slot::take, no}});
    init_layer();
}

} // namespace kiv::image
