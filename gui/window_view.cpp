#include "window_view.hpp"

#include <algorithm>
#include <optional>

#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "browser_view.hpp"
#include "tree_view.hpp"
#include "window_view_parts.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

using ui::Change;
using ui::ControlKind;
using ui::EventKind;
using namespace view_parts;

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
  life_.end();
  anim_timer_.Stop();
  model_.unsubscribe(listener_);
  // The widgets go now, while the view they report to still exists: their last
  // events (focus lost, hidden) must not reach a view that is gone.
  if (frame_) {
    frame_->Hide();
    delete frame_;
  }
}

// Returns a pointer into nodes_, as hover_ and pressed_ also are. nodes_ gets no new elements
// after build, which keeps these pointers valid for the life of the view.
WindowView::Node* WindowView::find(const std::string& name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

// Control rectangles are relative to their parent; this adds up the offsets to window coordinates.
// A control at (10, 5) in a box at (100, 40) gives (110, 45). An unknown control gives an empty
// rectangle, and the limit of 16 levels ends the walk if parents form a loop.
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

// A control counts as visible when it and its ancestors are; a parent the model does not know
// makes it hidden.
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
      frame_->CallAfter(life_.guard([this] {
        if (!model_.visible() && frame_->IsShown()) show_frame(false);
      }));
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
      edit->Bind(wxEVT_KILL_FOCUS,
                 [lost = life_.guard([this, name] { emit(EventKind::focus_lost, name); })](wxFocusEvent& e) mutable {
                   e.Skip();
                   lost();
                 });
      break;
    }
    case ControlKind::tree: {
      const std::string name = n.name;
      // The tree reports to the view only while the view exists: the toolkit may
      // deliver a last focus change while it tears the widget down.
      auto guarded = [this](auto fn) { return life_.guard(std::move(fn)); };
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
  // Without a url, or without a function that turns it into an address, the view is left as it was
  // created.
  if (!s->url.empty() && svc_.browser_address) browser_go(web, svc_.browser_address(s->url));
}

// ---- Model -> widgets ---------------------------------------------------------

void WindowView::on_window_change(Change what) {
  // The change is applied first, because update_animation looks at whether the frame is shown.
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

// Brings the overlay frame in line with the model, the main frame's position and its iconized
// state; it can be called at any time. overlay_shown is called when the overlay goes from hidden
// to shown, not when it is merely moved.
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
    // Shown without activation, so the keyboard focus is not taken from the main window.
    overlay_->ShowWithoutActivating();
    if (svc_.overlay_shown) svc_.overlay_shown();
  }
}

void WindowView::on_model(const std::string& control, Change what) {
  model_change(control, what);
  // These changes decide which pictures are visible, and so whether the animation timer is needed.
  if (what == Change::visible || what == Change::picture || what == Change::enabled) update_animation();
}

void WindowView::model_change(const std::string& control, Change what) {
  Node* n = find(control);
  if (!n) return;
  const ui::ControlState* s = state(*n);
  // The overlay's node has no widget or layer, so its changes end here and do not reach the switch
  // below. A missing picture clears the frame to black.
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
      // A hidden control must not stay hovered, or it would show its hover picture when it comes
      // back.
      if (what == Change::visible && !s->visible && hover_ == n) hover_ = nullptr;
      break;
    case Change::text:
      // Equal text is left alone, because setting it again would disturb the caret. syncing_ marks
      // the write as the model's own.
      if (n->edit && !syncing_ && gbk_of(n->edit->GetValue()) != s->text) {
        syncing_ = true;
        n->edit->ChangeValue(wx_gbk(s->text));
        syncing_ = false;
      }
      refresh_node(*n);
      break;
    case Change::tree:
      if (n->tree) {
        // set_items keeps the tree's old index if it still fits, so the model's selection is
        // applied afterwards.
        n->tree->set_items(s->tree);
        n->tree->set_selection(s->selection);
      }
      break;
    case Change::selection:
      // While the tree itself reports a choice it already shows it. The repaint below serves
      // combos, whose label follows the selection.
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

// Brings a widget or own layer to the model's rectangle, visibility and enabled flag, and calls
// the toolkit just for what differs, which makes it cheap enough to run over the whole node list
// after one change.
void WindowView::sync_native(Node& n) {
  const ui::ControlState* s = state(n);
  if (!s || !n.native) return;
  const wxRect r = abs_rect(n.name);
  if (n.native->GetRect() != r) n.native->SetSize(r);
  // Painting and hit tests convert coordinates with the layer's origin, so it has to follow the
  // panel.
  if (n.own_layer) n.own_layer->set_origin(r.GetPosition());
  const bool vis = effective_visible(n.name);
  if (vis != n.native->IsShown()) {
    n.native->Show(vis);
    // A layer that reappears is put back above the native widgets it was made to cover.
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
  // The old place is repainted along with the new one. A control moved from (10, 10) to (30, 10)
  // with size 50 x 20 gives the area (10, 10, 70, 20), which the one-pixel margin below makes (9,
  // 9, 72, 22).
  wxRect area = now.Union(n.last_rect);
  n.last_rect = now;
  // A label inside a container may draw past its own rectangle up to the
  // container's edge (the scrolling notice is sized by its text's bytes, not its
  // glyphs): the whole container is repainted, or the overhang is left smeared.
  const ui::ControlState* s = state(n);
  if (s && !s->parent.empty() && (s->kind == ui::ControlKind::label || s->kind == ui::ControlKind::transparent_label))
    area.Union(abs_rect(s->parent));
  // Rectangles are in window coordinates, while RefreshRect expects those of the panel.
  area.Offset(-n.layer->origin());
  area.Inflate(1);
  n.layer->RefreshRect(area, false);
}

}  // namespace quorvix::gui
