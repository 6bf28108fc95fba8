/*
 * Talks to Xlib directly to identify, raise and read windows. The id lookup goes through the
 * frame's GTK widget, while raising and capturing each open a display connection of their own and
 * close it on return. Between calls only the two looked-up function pointers are kept.
 */
#include "x11_support.hpp"

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/toplevel.h>

namespace quorvix::gui {

namespace {

// GTK and GDK are loaded by wx already; their two functions we need are looked up
// at run time so that the build needs no GTK development headers.
template <typename Fn>
Fn lookup(const char* name) {
  // RTLD_DEFAULT searches the libraries already in the process; a name not found gives null, so
  // callers test the pointer before using it.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

struct DisplayHandle {
  Display* d = XOpenDisplay(nullptr);
  ~DisplayHandle() {
    if (d) XCloseDisplay(d);
  }
};

}  // namespace

uint32_t x11_window_id(wxTopLevelWindow* frame) {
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

void x11_raise_window(uint32_t id) {
  if (id == 0) return;
  DisplayHandle dh;
  if (!dh.d) return;
  Display* d = dh.d;
  const Window root = DefaultRootWindow(d);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: a pager-like request, honoured by window managers
  ev.xclient.data.l[1] = CurrentTime;
  // A window manager listens on the root window under these two masks, so the event goes there,
  // while ev.xclient.window names the window to activate.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XMapRaised(d, id);
  XFlush(d);
}

std::optional<wxImage> x11_capture(int x, int y, int w, int h) {
  DisplayHandle dh;
  if (!dh.d) return std::nullopt;
  Display* d = dh.d;
  const Window root = DefaultRootWindow(d);
  XWindowAttributes ra{};
  if (!XGetWindowAttributes(d, root, &ra)) return std::nullopt;
  // Clip to the screen; the parts outside stay black.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(ra.width, x + w), y1 = std::min(ra.height, y + h);
  wxImage out(w, h, true);
  // A rectangle wholly off the screen is no failure: it gives the black image, and XGetImage is
  // never asked for an empty area.
  if (x1 <= x0 || y1 <= y0) return out;
  XImage* img = XGetImage(d, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  const unsigned long rm = img->red_mask, gm = img->green_mask, bm = img->blue_mask;
  // Counts the zero bits below a channel mask: 0xFF0000 gives 16, so pixel 0x336699 yields red
  // 0x33. A zero mask gives 0 instead of looping forever.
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
      // Offsets count from the requested corner, not the clipped one: with x = -10, screen column
      // 0 lands in image column 10.
      unsigned char* o = data + (static_cast<ptrdiff_t>(yy - y) * w + (xx - x)) * 3;
      o[0] = static_cast<unsigned char>((p & rm) >> rs);
      o[1] = static_cast<unsigned char>((p & gm) >> gs);
      o[2] = static_cast<unsigned char>((p & bm) >> bs);
    }
  }
  XDestroyImage(img);
  return out;
}

}  // namespace quorvix::gui
