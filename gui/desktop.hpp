#pragma once
// What the front end needs from the desktop beyond the toolkit: the toolkit's
// environment before it starts, the skin's touches on native widgets, the id of
// a frame and raising another program's window, reading what the screen shows,
// and the system's own message box. One implementation per system
// (linux/desktop.cpp: X11 and GTK; windows/desktop.cpp: Win32). UI thread.
#include <cstdint>
#include <optional>
#include <string>

#include <wx/image.h>

class wxTopLevelWindow;
class wxWindow;

namespace quorvix::gui {

// The face of every text the skin draws or shows in its native widgets: one
// that holds the Chinese characters on that system.
const char* skin_font_face();

// Before the toolkit is initialised (the process's environment is still its own).
void prepare_toolkit_environment();

// Once, after the toolkit is initialised: native edit boxes, menus and scroll
// bars in the colours of the skin, where the system lets them be restyled.
void apply_skin_style();

// The system's id of a shown frame (the X window, or the window handle, which
// Windows keeps within 32 bits); 0 when it has none.
uint32_t native_window_id(wxTopLevelWindow* frame);

// Puts a shown frame of this program above its others, also when the system
// already counts it there: wine stacks a window it maps on top of the X screen
// whatever its place among the program's windows, so the overlay shown under
// an open secondary window would cover it.
void raise_own_frame(wxTopLevelWindow* frame);

// Restores (if minimised) and raises a top-level window of another program,
// neither moving nor resizing it.
void raise_native_window(uint32_t id);

// The screen pixels of a rectangle in screen coordinates, clipped to the screen
// (the parts outside stay black). Empty when the screen cannot be read.
std::optional<wxImage> capture_screen(int x, int y, int w, int h);

// The system's modal message box with an OK button and the information sign,
// over `owner` when it is given (UTF-8 texts).
void system_info_box(wxWindow* owner, const std::string& caption_utf8, const std::string& text_utf8);

}  // namespace quorvix::gui
