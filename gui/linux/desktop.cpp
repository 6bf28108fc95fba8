/*
 * Connects the front end to the Linux desktop: toolkit theme, message box, window ids, raising
 * windows and reading the screen. The launcher's own windows go through wx, with GTK and GDK
 * functions found at run time to turn a frame into its X window id. Raising a window by id and
 * capturing the screen talk to the X server directly, each over a short-lived connection of its
 * own. The theme has to be set before the toolkit starts.
 */
#include "desktop.hpp"

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "gtk_style.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

namespace {

// GTK and GDK are loaded by wx already; their two functions we need are looked up
// at run time so that the build needs no GTK development headers.
template <typename Fn>
Fn lookup(const char* name) {
  // Searches the libraries already loaded in the process; an absent symbol gives a null pointer,
  // which callers must test.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Closes the connection on every return path; d is null when no X display can be opened.
struct DisplayHandle {
  Display* d = XOpenDisplay(nullptr);
  ~DisplayHandle() {
    if (d) XCloseDisplay(d);
  }
};

}  // namespace

const char* skin_font_face() {
  return "WenQuanYi Micro Hei";
}

void prepare_toolkit_environment() {
  // Native widgets (edit boxes, menus, scroll bars) follow the dark skin.
  ::setenv("GTK_THEME", "Adwaita:dark", 0);
}

void apply_skin_style() {
  apply_gtk_skin_style();
}

// Goes from the wx frame to its GTK widget, then the GDK window, then the X id. Returns 0 when a
// step is missing, for example before the widget is realized and has a GDK window.
uint32_t native_window_id(wxTopLevelWindow* frame) {
  if (!frame) return 0;
  using GetWindow = void* (*)(void*);
  using GetXid = unsigned long (*)(void*);
  static const auto get_window = lookup<GetWindow>("gtk_widget_get_window");
  static const auto get_xid = lookup<GetXid>("gdk_x11_window_get_xid");
  if (!get_window || !get_xid) return 0;
  void* widget = frame->GetHandle();
  if (!widget) return 0;
  void* gdk_window = get_window(widget);
  if (!gdk_window) return 0;
  return static_cast<uint32_t>(get_xid(gdk_window));
}

void raise_own_frame(wxTopLevelWindow* frame) {
  if (frame) frame->Raise();
}

void raise_native_window(uint32_t id) {
  if (id == 0) return;
  DisplayHandle dh;
  if (!dh.d) return;
  Display* d = dh.d;
  const Window root = DefaultRootWindow(d);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  // A request to the window manager: it is sent to the root window with the substructure masks
  // below, which is where window managers listen for it.
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: a pager-like request, honoured by window managers
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XMapRaised(d, id);
  XFlush(d);
}

// The result is always w by h when there is one; nullopt means the display, the root window's size
// or the pixels could not be read.
std::optional<wxImage> capture_screen(int x, int y, int w, int h) {
  DisplayHandle dh;
  if (!dh.d) return std::nullopt;
  Display* d = dh.d;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes ra{};
  if (!XGetWindowAttributes(d, root, &ra)) return std::nullopt;
  // Clip to the screen; the parts outside stay black.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // On a 1920 wide screen, x = -10 and w = 100 give x0 = 0 and x1 = 90.
  const int x1 = std::min(ra.width, x + w), y1 = std::min(ra.height, y + h);
  wxImage out(w, h, true);
  if (x1 <= x0 || y1 <= y0) return out;
  XImage* img = XGetImage(d, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  const unsigned long rm = img->red_mask, gm = img->green_mask, bm = img->blue_mask;
  // Counts the zero bits below a channel's mask, so a green mask of 0xff00 gives 8 and the masked
  // pixel shifts down to 0..255.
  auto shift_of = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift_of(rm), gs = shift_of(gm), bs = shift_of(bm);
  unsigned char* data = out.GetData();
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      const unsigned long p = XGetPixel(img, xx - x0, yy - y0);
      // Screen coordinates become image coordinates at 3 bytes a pixel. With x = -10, screen
      // column 0 lands in image column 10, leaving columns 0 to 9 black.
      unsigned char* o = data + (static_cast<ptrdiff_t>(yy - y) * w + (xx - x)) * 3;
      o[0] = static_cast<unsigned char>((p & rm) >> rs);
      o[1] = static_cast<unsigned char>((p & gm) >> gs);
      o[2] = static_cast<unsigned char>((p & bm) >> bs);
    }
  }
  XDestroyImage(img);
  return out;
}

void system_info_box(wxWindow* owner, const std::string& caption_utf8, const std::string& text_utf8) {
  wxMessageBox(wx_utf8(text_utf8), wx_utf8(caption_utf8), wxOK | wxICON_INFORMATION, owner);
}

}  // namespace quorvix::gui
