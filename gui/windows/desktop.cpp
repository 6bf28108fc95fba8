#include "desktop.hpp"

#include <windows.h>

#include <algorithm>

#include <wx/toplevel.h>

#include "wx_text.hpp"

namespace quorvix::gui {

namespace {

HWND handle_of(uint32_t id) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
}

// Wide text for the system's functions.
std::wstring wide(const std::string& utf8) {
  return wx_utf8(utf8).ToStdWstring();
}

}  // namespace

const char* skin_font_face() {
  // Every Windows with East Asian text has it; a wine prefix maps it to a font
  // it has (HKCU\Software\Wine\Fonts\Replacements).
  return "SimSun";
}

void prepare_toolkit_environment() {
  // The Windows toolkit reads nothing from the environment.
}

void apply_skin_style() {
  // Edit boxes take the skin's colours from the view itself; menus and scroll
  // bars keep the system's look.
}

uint32_t native_window_id(wxTopLevelWindow* frame) {
  if (!frame) return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame->GetHWND()));
}

void raise_own_frame(wxTopLevelWindow* frame) {
  if (!frame || !frame->GetHWND()) return;
  HWND w = static_cast<HWND>(frame->GetHWND());
  // A place that changes for certain: through the topmost band and back, where
  // raising to the top would change nothing.
  constexpr UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, flags);
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

void raise_native_window(uint32_t id) {
  HWND w = handle_of(id);
  if (id == 0 || !IsWindow(w)) return;
  if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
  // Above every window, then back among the normal ones: it stays in front
  // without staying on top.
  constexpr UINT kKeepPlace = SWP_NOMOVE | SWP_NOSIZE;
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
  SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, kKeepPlace);
  // The input goes there too where the system allows it (a program the player
  // has just started may hand it on).
  SetForegroundWindow(w);
}

std::optional<wxImage> capture_screen(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  HDC screen = GetDC(nullptr);
  if (!screen) return std::nullopt;
  const int sx = GetSystemMetrics(SM_XVIRTUALSCREEN), sy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int sw = GetSystemMetrics(SM_CXVIRTUALSCREEN), sh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int x0 = std::max(x, sx), y0 = std::max(y, sy);
  const int x1 = std::min(x + w, sx + sw), y1 = std::min(y + h, sy + sh);
  wxImage out(w, h, true);
  if (x1 <= x0 || y1 <= y0) {
    ReleaseDC(nullptr, screen);
    return out;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = x1 - x0;
  bi.bmiHeader.biHeight = -(y1 - y0);  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = mem ? CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  bool ok = false;
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    // CAPTUREBLT: layered windows (the overlay) are part of what the screen shows.
    ok = BitBlt(mem, 0, 0, x1 - x0, y1 - y0, screen, x0, y0, SRCCOPY | CAPTUREBLT) != 0;
    GdiFlush();
    if (ok) {
      const auto* px = static_cast<const unsigned char*>(bits);
      unsigned char* data = out.GetData();
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const unsigned char* p = px + (static_cast<ptrdiff_t>(yy - y0) * (x1 - x0) + (xx - x0)) * 4;
          unsigned char* o = data + (static_cast<ptrdiff_t>(yy - y) * w + (xx - x)) * 3;
          o[0] = p[2];  // the section holds blue, green, red
          o[1] = p[1];
          o[2] = p[0];
        }
      }
    }
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  if (!ok) return std::nullopt;
  return out;
}

void system_info_box(wxWindow* owner, const std::string& caption_utf8, const std::string& text_utf8) {
  HWND parent = owner ? static_cast<HWND>(owner->GetHWND()) : nullptr;
  MessageBoxW(parent, wide(text_utf8).c_str(), wide(caption_utf8).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace quorvix::gui
