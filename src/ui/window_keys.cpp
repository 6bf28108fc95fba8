#include "ui/window_keys.hpp"

#include <algorithm>
#include <tuple>

namespace quorvix::ui {

namespace {

// Where a control stands in the window, and whether it and every parent are shown.
struct Placed {
  int x = 0, y = 0;
  bool shown = true;
};

Placed placed(const WindowModel& w, const ControlState& c) {
  Placed p{c.rect.x, c.rect.y, c.visible};
  const ControlState* at = &c;
  // Bounded by the number of controls: a parent chain cannot be longer.
  for (size_t steps = 0; !at->parent.empty() && steps < w.controls().size(); ++steps) {
    at = w.control(at->parent);
    if (!at) break;
    p.x += at->rect.x;
    p.y += at->rect.y;
    p.shown = p.shown && at->visible;
  }
  return p;
}

void click(EventBus& events, const std::string& window, std::string_view control) {
  Event e;
  e.kind = EventKind::click;
  e.window = window;
  e.control = std::string(control);
  events.emit(e);
}

void move_focus(WindowModel& w, bool back) {
  const std::vector<std::string> order = tab_order(w);
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), w.focus());
  size_t next = 0;
  if (at == order.end())
    next = back ? order.size() - 1 : 0;
  else if (back)
    next = (static_cast<size_t>(at - order.begin()) + order.size() - 1) % order.size();
  else
    next = (static_cast<size_t>(at - order.begin()) + 1) % order.size();
  w.set_focus(order[next]);
}

}  // namespace

std::vector<std::string> tab_order(const WindowModel& window) {
  std::vector<std::tuple<int, int, std::string>> fields;
  for (const ControlState& c : window.controls()) {
    if (c.kind != ControlKind::edit || !c.enabled) continue;
    const Placed p = placed(window, c);
    if (p.shown) fields.emplace_back(p.y, p.x, c.name);
  }
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (auto& f : fields) names.push_back(std::move(std::get<2>(f)));
  return names;
}

void bind_window_keys(WindowSet& windows, EventBus& events, std::span<const WindowKeys> table) {
  for (const WindowKeys& keys : table) {
    const std::string name(keys.window);
    auto on_key = [&windows, &events, keys, name](const Event& e) {
      WindowModel* w = windows.find(name);
      if (!w || !w->visible() || !w->enabled()) return;
      switch (e.code) {
        case kKeyEscape:
          click(events, name, keys.close);
          break;
        case kKeyEnter: {
          if (keys.confirm.empty()) break;
          if (std::find(keys.own_enter.begin(), keys.own_enter.end(), e.control) != keys.own_enter.end()) break;
          const ControlState* button = w->control(std::string(keys.confirm));
          if (button && button->enabled && placed(*w, *button).shown) click(events, name, keys.confirm);
          break;
        }
        case kKeyTab:
          move_focus(*w, e.shift);
          break;
        default:
          break;
      }
    };
    events.on(EventKind::key, name, "", on_key);
    for (const ControlDef& c : windows.get(name).def().controls) events.on(EventKind::key, name, c.name, on_key);
  }
}

}  // namespace quorvix::ui
