// The scroll bars of an `area` face: shown when its text does not fit its
// client area (the horizontal one only when the text does not wrap).
#pragma once

#include "gui/backend/window_types.h"
#include "runtime/cell.h"

namespace kiv::gui::faces {

// Shows or hides the area's bars for its `text` (both hidden when it is
// no string).
void area_scroll_bars(HWnd window, const Cell& face);
// The same after characters `from` to `to` (absolute indexes of its text)
// were put in: a bar shown stays, as text put in only grows; a text that
// does not wrap is measured again only in the lines the piece touches,
// whole only when the piece breaks a line while the vertical bar is
// hidden. An insertion costs the lines it touches, not the whole text.
void area_scroll_bars_inserted(HWnd window, const Cell& face, int32_t from, int32_t to);

} // namespace kiv::gui::faces
