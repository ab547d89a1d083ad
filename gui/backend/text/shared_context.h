// The Pango context text layouts are made in: fonts at 96 DPI, so that
// sizes are in device-independent pixels and measuring needs no window;
// metrics unhinted and glyph positions unrounded, so that a layout
// measures the same as it draws at any scale (text the backend's controls
// draw has a context of its own). Pango and fontconfig load with it, at
// the first text need.
#pragma once

#include <string>

#include "platform/pango_api.h"
#include "runtime/cell.h"

namespace kiv::gui::text {

// The context, made at the first call; null when Pango cannot be loaded.
PangoContext* shared_context();
// Its twin for opaque windows: the same settings, text anti-aliased by
// subpixels; layouts measure the same in both.
PangoContext* subpixel_context();
// The context the text of controls is measured in: the same fonts, glyphs
// placed as the backend's native views of controls draw them (in GTK:
// metrics hinted, positions rounded to pixels, as the desktop sets), so
// that a control sized to its text holds it; asked of the backend once.
PangoContext* control_context();
// Pango's functions; only after shared_context() answered a context.
const PangoApi& pango();

// A Pango layout in the shared context (or its subpixel twin); null
// without Pango.
PangoLayout* new_layout(bool subpixel = false);
// A Pango layout in the controls' context; null without Pango.
PangoLayout* new_control_layout();

// The UTF-8 text of a string value from its head. Lone surrogates and NUL
// become U+FFFD, one character for one, so character indexes still map
// to the same characters and Pango never sees invalid text.
std::string to_utf8(const Cell& string);

} // namespace kiv::gui::text
