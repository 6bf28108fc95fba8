// The view's input: presses, hover, window moves and keys on its layers, turned
// into the window's events.
#include <wx/menu.h>

#include "window_view.hpp"
#include "window_view_parts.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

using ui::ControlKind;
using ui::EventKind;
using namespace view_parts;

namespace {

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

}  // namespace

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
  bool moved_focus = false;
  // A handler may have taken the view down: nothing of it is read then.
  auto read_focus = life_.guard([&] { moved_focus = ev.code == 9 && model_.focus() != focus_before; });
  svc_.events->emit(ev);
  read_focus();
  return moved_focus;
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

}  // namespace quorvix::gui
