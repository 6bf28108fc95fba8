#include "window_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "browser_view.hpp"
#include "gtk_style.hpp"
#include "tree_view.hpp"
#include "ui/label_text.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

using ui::Change;
using ui::ControlKind;
using ui::EventKind;

namespace {

constexpr const char* kFontFace = "WenQuanYi Micro Hei";

wxColour rgb(uint32_t c) {
  return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}
wxRect to_wx(const ui::Rect& r) {
  return wxRect(r.x, r.y, r.w, r.h);
}

bool is_native_kind(ControlKind k) {
  return k == ControlKind::edit || k == ControlKind::tree || k == ControlKind::browser;
}

wxFont font_of(int points) {
  return wxFont(wxFontInfo(points > 0 ? points : 9).FaceName(kFontFace));
}

// Windows virtual-key codes for the keys behaviour looks at.
int key_code_of(const wxKeyEvent& e) {
  const int k = e.GetKeyCode();
  switch (k) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return 13;
    case WXK_ESCAPE:
      return 27;
    case WXK_SPACE:
      return 32;
    case WXK_TAB:
      return 9;
    case WXK_BACK:
      return 8;
    case WXK_DELETE:
      return 46;
    case WXK_LEFT:
      return 37;
    case WXK_UP:
      return 38;
    case WXK_RIGHT:
      return 39;
    case WXK_DOWN:
      return 40;
    default:
      break;
  }
  if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
  return k < 256 ? k : 0;
}

// Breaks a text into lines that fit `width`: at line breaks, else before the first
// character that does not fit (at the last space when the line has one). Stops
// after `max_lines` lines: the rest would not show.
std::vector<wxString> wrap_lines(wxDC& dc, const wxString& text, int width, size_t max_lines) {
  std::vector<wxString> out;
  wxString normalised = text;
  normalised.Replace("\r\n", "\n");
  for (const wxString& para : wxSplit(normalised, '\n', '\0')) {
    if (out.size() >= max_lines) break;
    wxString rest = para;
    while (!rest.empty() && out.size() < max_lines) {
      wxArrayInt widths;
      dc.GetPartialTextExtents(rest, widths);
      size_t fit = 0;
      while (fit < widths.size() && widths[fit] <= width) ++fit;
      if (fit >= rest.length()) {
        out.push_back(rest);
        break;
      }
      if (fit == 0) fit = 1;
      size_t cut = fit;
      const size_t space = rest.rfind(' ', fit);
      if (space != wxString::npos && space > 0 && rest[fit] != ' ' && rest[fit - 1] < 0x80) cut = space + 1;
      out.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
    }
    if (para.empty()) out.push_back(wxString());
  }
  return out;
}

}  // namespace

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

WindowView::WindowView(ui::WindowModel& model, ViewServices services, wxWindow* owner)
    : model_(model), svc_(std::move(services)), owner_(owner) {
  is_main_ = model_.name() == ui::kMainWindow;
  build();
  listener_ = model_.subscribe([this](const ui::WindowModel&, const std::string& control, Change what) {
    if (control.empty())
      on_window_change(what);
    else
      on_model(control, what);
  });
  anim_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { animate(); });
  // A secondary window's view is built when its model is first shown, inside
  // that change's notification, which this view subscribed too late to hear.
  if (owner_ && model_.visible()) show_frame(true);
  if (!model_.enabled()) frame_->Enable(false);
  update_animation();
}

WindowView::~WindowView() {
  *alive_ = false;
  anim_timer_.Stop();
  model_.unsubscribe(listener_);
  // The widgets go now, while the view they report to still exists: their last
  // events (focus lost, hidden) must not reach a view that is gone.
  if (frame_) {
    frame_->Hide();
    delete frame_;
  }
}

WindowView::Node* WindowView::find(const std::string& name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

wxRect WindowView::abs_rect(const std::string& control) const {
  const ui::ControlState* c = model_.control(control);
  if (!c) return {};
  wxRect r = to_wx(c->rect);
  const ui::ControlState* p = c->parent.empty() ? nullptr : model_.control(c->parent);
  for (int depth = 0; p && depth < 16; ++depth) {
    r.Offset(p->rect.x, p->rect.y);
    p = p->parent.empty() ? nullptr : model_.control(p->parent);
  }
  return r;
}

bool WindowView::effective_visible(const std::string& control) const {
  const ui::ControlState* c = model_.control(control);
  for (int depth = 0; c && depth < 16; ++depth) {
    if (!c->visible) return false;
    if (c->parent.empty()) return true;
    c = model_.control(c->parent);
  }
  return c != nullptr;
}

double WindowView::scale() const {
  const double f = frame_->GetContentScaleFactor();
  return f > 0 ? f : 1.0;
}

wxRect WindowView::to_screen_pixels(const wxRect& r) const {
  const double f = scale();
  auto px = [f](int v) { return static_cast<int>(std::lround(v * f)); };
  return wxRect(px(r.x), px(r.y), px(r.width), px(r.height));
}

wxRect WindowView::screen_rect() const {
  return to_screen_pixels(wxRect(frame_->GetScreenPosition(), frame_->GetClientSize()));
}

void WindowView::build() {
  const ui::FormDef& def = model_.def();
  long style = wxBORDER_NONE | wxCLIP_CHILDREN;
  if (owner_) style |= wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;
  if (is_main_) style |= wxMINIMIZE_BOX | wxSYSTEM_MENU;
  const ui::Rect mr = model_.rect();
  frame_ = new wxFrame(owner_, wxID_ANY, wx_gbk(model_.title()), wxPoint(mr.x, mr.y), wxSize(mr.w, mr.h), style);
  // GTK sizes a fixed-size window by what its contents ask for: ask for exactly
  // the designed size.
  frame_->SetSizeHints(wxSize(mr.w, mr.h), wxSize(mr.w, mr.h));
  frame_->SetClientSize(mr.w, mr.h);
  frame_->SetBackgroundColour(wxColour(0x0f, 0x0f, 0x12));
  if (const Picture* pic = svc_.pictures->get("app_icon")) {
    wxIcon icon;
    icon.CopyFromBitmap(pic->frames[0]);
    frame_->SetIcon(icon);
  }
  surface_ = new Layer(frame_, *this, wxRect(0, 0, mr.w, mr.h), "");
  surface_->SetFont(font_of(9));

  nodes_.reserve(def.controls.size());
  for (const auto& c : def.controls) {
    Node n;
    n.name = c.name;
    n.kind = c.kind;
    n.def = &c;
    index_[n.name] = nodes_.size();
    nodes_.push_back(n);
  }

  // Natives first in model order; a top-level picture box that lies over an
  // earlier native widget gets its own layer, created after that widget so it
  // stacks above it.
  std::vector<wxRect> native_rects;
  for (auto& n : nodes_) {
    const ui::ControlState* s = state(n);
    if (!s) continue;
    if (is_main_ && n.name == ui::kMainOverlay) {
      overlay_ = new OverlayFrame(frame_);
      continue;
    }
    if (is_native_kind(n.kind)) {
      build_native(n);
      native_rects.push_back(abs_rect(n.name));
      continue;
    }
    if (!s->parent.empty()) continue;
    const wxRect r = abs_rect(n.name);
    bool over_native = false;
    for (const auto& nr : native_rects) over_native = over_native || nr.Intersects(r);
    if (over_native && (n.kind == ControlKind::picture_box || n.kind == ControlKind::canvas)) {
      n.own_layer = new Layer(surface_, *this, r, n.name);
      n.own_layer->SetFont(font_of(9));
      n.native = n.own_layer;
      n.native->Show(effective_visible(n.name));
    }
  }
  // Light controls: drawn by their container's layer.
  for (auto& n : nodes_) {
    if (n.native || (overlay_ && n.name == ui::kMainOverlay)) continue;
    Layer* layer = surface_;
    for (const ui::ControlState* p = state(n); p && !p->parent.empty();) {
      Node* pn = find(p->parent);
      if (!pn) break;
      if (pn->own_layer) {
        layer = pn->own_layer;
        break;
      }
      p = state(*pn);
    }
    n.layer = layer;
    n.last_rect = abs_rect(n.name);
  }

  frame_->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    emit(e.IsShown() ? EventKind::shown : EventKind::hidden, "");
    e.Skip();
    // A frame hidden right after it was shown can hear the window system's
    // "mapped" notice of that show late; the toolkit then takes the frame for
    // shown again although it was hidden, and a later show of the model would
    // find nothing to do. The model has the last word: hide the frame again once
    // the notice has been handled.
    if (e.IsShown() && !is_main_ && !model_.visible()) {
      frame_->CallAfter([this, alive = alive_] {
        if (*alive && !model_.visible() && frame_->IsShown()) show_frame(false);
      });
    }
  });
  frame_->Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    e.Skip();
    const wxPoint p = frame_->GetScreenPosition();
    ui::Rect r = model_.rect();
    place_overlay();
    if (r.x == p.x && r.y == p.y) return;
    r.x = p.x;
    r.y = p.y;
    syncing_ = true;
    model_.set_rect(r);
    syncing_ = false;
    emit(EventKind::moved, "");
  });
  frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    const bool handled = svc_.events->emit(ui::Event{EventKind::close, model_.name(), "", 0, -1});
    if (e.CanVeto()) e.Veto();
    if (is_main_ && !handled && svc_.unhandled_main_close) svc_.unhandled_main_close();
    if (!is_main_ && !handled) model_.set_visible(false);
  });
  frame_->Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
    if (overlay_ && overlay_->IsShown() && e.IsIconized()) overlay_->Hide();
    if (overlay_ && !e.IsIconized() && effective_visible(std::string(ui::kMainOverlay))) place_overlay();
    e.Skip();
  });
  if (model_.visible()) show_frame(true);
}

void WindowView::build_native(Node& n) {
  const ui::ControlState* s = state(n);
  const ui::ControlDef& d = *n.def;
  const wxRect r = abs_rect(n.name);
  switch (n.kind) {
    case ControlKind::edit: {
      long style = wxBORDER_NONE | wxTE_PROCESS_ENTER;
      if (d.password) style |= wxTE_PASSWORD;
      if (d.align == ui::TextAlign::centre) style |= wxTE_CENTRE;
      if (d.align == ui::TextAlign::right) style |= wxTE_RIGHT;
      auto* edit = new wxTextCtrl(surface_, wxID_ANY, wx_gbk(s->text), r.GetPosition(), r.GetSize(), style);
      edit->SetFont(font_of(d.font_size));
      edit->SetForegroundColour(rgb(d.text_colour));
      edit->SetBackgroundColour(sample_background(r));
      n.edit = edit;
      n.native = edit;
      const std::string name = n.name;
      edit->Bind(wxEVT_TEXT, [this, name, edit](wxCommandEvent&) {
        if (syncing_) return;
        const ui::ControlState* cs = model_.control(name);
        if (!cs) return;
        std::string gbk = gbk_of(edit->GetValue());
        if (cs->max_length > 0 && static_cast<int>(gbk.size()) > cs->max_length) {
          // The limit counts bytes of the stored text: refuse what does not fit.
          const long at = edit->GetInsertionPoint();
          syncing_ = true;
          edit->ChangeValue(wx_gbk(cs->text));
          syncing_ = false;
          edit->SetInsertionPoint(std::max(0L, std::min(at - 1, edit->GetLastPosition())));
          return;
        }
        syncing_ = true;
        model_.set_text(name, std::move(gbk));
        syncing_ = false;
        emit(EventKind::text_changed, name);
      });
      edit->Bind(wxEVT_KEY_DOWN, [this, name](wxKeyEvent& e) {
        // Tab belongs to the toolkit unless the window's own order moved the focus.
        if (!emit_key(name, e)) e.Skip();
      });
      edit->Bind(wxEVT_LEFT_DOWN, [this, name](wxMouseEvent& e) {
        e.Skip();
        emit(EventKind::mouse_down, name);
      });
      edit->Bind(wxEVT_SET_FOCUS, [this, name, edit](wxFocusEvent& e) {
        e.Skip();
        // GTK selects the whole text when an entry gets the focus; an edit box
        // keeps its caret where it is instead.
        edit->CallAfter([edit] {
          const long at = edit->GetInsertionPoint();
          edit->SetSelection(at, at);
        });
        syncing_ = true;
        model_.set_focus(name);
        syncing_ = false;
        emit(EventKind::focus_gained, name);
      });
      edit->Bind(wxEVT_KILL_FOCUS, [this, name, alive = alive_](wxFocusEvent& e) {
        e.Skip();
        if (*alive) emit(EventKind::focus_lost, name);
      });
      break;
    }
    case ControlKind::tree: {
      const std::string name = n.name;
      // The tree reports to the view only while the view exists: the toolkit may
      // deliver a last focus change while it tears the widget down.
      auto guarded = [alive = alive_](auto fn) {
        return [alive, fn](auto... args) {
          if (*alive) fn(args...);
        };
      };
      TreeView::Callbacks cb;
      cb.left_press = guarded([this, name](int i) { emit(EventKind::tree_left_press, name, 0, i); });
      cb.select = guarded([this, name](int i) {
        syncing_ = true;
        model_.set_selection(name, i);
        syncing_ = false;
        emit(EventKind::tree_select, name, 0, i);
      });
      cb.double_click = guarded([this, name](int i) { emit(EventKind::tree_double_click, name, 0, i); });
      cb.focus_gained = guarded([this, name] {
        syncing_ = true;
        model_.set_focus(name);
        syncing_ = false;
        emit(EventKind::focus_gained, name);
      });
      cb.focus_lost = guarded([this, name] { emit(EventKind::focus_lost, name); });
      auto* tree = new TreeView(surface_, r, rgb(d.text_colour), std::move(cb));
      tree->set_items(s->tree);
      tree->set_selection(s->selection);
      n.tree = tree;
      n.native = tree;
      break;
    }
    case ControlKind::browser:
      build_browser(n);
      break;
    default:
      break;
  }
  if (n.native) {
    n.native->Show(effective_visible(n.name));
    n.native->Enable(s->enabled);
  }
}

void WindowView::build_browser(Node& n) {
  wxWebView* web = create_browser_view(surface_, abs_rect(n.name), *svc_.events);
  n.browser = web;
  n.native = web;
  const ui::ControlState* s = state(n);
  if (!s->url.empty() && svc_.browser_address) browser_go(web, svc_.browser_address(s->url));
}

// ---- Model -> widgets ---------------------------------------------------------

void WindowView::on_window_change(Change what) {
  window_change(what);
  update_animation();
}

void WindowView::window_change(Change what) {
  switch (what) {
    case Change::visible:
      show_frame(model_.visible());
      break;
    case Change::rect: {
      if (syncing_) break;
      const ui::Rect r = model_.rect();
      positioned_ = true;
      frame_->SetPosition(wxPoint(r.x, r.y));
      if (frame_->GetClientSize() != wxSize(r.w, r.h)) {
        frame_->SetSizeHints(wxSize(r.w, r.h), wxSize(r.w, r.h));
        frame_->SetClientSize(r.w, r.h);
        surface_->SetSize(r.w, r.h);
      }
      place_overlay();
      break;
    }
    case Change::text:
      frame_->SetTitle(wx_gbk(model_.title()));
      break;
    case Change::enabled:
      // A modal window lies over this one (the core decides which it covers).
      frame_->Enable(model_.enabled());
      break;
    case Change::focus: {
      if (syncing_) break;
      Node* n = find(model_.focus());
      if (n && n->native && n->native->IsShown())
        n->native->SetFocus();
      else if (frame_->IsShown())
        surface_->take_focus();
      break;
    }
    default:
      break;
  }
}

void WindowView::show_frame(bool on) {
  if (on == frame_->IsShown()) return;
  if (on) {
    if (!positioned_ && owner_ && model_.rect().x == 0 && model_.rect().y == 0) {
      // A secondary window that nobody placed opens centred over its owner.
      const wxRect o(owner_->GetScreenPosition(), owner_->GetSize());
      model_.set_rect(ui::centred_over(ui::Rect{o.x, o.y, o.width, o.height}, model_.rect()));
    }
    const ui::Rect r = model_.rect();
    frame_->SetPosition(wxPoint(r.x, r.y));
    frame_->Show();
    // Without a window manager GTK shrinks a fixed-size window to nothing when it
    // is first shown; give it its size again.
    if (frame_->GetSize() != wxSize(r.w, r.h)) frame_->SetSize(r.x, r.y, r.w, r.h);
    frame_->Raise();
    Node* n = find(model_.focus());
    if (n && n->native)
      n->native->SetFocus();
    else
      surface_->take_focus();
  } else {
    frame_->Hide();
  }
}

void WindowView::place_overlay() {
  if (!overlay_) return;
  const std::string name(ui::kMainOverlay);
  if (!effective_visible(name) || !frame_->IsShown() || frame_->IsIconized()) {
    if (overlay_->IsShown()) overlay_->Hide();
    return;
  }
  wxRect r = abs_rect(name);
  r.Offset(frame_->GetScreenPosition());
  overlay_->SetSize(r);
  if (!overlay_->IsShown()) {
    overlay_->ShowWithoutActivating();
    if (svc_.overlay_shown) svc_.overlay_shown();
  }
}

void WindowView::on_model(const std::string& control, Change what) {
  model_change(control, what);
  if (what == Change::visible || what == Change::picture || what == Change::enabled) update_animation();
}

void WindowView::model_change(const std::string& control, Change what) {
  Node* n = find(control);
  if (!n) return;
  const ui::ControlState* s = state(*n);
  if (overlay_ && control == ui::kMainOverlay) {
    if (what == Change::picture)
      overlay_->set_picture(svc_.overlay_picture ? svc_.overlay_picture(model_.name()) : nullptr);
    place_overlay();
    return;
  }
  switch (what) {
    case Change::visible:
    case Change::rect:
    case Change::enabled:
      // Containers take their children with them, native ones included.
      for (auto& other : nodes_)
        if (other.native) sync_native(other);
      refresh_node(*n);
      for (auto& other : nodes_) {
        const ui::ControlState* os = state(other);
        if (os && os->parent == control) refresh_node(other);
      }
      if (what == Change::visible && !s->visible && hover_ == n) hover_ = nullptr;
      break;
    case Change::text:
      if (n->edit && !syncing_ && gbk_of(n->edit->GetValue()) != s->text) {
        syncing_ = true;
        n->edit->ChangeValue(wx_gbk(s->text));
        syncing_ = false;
      }
      refresh_node(*n);
      break;
    case Change::tree:
      if (n->tree) {
        n->tree->set_items(s->tree);
        n->tree->set_selection(s->selection);
      }
      break;
    case Change::selection:
      if (n->tree && !syncing_) n->tree->set_selection(s->selection);
      refresh_node(*n);
      break;
    case Change::text_selection:
      if (n->edit && s->text_selected) {
        n->edit->SetFocus();
        n->edit->SelectAll();
      }
      break;
    case Change::url:
      if (n->browser && svc_.browser_address) browser_go(n->browser, svc_.browser_address(s->url));
      break;
    default:
      refresh_node(*n);
      break;
  }
}

void WindowView::sync_native(Node& n) {
  const ui::ControlState* s = state(n);
  if (!s || !n.native) return;
  const wxRect r = abs_rect(n.name);
  if (n.native->GetRect() != r) n.native->SetSize(r);
  if (n.own_layer) n.own_layer->set_origin(r.GetPosition());
  const bool vis = effective_visible(n.name);
  if (vis != n.native->IsShown()) {
    n.native->Show(vis);
    if (vis && n.own_layer) n.own_layer->Raise();
  }
  if (n.native->IsEnabled() != s->enabled) n.native->Enable(s->enabled);
  if (n.own_layer) n.own_layer->Refresh();
}

void WindowView::refresh_node(Node& n) {
  if (n.native) {
    sync_native(n);
    return;
  }
  if (!n.layer) return;
  const wxRect now = abs_rect(n.name);
  wxRect area = now.Union(n.last_rect);
  n.last_rect = now;
  // A label inside a container may draw past its own rectangle up to the
  // container's edge (the scrolling notice is sized by its text's bytes, not its
  // glyphs): the whole container is repainted, or the overhang is left smeared.
  const ui::ControlState* s = state(n);
  if (s && !s->parent.empty() && (s->kind == ui::ControlKind::label || s->kind == ui::ControlKind::transparent_label))
    area.Union(abs_rect(s->parent));
  area.Offset(-n.layer->origin());
  area.Inflate(1);
  n.layer->RefreshRect(area, false);
}

// ---- Drawing -----------------------------------------------------------------

std::string WindowView::picture_for(const Node& n) const {
  const ui::ControlState* s = state(n);
  if (!s) return {};
  const ui::ControlDef& d = *n.def;
  if (n.kind != ControlKind::picture_button) return s->picture;
  if (!s->enabled) return s->picture_disabled.empty() ? s->picture : s->picture_disabled;
  const bool hovered = hover_ == &n;
  const bool down = pressed_ == &n && hovered;
  // The designed hover and pressed pictures belong to the designed picture; a
  // picture set at run time brings its own "_hover" / "_down" when it has them.
  auto variant = [&](const std::string& designed, const char* suffix) -> std::string {
    if (s->picture == d.picture && !designed.empty()) return designed;
    const std::string own = s->picture + suffix;
    return svc_.pictures->has(own) ? own : std::string();
  };
  if (down) {
    std::string p = variant(d.picture_down, "_down");
    if (!p.empty()) return p;
  }
  if (hovered || down) {
    std::string p = variant(d.picture_hover, "_hover");
    if (!p.empty()) return p;
  }
  return s->picture;
}

const Picture* WindowView::picture_named(const std::string& resource) {
  if (resource.empty()) return nullptr;
  if (svc_.pictures->has(resource)) return svc_.pictures->get(resource);
  if (auto it = generated_.find(resource); it != generated_.end()) return &it->second;
  const std::string* file = svc_.generated_picture ? svc_.generated_picture(resource) : nullptr;
  if (!file || file->empty()) return nullptr;
  wxMemoryInputStream in(file->data(), file->size());
  wxImage image;
  {
    wxLogNull quiet;  // a picture that does not decode shows nothing, without a dialog
    if (!image.LoadFile(in, wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
  }
  generated_.clear();  // one generated picture per view is shown at a time
  Picture& p = generated_[resource];
  p.images.push_back(image);
  p.frames.emplace_back(image);
  return &p;
}

void WindowView::draw_node(wxDC& dc, const Node& n, const wxPoint& origin) {
  const ui::ControlState* s = state(n);
  wxRect r = abs_rect(n.name);
  r.Offset(-origin);
  if (r.width <= 0 || r.height <= 0) return;
  const ui::ControlDef& d = *n.def;

  if (const Picture* pic = picture_named(picture_for(n))) {
    const size_t frame = pic->animated() ? static_cast<size_t>(anim_frame_) % pic->frames.size() : 0;
    const wxBitmap& bmp = pic->frames[frame];
    if (bmp.GetWidth() == r.width && bmp.GetHeight() == r.height) {
      dc.DrawBitmap(bmp, r.GetPosition(), true);
    } else {
      wxImage scaled = pic->images[frame].Scale(r.width, r.height, wxIMAGE_QUALITY_BILINEAR);
      dc.DrawBitmap(wxBitmap(scaled), r.GetPosition(), true);
    }
  }

  switch (n.kind) {
    case ControlKind::label:
    case ControlKind::transparent_label: {
      if (s->text.empty()) break;
      dc.SetFont(font_of(d.font_size));
      dc.SetTextForeground(rgb(d.text_colour));
      const int line_h = dc.GetCharHeight();
      // Inside a container the text may show up to the container's edges.
      wxRect area = r;
      if (!s->parent.empty()) {
        wxRect p = abs_rect(s->parent);
        p.Offset(-origin);
        area.width = std::max(r.width, p.GetRight() + 1 - r.x);
        area.height = std::max(r.height, p.GetBottom() + 1 - r.y);
      }
      // Only what can show is converted, measured and drawn.
      wxString text = wx_gbk(ui::label_visible_text(s->text, area.width, area.height, line_h));
      // A label with room for one line shows one line; taller ones wrap.
      std::vector<wxString> lines;
      if (r.height >= 2 * line_h) {
        lines = wrap_lines(dc, text, r.width, static_cast<size_t>(ui::label_visible_lines(area.height, line_h)));
      } else {
        text.Replace("\r\n", " ");
        text.Replace("\n", " ");
        lines.push_back(text);
      }
      // Clipped to its own rectangle, or, inside a container, to the container
      // (a scrolling notice is sized by its text's byte length, not its glyphs).
      std::optional<wxDCClipper> clip;
      if (s->parent.empty()) clip.emplace(dc, r);
      const int total = line_h * static_cast<int>(lines.size());
      int y = r.y + std::max(0, (r.height - total) / 2);
      if (total > r.height) y = r.y;
      for (const auto& line : lines) {
        const int w = dc.GetTextExtent(line).x;
        int x = r.x;
        if (d.align == ui::TextAlign::centre) x = r.x + (r.width - w) / 2;
        if (d.align == ui::TextAlign::right) x = r.GetRight() + 1 - w;
        dc.DrawText(line, x, y);
        y += line_h;
      }
      break;
    }
    case ControlKind::canvas: {
      // Marks: outlined rectangles in the picture's pixels, clipped to the canvas.
      if (s->marks.empty()) break;
      wxDCClipper clip(dc, r);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.SetPen(wxPen(wxColour(0xff, 0xd8, 0x20), 2));  // bright against any picture
      for (const ui::Rect& m : s->marks) dc.DrawRectangle(r.x + m.x, r.y + m.y, m.w, m.h);
      break;
    }
    case ControlKind::progress: {
      dc.SetPen(wxPen(wxColour(0x3a, 0x33, 0x27)));
      dc.SetBrush(wxBrush(wxColour(0x12, 0x11, 0x16)));
      dc.DrawRoundedRectangle(r, r.height / 2.0);
      const int v = std::clamp(s->value, 0, 100);
      if (v > 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(0xff, 0xc1, 0x3d)));
        dc.DrawRoundedRectangle(wxRect(r.x + 1, r.y + 1, (r.width - 2) * v / 100, r.height - 2), (r.height - 2) / 2.0);
      }
      break;
    }
    case ControlKind::combo: {
      const bool hovered = hover_ == &n;
      dc.SetPen(wxPen(hovered ? wxColour(0xff, 0xc1, 0x3d) : wxColour(0x6b, 0x55, 0x2a)));
      dc.SetBrush(wxBrush(s->enabled ? wxColour(0x1b, 0x1a, 0x1f) : wxColour(0x26, 0x26, 0x29)));
      dc.DrawRoundedRectangle(r, 3);
      dc.SetFont(font_of(d.font_size));
      dc.SetTextForeground(s->enabled ? wxColour(0xfe, 0xf3, 0xd8) : wxColour(0x7a, 0x76, 0x70));
      wxString label;
      if (s->selection >= 0 && s->selection < static_cast<int>(s->items.size()))
        label = wx_gbk(s->items[s->selection]);
      else
        label = wx_gbk(s->text);
      wxDCClipper clip(dc, wxRect(r.x + 1, r.y, r.width - 16, r.height));
      dc.DrawText(label, r.x + 6, r.y + (r.height - dc.GetCharHeight()) / 2);
      dc.DestroyClippingRegion();
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(0xff, 0xc1, 0x3d)));
      const int ax = r.GetRight() - 12, ay = r.y + r.height / 2 - 2;
      const wxPoint tri[3] = {{ax, ay}, {ax + 8, ay}, {ax + 4, ay + 5}};
      dc.DrawPolygon(3, tri);
      break;
    }
    default:
      break;
  }
}

void WindowView::paint_layer(Layer& layer, wxDC& dc) {
  const wxPoint origin = layer.origin();
  dc.SetBackground(wxBrush(wxColour(0x0f, 0x0f, 0x12)));
  dc.Clear();
  if (layer.host().empty()) {
    if (const Picture* bg = svc_.pictures->get(model_.def().background)) dc.DrawBitmap(bg->frames[0], 0, 0, false);
  } else if (Node* host = find(layer.host())) {
    draw_node(dc, *host, origin);
  }
  for (const auto& n : nodes_) {
    if (n.layer != &layer || !effective_visible(n.name)) continue;
    const ui::ControlState* s = state(n);
    // A control inside a container is clipped to the container, or to the part
    // of it the control is shown in.
    std::optional<wxDCClipper> clip;
    if (!s->parent.empty()) {
      wxRect pr = abs_rect(s->parent);
      if (const ui::Rect& in = n.def->shown_in; in.w > 0) pr = wxRect(pr.x + in.x, pr.y + in.y, in.w, in.h);
      pr.Offset(-origin);
      clip.emplace(dc, pr);
    }
    draw_node(dc, n, origin);
  }
}

void WindowView::update_animation() {
  bool wanted = false;
  if (frame_ && frame_->IsShown()) {
    for (const auto& n : nodes_) {
      if (!effective_visible(n.name)) continue;
      const Picture* pic = svc_.pictures->get(picture_for(n));
      if (pic && pic->animated()) {
        wanted = true;
        break;
      }
    }
  }
  if (wanted && !anim_timer_.IsRunning())
    anim_timer_.Start(120);
  else if (!wanted && anim_timer_.IsRunning())
    anim_timer_.Stop();
}

void WindowView::animate() {
  ++anim_frame_;
  if (!frame_->IsShown()) {
    update_animation();
    return;
  }
  for (auto& n : nodes_) {
    if (!effective_visible(n.name)) continue;
    const Picture* pic = svc_.pictures->get(picture_for(n));
    if (!pic || !pic->animated()) continue;
    if (n.own_layer)
      n.own_layer->Refresh(false);
    else if (n.layer)
      refresh_node(n);
  }
}

wxColour WindowView::sample_background(const wxRect& r) {
  // The colour under the middle of the left edge, from the window background and
  // the pictures drawn over it.
  const wxPoint p(r.x + 2, r.y + r.height / 2);
  wxColour c(0x1b, 0x1a, 0x1f);
  auto sample = [&](const std::string& resource, const wxRect& at) {
    const Picture* pic = svc_.pictures->get(resource);
    if (!pic || !at.Contains(p)) return;
    const wxImage& img = pic->images[0];
    const int x = (p.x - at.x) * img.GetWidth() / std::max(1, at.width);
    const int y = (p.y - at.y) * img.GetHeight() / std::max(1, at.height);
    if (img.HasAlpha() && img.GetAlpha(x, y) < 128) return;
    c = wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
  };
  sample(model_.def().background, wxRect(0, 0, model_.rect().w, model_.rect().h));
  for (const auto& n : nodes_)
    if (!n.native && effective_visible(n.name)) sample(picture_for(n), abs_rect(n.name));
  return c;
}

// ---- Input --------------------------------------------------------------------

WindowView::Node* WindowView::hit(Layer& layer, const wxPoint& window_pt) {
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    Node& n = *it;
    if (n.layer != &layer || !effective_visible(n.name)) continue;
    if (abs_rect(n.name).Contains(window_pt)) return &n;
  }
  if (!layer.host().empty()) return find(layer.host());
  return nullptr;
}

void WindowView::layer_mouse(Layer& layer, wxMouseEvent& e) {
  const wxPoint wp = e.GetPosition() + layer.origin();
  if (dragging_) {
    if (e.Dragging() || e.Moving()) {
      frame_->Move(wxGetMousePosition() - drag_offset_);
    } else if (e.LeftUp()) {
      dragging_ = false;
      if (layer.HasCapture()) layer.ReleaseMouse();
    }
    return;
  }
  Node* n = hit(layer, wp);
  if (e.Moving() || e.Dragging() || e.Leaving()) {
    Node* now = e.Leaving() ? nullptr : n;
    if (now != hover_) {
      Node* old = hover_;
      hover_ = now;
      if (old) refresh_node(*old);
      if (now) refresh_node(*now);
      if (old && old->own_layer) old->own_layer->Refresh(false);
      if (now && now->own_layer) now->own_layer->Refresh(false);
      update_animation();  // a hover picture may be animated
    }
    return;
  }
  if (e.LeftDown() || e.LeftDClick()) {
    // The second press of a double click is a press like the first.
    if (e.LeftDClick() && n && state(*n)->enabled) emit_at(EventKind::double_click, n->name, wp);
    layer.take_focus();
    if (!n) {
      if (svc_.is_drag_area && svc_.is_drag_area(model_, wp.x, wp.y)) {
        frame_->Raise();
        dragging_ = true;
        drag_offset_ = wxGetMousePosition() - frame_->GetScreenPosition();
        if (!layer.HasCapture()) layer.CaptureMouse();
      }
      return;
    }
    const ui::ControlState* s = state(*n);
    if (!s->enabled) return;
    pressed_ = n;
    hover_ = n;
    refresh_node(*n);
    if (n->own_layer) n->own_layer->Refresh(false);
    if (!layer.HasCapture()) layer.CaptureMouse();
    emit_at(EventKind::mouse_down, n->name, wp);
    return;
  }
  if (e.RightDown()) {
    if (n && state(*n)->enabled) emit_at(EventKind::right_click, n->name, wp);
    return;
  }
  if (e.LeftUp()) {
    if (layer.HasCapture()) layer.ReleaseMouse();
    Node* was = pressed_;
    pressed_ = nullptr;
    if (!was) return;
    refresh_node(*was);
    if (was->own_layer) was->own_layer->Refresh(false);
    const ui::ControlState* s = state(*was);
    if (was == n && s && s->enabled && effective_visible(was->name)) {
      if (was->kind == ControlKind::combo) {
        open_combo(*was);
        return;
      }
      emit_at(EventKind::click, was->name, wp);
    }
    return;
  }
}

void WindowView::layer_capture_lost() {
  dragging_ = false;
  if (Node* was = pressed_) {
    pressed_ = nullptr;
    refresh_node(*was);
  }
}

void WindowView::open_combo(Node& n) {
  const ui::ControlState* s = state(n);
  wxMenu menu;
  for (size_t i = 0; i < s->items.size(); ++i) {
    wxMenuItem* item = menu.AppendCheckItem(static_cast<int>(i) + 1, wx_gbk(s->items[i]));
    item->Check(static_cast<int>(i) == s->selection);
  }
  const std::string name = n.name;
  menu.Bind(wxEVT_MENU, [this, name](wxCommandEvent& e) {
    const int index = e.GetId() - 1;
    syncing_ = true;
    model_.set_selection(name, index);
    syncing_ = false;
    emit(EventKind::combo_select, name, 0, index);
  });
  const wxRect r = abs_rect(n.name);
  surface_->PopupMenu(&menu, r.GetLeft(), r.GetBottom() + 1);
}

void WindowView::layer_key(wxKeyEvent& e) {
  // Keys reach the control with the model's focus, else the window.
  std::string control;
  if (Node* n = find(model_.focus()); n && !n->native) control = n->name;
  emit_key(control, e);
}

bool WindowView::emit_key(const std::string& control, const wxKeyEvent& key) {
  const std::string focus_before = model_.focus();
  ui::Event ev;
  ev.kind = EventKind::key;
  ev.window = model_.name();
  ev.control = control;
  ev.code = key_code_of(key);
  ev.shift = key.ShiftDown();
  const auto alive = alive_;
  svc_.events->emit(ev);
  // A handler may have taken the view down: nothing of it is read then.
  return *alive && ev.code == 9 && model_.focus() != focus_before;
}

void WindowView::emit(EventKind kind, const std::string& control, int code, int index) {
  ui::Event ev;
  ev.kind = kind;
  ev.window = model_.name();
  ev.control = control;
  ev.code = code;
  ev.index = index;
  svc_.events->emit(ev);
}

void WindowView::emit_at(EventKind kind, const std::string& control, const wxPoint& window_pt) {
  const wxRect r = abs_rect(control);
  ui::Event ev;
  ev.kind = kind;
  ev.window = model_.name();
  ev.control = control;
  ev.x = window_pt.x - r.x;
  ev.y = window_pt.y - r.y;
  svc_.events->emit(ev);
}

// ---- Automation ---------------------------------------------------------------

std::string WindowView::click(const std::string& control) {
  Node* n = find(control);
  if (!n) return "no such control";
  const ui::ControlState* s = state(*n);
  if (!model_.visible()) return "window hidden";
  if (!model_.enabled()) return "window disabled";
  if (!effective_visible(control)) return "control hidden";
  if (!s->enabled) return "control disabled";
  emit(EventKind::mouse_down, control);
  emit(EventKind::click, control);
  return {};
}

std::string WindowView::click_at(const std::string& control, int x, int y, bool right) {
  Node* n = find(control);
  if (!n) return "no such control";
  if (!model_.visible()) return "window hidden";
  if (!model_.enabled()) return "window disabled";
  if (!effective_visible(control)) return "control hidden";
  if (!state(*n)->enabled) return "control disabled";
  const wxRect r = abs_rect(control);
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return "point outside the control";
  const wxPoint wp(r.x + x, r.y + y);
  if (right) {
    emit_at(EventKind::right_click, control, wp);
  } else {
    emit_at(EventKind::mouse_down, control, wp);
    emit_at(EventKind::click, control, wp);
  }
  return {};
}

std::string WindowView::key(const std::string& control, int code, bool shift) {
  if (!control.empty() && !find(control)) return "no such control";
  if (!model_.visible()) return "window hidden";
  if (!model_.enabled()) return "window disabled";
  ui::Event ev;
  ev.kind = EventKind::key;
  ev.window = model_.name();
  ev.control = control;
  ev.code = code;
  ev.shift = shift;
  svc_.events->emit(ev);
  return {};
}

std::string WindowView::set_text(const std::string& control, const std::string& text_gbk) {
  Node* n = find(control);
  if (!n || !n->edit) return "not an edit box";
  if (!model_.enabled()) return "window disabled";
  n->edit->SetValue(wx_gbk(text_gbk));  // raises the same text event as typing
  return {};
}

std::string WindowView::run_script(const std::string& control, const std::string& js_utf8) {
  Node* n = find(control);
  if (!n || !n->browser) return "not a browser";
  n->browser->RunScript(wx_utf8(js_utf8));
  return {};
}

std::string WindowView::tree_event(const std::string& event, int index) {
  for (auto& n : nodes_) {
    if (!n.tree) continue;
    const ui::ControlState* s = state(n);
    if (index < -1 || index >= static_cast<int>(s->tree.size())) return "no such item";
    if (event == "select") {
      n.tree->set_selection(index);
      syncing_ = true;
      model_.set_selection(n.name, index);
      syncing_ = false;
      emit(EventKind::tree_select, n.name, 0, index);
    } else if (event == "double_click") {
      emit(EventKind::tree_double_click, n.name, 0, index);
    } else if (event == "left_press") {
      emit(EventKind::tree_left_press, n.name, 0, index);
    } else {
      return "unknown tree event";
    }
    return {};
  }
  return "no tree";
}

std::string WindowView::close_request() {
  if (!model_.enabled()) return "window disabled";
  frame_->Close();
  return {};
}

nlohmann::json WindowView::model_json() const {
  using nlohmann::json;
  auto rect = [](const ui::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}; };
  static const char* const kKinds[] = {"picture_button", "picture_box", "label",  "transparent_label",
                                       "edit",           "combo",       "check",  "tree",
                                       "canvas",         "progress",    "browser"};
  json controls = json::array();
  for (const auto& c : model_.controls()) {
    json j{{"name", c.name},
           {"kind", kKinds[static_cast<int>(c.kind)]},
           {"parent", c.parent},
           {"rect", rect(c.rect)},
           {"text", gbk_to_utf8(c.text)},
           {"enabled", c.enabled},
           {"visible", c.visible},
           {"picture", c.picture},
           {"picture_disabled", c.picture_disabled},
           {"tag", c.tag},
           {"selection", c.selection},
           {"value", c.value},
           {"url", gbk_to_utf8(c.url)}};
    if (!c.items.empty()) {
      json items = json::array();
      for (const auto& i : c.items) items.push_back(gbk_to_utf8(i));
      j["items"] = items;
    }
    if (c.kind == ControlKind::tree) {
      json items = json::array();
      for (const auto& t : c.tree)
        items.push_back(json{{"text", gbk_to_utf8(t.text)},
                             {"parent", t.parent},
                             {"expanded", t.expanded},
                             {"text_colour", t.text_colour},
                             {"back_colour", t.back_colour}});
      j["tree"] = items;
    }
    if (!c.marks.empty()) {
      json marks = json::array();
      for (const auto& m : c.marks) marks.push_back(rect(m));
      j["marks"] = marks;
    }
    if (c.kind == ControlKind::edit) j["text_selected"] = c.text_selected;
    // Where the widget really is (light controls: where they are drawn), and
    // where on the screen, in its pixels.
    if (const auto it = index_.find(c.name); it != index_.end()) {
      const Node& n = nodes_[it->second];
      const bool shown = n.native ? n.native->IsShown() : effective_visible(c.name);
      j["on_screen"] = shown && frame_->IsShown();
      wxRect at = abs_rect(c.name);
      at.Offset(frame_->GetScreenPosition());
      at = to_screen_pixels(at);
      j["screen_rect"] = json{{"x", at.x}, {"y", at.y}, {"w", at.width}, {"h", at.height}};
    }
    controls.push_back(std::move(j));
  }
  const wxRect sr = screen_rect();
  return json{{"window", model_.name()},
              {"title", gbk_to_utf8(model_.title())},
              {"visible", model_.visible()},
              {"enabled", model_.enabled()},
              {"shown", frame_->IsShown()},
              {"rect", rect(model_.rect())},
              {"screen_rect", json{{"x", sr.x}, {"y", sr.y}, {"w", sr.width}, {"h", sr.height}}},
              {"scale", scale()},
              {"focus", model_.focus()},
              {"controls", controls}};
}

}  // namespace quorvix::gui
