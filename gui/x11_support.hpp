#pragma once
// X11 services the toolkit does not offer: the X window id of a frame, raising a
// window of another process, and reading what the screen shows.
#include <cstdint>
#include <optional>

#include <wx/image.h>

class wxTopLevelWindow;

namespace quorvix::gui {

// The X window id of a shown frame; 0 when it has none (not realised, or not X11).
uint32_t x11_window_id(wxTopLevelWindow* frame);

// Restores (if minimised) and raises a top-level window of another client, neither
// moving nor resizing it: asks the window manager through _NET_ACTIVE_WINDOW and
// raises it directly for the case that no window manager runs.
void x11_raise_window(uint32_t id);

// The screen pixels of a rectangle in root coordinates, clipped to the screen.
// Empty when the display cannot be read.
std::optional<wxImage> x11_capture(int x, int y, int w, int h);

}  // namespace quorvix::gui
