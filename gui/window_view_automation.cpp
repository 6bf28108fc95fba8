// The view's automation: the same paths as real input, and the model as JSON.
#include <wx/textctrl.h>
#include <wx/webview.h>

#include "tree_view.hpp"
#include "window_view.hpp"
#include "window_view_parts.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

using ui::ControlKind;
using ui::EventKind;
using namespace view_parts;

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

std::string WindowView::load_url(const std::string& control, const std::string& url_utf8) {
  Node* n = find(control);
  if (!n || !n->browser) return "not a browser";
  n->browser->LoadURL(wx_utf8(url_utf8));  // raises the navigating event a page's own navigation does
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
