#pragma once
// What the window view's source files share: the colour, rectangle and font
// conversions, and the two widgets the view draws on (its layers and the main
// window's overlay). Private to gui/window_view*.cpp.
#include <cstdint>
#include <string>

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "desktop.hpp"
#include "ui/window_model.hpp"
#include "window_view.hpp"

namespace quorvix::gui::view_parts {

inline wxColour rgb(uint32_t c) {
  return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}
inline wxRect to_wx(const ui::Rect& r) {
  return wxRect(r.x, r.y, r.w, r.h);
}

inline bool is_native_kind(ui::ControlKind k) {
  return k == ui::ControlKind::edit || k == ui::ControlKind::tree || k == ui::ControlKind::browser;
}

inline wxFont font_of(int points) {
  return wxFont(wxFontInfo(points > 0 ? points : 9).FaceName(skin_font_face()));
}

}  // namespace quorvix::gui::view_parts

namespace quorvix::gui {

// A panel that draws light controls: the window's surface, or the own layer of a
// picture box stacked over native widgets.
class Layer : public wxPanel {
 public:
  Layer(wxWindow* parent, WindowView& view, const wxRect& rect, std::string host)
      : wxPanel(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxWANTS_CHARS),
        view_(view),
        host_(std::move(host)),
        origin_(rect.GetPosition()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(this);
      view_.paint_layer(*this, dc);
    });
    for (auto type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
      Bind(type, [this](wxMouseEvent& e) { view_.layer_mouse(*this, e); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { view_.layer_capture_lost(); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) { view_.layer_key(e); });
  }
  // The control whose own layer this is ("" for the window's surface).
  const std::string& host() const { return host_; }
  // Window coordinates of the layer's top-left corner.
  wxPoint origin() const { return origin_; }
  void set_origin(const wxPoint& p) { origin_ = p; }
  bool AcceptsFocus() const override { return true; }
  // Takes the keyboard focus itself. A panel with focusable children is made
  // unfocusable by the toolkit, and focusing it then focuses its first focusable
  // child instead (the server tree or an edit box), which would report itself as
  // the focused control and overrule the model.
  void take_focus() {
    SetCanFocus(true);
    SetFocusIgnoringChildren();
  }

 private:
  WindowView& view_;
  std::string host_;
  wxPoint origin_;
};

// The blurred still over the main window: a borderless frame floating over its
// owner, painting the cached picture 1:1.
class OverlayFrame : public wxFrame {
 public:
  explicit OverlayFrame(wxWindow* owner)
      : wxFrame(owner, wxID_ANY, wxString(), wxDefaultPosition, wxSize(1, 1),
                wxBORDER_NONE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR) {
    SetBackgroundColour(*wxBLACK);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      if (bitmap_.IsOk()) {
        dc.DrawBitmap(bitmap_, 0, 0);
      } else {
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
      }
    });
    // Nothing under the overlay may be used while it is up.
    Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent&) {});
  }
  void set_picture(const ui::Image* img) {
    if (img && img->width > 0 && img->height > 0 &&
        img->rgba.size() == static_cast<size_t>(img->width) * img->height * 4) {
      wxImage wi(img->width, img->height, false);
      unsigned char* d = wi.GetData();
      for (size_t i = 0, n = static_cast<size_t>(img->width) * img->height; i < n; ++i) {
        d[i * 3] = img->rgba[i * 4];
        d[i * 3 + 1] = img->rgba[i * 4 + 1];
        d[i * 3 + 2] = img->rgba[i * 4 + 2];
      }
      bitmap_ = wxBitmap(wi);
    } else {
      bitmap_ = wxBitmap();
    }
    Refresh();
  }

 private:
  wxBitmap bitmap_;
};

}  // namespace quorvix::gui
