// Counting the top-level windows with a given title on the X display.
//
// libX11 is loaded when first needed rather than linked: the launcher's core
// links no windowing library, and a run without a display simply counts none.
// The windows are those the window manager lists (_NET_CLIENT_LIST); without a
// window manager the children of the root window are the top-level windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.hpp"

namespace quorvix {
namespace {

struct XLib {
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XInternAtom) intern_atom = nullptr;
  decltype(&XGetWindowProperty) get_property = nullptr;
  decltype(&XQueryTree) query_tree = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XSetErrorHandler) set_error_handler = nullptr;
  decltype(&XSync) sync = nullptr;
  bool ok = false;
};

const XLib& xlib() {
  static const XLib lib = [] {
    XLib l;
    void* h = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!h) return l;
    auto sym = [h](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name));
      return fn != nullptr;
    };
    l.ok = sym(l.open_display, "XOpenDisplay") && sym(l.close_display, "XCloseDisplay") &&
           sym(l.intern_atom, "XInternAtom") && sym(l.get_property, "XGetWindowProperty") &&
           sym(l.query_tree, "XQueryTree") && sym(l.free, "XFree") && sym(l.set_error_handler, "XSetErrorHandler") &&
           sym(l.sync, "XSync");
    return l;  // the library stays loaded for the life of the process
  }();
  return lib;
}

// A window that goes away while it is being read is simply not counted.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// The bytes of a window property of 8-bit items, or empty.
std::string text_property(const XLib& x, Display* d, Window w, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (x.get_property(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<const char*>(data), count);
  if (data) x.free(data);
  return out;
}

std::vector<Window> top_level_windows(const XLib& x, Display* d, Window root) {
  std::vector<Window> out;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom client_list = x.intern_atom(d, "_NET_CLIENT_LIST", True);
  if (client_list != None &&
      x.get_property(d, root, client_list, 0, 65536, False, XA_WINDOW, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);  // 32-bit items arrive as longs
    out.assign(ids, ids + count);
  }
  if (data) x.free(data);
  if (!out.empty()) return out;
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (x.query_tree(d, root, &root_back, &parent, &children, &n) && children) out.assign(children, children + n);
  if (children) x.free(children);
  return out;
}

}  // namespace

int LinuxPlatform::count_windows_titled(const std::string& title_utf8) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return 0;
  const XLib& x = xlib();
  if (!x.ok) return 0;
  Display* d = x.open_display(display_name);
  if (!d) return 0;
  auto previous = x.set_error_handler(ignore_x_error);
  const Window root = DefaultRootWindow(d);
  const Atom net_name = x.intern_atom(d, "_NET_WM_NAME", False);
  const Atom utf8 = x.intern_atom(d, "UTF8_STRING", False);
  int count = 0;
  for (Window w : top_level_windows(x, d, root)) {
    std::string title = text_property(x, d, w, net_name, utf8);
    if (title.empty()) title = text_property(x, d, w, XA_WM_NAME, AnyPropertyType);
    if (title == title_utf8) ++count;
  }
  x.sync(d, False);
  x.set_error_handler(previous);
  x.close_display(d);
  return count;
}

}  // namespace quorvix
