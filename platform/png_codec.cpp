// PNG through libpng's reader and writer.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "platform/image_formats.h"

namespace kiv::image_formats {

namespace {

// libpng's default error handler prints; these jump back silently.
void png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// The bytes libpng reads; a read past their end is an error.
struct Input {
    const uint8_t* bytes;
    size_t length, at;
};

void png_take(png_structp png, png_bytep into, size_t wanted) {
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    if (wanted > input->length - input->at) png_error(png, "truncated");
    std::memcpy(into, input->bytes + input->at, wanted);
    input->at += wanted;
}

// The chunks that say what the samples mean; libpng skips every other
// ancillary chunk unread, so text and unknown chunks cost nothing.
constexpr png_byte colour_chunks[] = {'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                      'i', 'C', 'C', 'P', 0, 's', 'R', 'G', 'B', 0};

// The chunks before the image data; false when libpng failed. (Each step
// that may jump back sets its own jump point, holding no object that a
// jump would skip the destructor of.)
bool read_header(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// The pixels as 8-bit B, G, R, A with straight alpha, every colour type,
// depth and interlacing: palettes, low depths and tRNS expanded, 16-bit
// samples rounded to 8, gray made RGB and opacity added where the file
// has none. Samples are converted to sRGB by the file's gAMA or sRGB
// chunk; a file with neither is taken to be sRGB already, at 16 bits as
// at 8. Each Adam7 pass fills its pixels of every row in place.
bool read_pixels(png_structp png, png_infop info, pixels::Grid& grid) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png); // our words are B, G, R, A in memory
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(grid.width) * 4) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < grid.height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(grid.pixels + size_t(y) * grid.width),
                         nullptr);
    return true;
}

} // namespace

// The size is checked between the header and the pixels, before libpng
// allocates its row buffers. What follows the image data is not read.
Decoded decode_png(const uint8_t* bytes, size_t length, const std::atomic<bool>&) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return {Decoded::no_memory, nullptr};
    png_infop info = png_create_info_struct(png);
    Input input{bytes, length, 0};
    Decoded decoded{Decoded::bad, nullptr};
    if (info) {
        png_set_read_fn(png, &input, png_take);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, colour_chunks,
                                    sizeof colour_chunks / 5);
        if (read_header(png, info)) {
            decoded.grid = alloc_decoded(png_get_image_width(png, info),
                                         png_get_image_height(png, info), decoded.result);
            if (decoded.grid && !read_pixels(png, info, *decoded.grid)) {
                pixels::free(decoded.grid);
                decoded = {Decoded::bad, nullptr};
            }
        }
    } else {
        decoded.result = Decoded::no_memory;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

namespace {

void png_append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "no memory");
    }
}

void png_no_flush(png_structp) {}

} // namespace

// 8-bit RGBA with straight alpha, through libpng's full writer: zlib
// level 6 with its default strategy and libpng's adaptive row filters, in
// one pass (the simplified writer compresses twice to learn the size and
// uses a slower strategy).
bool encode_png(const pixels::Grid& grid, std::vector<uint8_t>& out) {
    // Room for a file half the pixels' size, which most pictures fit in:
    // growing the buffer as it fills would hold two copies at once.
    try {
        out.reserve(grid.bytes() / 2 + 1024);
    } catch (const std::bad_alloc&) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, grid.width, grid.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_write_info(png, info);
    png_set_bgr(png); // our words are B, G, R, A in memory
    for (uint32_t y = 0; y < grid.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(grid.pixels + size_t(y) * grid.width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace kiv::image_formats
