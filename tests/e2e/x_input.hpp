#pragma once
// Real pointer and keyboard input on a test's X server through the XTEST
// extension (libXtst; its calls are declared here so the tests need no
// development headers for it). Include it after every other header: Xlib's
// macros (None, Bool, Status) would clash with them.
#include <initializer_list>
#include <string>

#include <X11/Xlib.h>
#include <X11/keysym.h>

extern "C" int XTestFakeMotionEvent(Display*, int screen, int x, int y, unsigned long delay);
extern "C" int XTestFakeButtonEvent(Display*, unsigned int button, int is_press, unsigned long delay);
extern "C" int XTestFakeKeyEvent(Display*, unsigned int keycode, int is_press, unsigned long delay);

namespace quorvix::e2e {

// Presses and releases each key in turn, to whichever window has the keyboard,
// with Shift held throughout when asked. False without a connection.
inline bool press_keys(const std::string& display, std::initializer_list<KeySym> keys, bool shift = false) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const unsigned shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shift_code, 1, CurrentTime);
  for (KeySym k : keys) {
    const unsigned code = XKeysymToKeycode(d, k);
    XTestFakeKeyEvent(d, code, 1, CurrentTime);
    XTestFakeKeyEvent(d, code, 0, CurrentTime);
  }
  if (shift) XTestFakeKeyEvent(d, shift_code, 0, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace quorvix::e2e
