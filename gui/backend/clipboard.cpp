/*
 * Moves values between the interpreter and the backend's desktop clipboard. desktop_clipboard
 * starts the layer when DISPLAY is set. clipboard_read turns ClipData into none, a block of files,
 * a string or a decoded image. clipboard_write maps a string, a block of files or an image to
 * ClipData, and anything else to empty.
 */
#include "gui/backend/clipboard.h"

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/file.h"
#include "datatypes/image.h"
#include "datatypes/none.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "gui/backend/gui_init.h"
#include "gui/backend/window_layer.h"
#include "io/files.h"
#include "runtime/roots.h"
#include "runtime/types.h"
#include "runtime/valid_utf8.h"

#include <cstdlib>

namespace kiv::gui {

namespace {

// Encoder given to image::encode_checked, since ClipData carries images as PNG bytes.
constexpr int32_t png_encoder = 1;

} // namespace

bool desktop_clipboard() {
    const char* display = std::getenv("DISPLAY");
    // With DISPLAY unset or empty, nothing is started, so the answer is false unless the layer
    // already runs.
    if (!initialised() && display && *display) init();
    return layer_running() && backend().has_clipboard();
}

bool clipboard_read(Cell& out) {
    ClipData data;
    // On a failed read `out` keeps its old value.
    if (!backend().clipboard_read(data)) return false;
    // Made in a rooted cell: `out` may be an argument slot, which the
    // stack moves when making the value pushes onto it.
    Rooted<Cell> value;
    switch (data.kind) {
    case ClipData::Kind::empty: none::make_at(*value); break;
    case ClipData::Kind::files: {
        std::vector<std::string> files;
        // Native paths become the interpreter's file form before they are made into a block of
        // file values.
        for (const std::string& path : data.paths) files.push_back(io::to_kiv_file(path));
        string::block_of_texts(files, TYPE_FILE, *value, string::Encoding::file_name);
        break;
    }
    case ClipData::Kind::text: {
        // Another program's text may not be UTF-8: its bad bytes are
        // replaced, so that the text is read whole rather than refused.
        std::string text = valid_utf8(data.text);
        string::load_at(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *value,
                        string::Encoding::utf8);
        break;
    }
    case ClipData::Kind::image: {
        Rooted<Cell> bytes;
        binary::load_at(*bytes, data.png.data(), uint32_t(data.png.size()));
        // PNG bytes that do not decode make the read fail with `out` unchanged.
        if (!image::decode_binary(*bytes, *value)) return false;
        break;
    }
    }
    // `out` is written only once the value is complete.
    out = *value;
    return true;
}

bool clipboard_write(Cell& value) {
    ClipData data;
    switch (cell::type_of(value)) {
    case TYPE_STRING:
        data.kind = ClipData::Kind::text;
        data.text = url::utf8_text(value);
        break;
    case TYPE_BLOCK:
        data.kind = ClipData::Kind::files;
        // Each cell from head to tail becomes a local path; the block is taken as a list of files.
        for (const Cell* c = block::rs_head(value); c < block::rs_tail(value); ++c)
            data.paths.push_back(io::to_local_file(file::os_name_bytes(*c), true));
        break;
    case TYPE_IMAGE: {
        Rooted<Cell> png;
        image::encode_checked(value, png_encoder, *png);
        const uint8_t* bytes = binary::head_ptr(*png);
        data.kind = ClipData::Kind::image;
        data.png.assign(bytes, bytes + binary::length(*png));
        break;
    }
    default: break; // none: empty
    }
    // The default backend answers false, since it has no clipboard.
    return backend().clipboard_write(data);
}

} // namespace kiv::gui
