#include "ui/window_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/dispatch.hpp"
#include "base/gbk.hpp"

namespace quorvix::ui {

const ControlDef* FormDef::find(std::string_view control) const {
  for (const auto& c : controls)
    if (c.name == control) return &c;
  return nullptr;
}

const TimerDef* FormDef::find_timer(std::string_view timer) const {
  for (const auto& t : timers)
    if (t.name == timer) return &t;
  return nullptr;
}

const FormDef* find_form(std::string_view name) {
  for (const auto& f : all_forms())
    if (f.name == name) return &f;
  return nullptr;
}

WindowModel::WindowModel(const FormDef& def)
    : def_(&def),
      name_(def.name),
      title_(utf8_to_gbk(def.title)),
      rect_{0, 0, def.width, def.height},
      owner_(def.owner) {
  controls_.reserve(def.controls.size());
  for (const auto& c : def.controls) {
    ControlState s;
    s.kind = c.kind;
    s.name = c.name;
    s.parent = c.parent;
    s.rect = c.rect;
    s.text = utf8_to_gbk(c.text);
    s.enabled = c.enabled;
    s.visible = c.visible;
    s.picture = c.picture;
    s.picture_disabled = c.picture_disabled;
    s.tag = c.tag;
    s.max_length = c.max_length;
    s.password = c.password;
    s.value = c.value;
    s.url = c.url;
    s.items.reserve(c.items.size());
    for (const auto& item : c.items) s.items.push_back(utf8_to_gbk(item));
    s.selection = c.selection;
    controls_.push_back(std::move(s));
  }
}

ControlState* WindowModel::find(const std::string& name) {
  for (auto& c : controls_)
    if (c.name == name) return &c;
  return nullptr;
}

ControlState* WindowModel::find_to_change(const std::string& name) {
  assert_ui_thread();
  ControlState* c = find(name);
#ifndef NDEBUG
  if (!c) {
    std::fprintf(stderr, "WindowModel %s: no control named \"%s\"\n", name_.c_str(), name.c_str());
    std::abort();
  }
#endif
  return c;
}

const ControlState* WindowModel::control(const std::string& name) const {
  for (const auto& c : controls_)
    if (c.name == name) return &c;
  return nullptr;
}

void WindowModel::notify(const std::string& control, Change what) {
  // A listener may subscribe or unsubscribe while we call out: walk the ids that
  // exist now and skip any that disappeared on the way.
  std::vector<int> ids;
  ids.reserve(listeners_.size());
  // Ids rise with each subscribe and the map is ordered by id, which gives subscription order. A
  // listener added during this round has no id in the list and first hears the next change.
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (int id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    Listener fn = it->second;  // the listener may unsubscribe itself
    fn(*this, control, what);
  }
}

int WindowModel::subscribe(Listener fn) {
  assert_ui_thread();
  int id = next_listener_++;
  listeners_.emplace(id, std::move(fn));
  return id;
}

int WindowModel::subscribe_visibility(std::function<void(bool shown)> fn) {
  // fn gets the visibility at call time, not the value that caused the round. If an earlier
  // listener hides a window just shown, fn hears false in the nested round and false again in the
  // outer one.
  return subscribe([fn = std::move(fn)](const WindowModel& m, const std::string& control, Change what) {
    if (control.empty() && what == Change::visible) fn(m.visible());
  });
}

void WindowModel::unsubscribe(int id) {
  assert_ui_thread();
  listeners_.erase(id);
}

// Window state.

void WindowModel::set_visible(bool v) {
  assert_ui_thread();
  if (visible_ == v) return;
  visible_ = v;
  notify({}, Change::visible);
}

void WindowModel::set_window_enabled(bool on) {
  assert_ui_thread();
  if (enabled_ == on) return;
  enabled_ = on;
  notify({}, Change::enabled);
}

void WindowModel::set_rect(Rect r) {
  assert_ui_thread();
  if (rect_ == r) return;
  rect_ = r;
  notify({}, Change::rect);
}

void WindowModel::set_title(std::string gbk) {
  assert_ui_thread();
  if (title_ == gbk) return;
  title_ = std::move(gbk);
  notify({}, Change::text);
}

void WindowModel::set_focus(const std::string& control) {
  assert_ui_thread();
  if (focus_ == control) return;
  if (!control.empty() && !find_to_change(control)) return;
  focus_ = control;
  notify({}, Change::focus);
}

// Controls.

namespace {
template <typename T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}
}  // namespace

// Relies on the calling setter naming its parameter control. The value is moved into assign only
// when the control exists, and notify runs only if assign saw a difference.
#define QUORVIX_SET(field, value, change)                      \
  do {                                                         \
    ControlState* c = find_to_change(control);                 \
    if (c && assign(c->field, value)) notify(control, change); \
  } while (0)

void WindowModel::set_text(const std::string& control, std::string gbk) {
  // The flag is cleared before the text is stored, so listeners told of the new text already see
  // no selection. Setting the same text keeps the flag.
  if (ControlState* c = find(control); c && c->text != gbk) c->text_selected = false;
  QUORVIX_SET(text, std::move(gbk), Change::text);
}
void WindowModel::set_marks(const std::string& control, std::vector<Rect> marks) {
  QUORVIX_SET(marks, std::move(marks), Change::marks);
}
void WindowModel::select_text(const std::string& control) {
  ControlState* c = find_to_change(control);
  if (!c) return;
  c->text_selected = true;
  notify(control, Change::text_selection);
}
void WindowModel::set_enabled(const std::string& control, bool on) {
  QUORVIX_SET(enabled, on, Change::enabled);
}
void WindowModel::set_visible(const std::string& control, bool on) {
  QUORVIX_SET(visible, on, Change::visible);
}
void WindowModel::set_rect(const std::string& control, Rect r) {
  QUORVIX_SET(rect, r, Change::rect);
}
void WindowModel::set_picture(const std::string& control, std::string resource) {
  QUORVIX_SET(picture, std::move(resource), Change::picture);
}
void WindowModel::set_disabled_picture(const std::string& control, std::string resource) {
  QUORVIX_SET(picture_disabled, std::move(resource), Change::picture);
}
void WindowModel::set_tag(const std::string& control, int64_t tag) {
  QUORVIX_SET(tag, tag, Change::tag);
}
void WindowModel::set_items(const std::string& control, std::vector<std::string> items) {
  ControlState* c = find_to_change(control);
  if (!c) return;
  // Both fields are settled before the first notification, so no listener sees the old index
  // against a shorter list. With selection 2 and two items left, 2 >= 2 resets it to -1.
  bool changed = assign(c->items, std::move(items));
  // A selection past the new end no longer names an item.
  bool sel_changed = c->selection >= static_cast<int>(c->items.size()) && assign(c->selection, -1);
  if (changed) notify(control, Change::items);
  if (sel_changed) notify(control, Change::selection);
}
void WindowModel::set_selection(const std::string& control, int index) {
  QUORVIX_SET(selection, index, Change::selection);
}
void WindowModel::set_tree(const std::string& control, TreeList items) {
  QUORVIX_SET(tree, std::move(items), Change::tree);
}
void WindowModel::navigate(const std::string& control, std::string url) {
  ControlState* c = find_to_change(control);
  if (!c) return;
  c->url = std::move(url);
  // The counter tells a reload from an unchanged address, since url alone would look the same;
  // set_url leaves it alone.
  ++c->navigations;
  notify(control, Change::url);
}
void WindowModel::set_url(const std::string& control, std::string url) {
  QUORVIX_SET(url, std::move(url), Change::url);
}
void WindowModel::set_value(const std::string& control, int value) {
  QUORVIX_SET(value, value, Change::value);
}

void WindowModel::set_max_length(const std::string& control, int bytes) {
  // Shares Change::value with set_value, so a listener has to read both fields.
  QUORVIX_SET(max_length, bytes, Change::value);
}

#undef QUORVIX_SET

// WindowSet.

WindowSet::WindowSet() {
  for (const auto& f : all_forms()) windows_.push_back(std::make_unique<WindowModel>(f));
  // Subscribed before anyone else, so every other listener of a modal window's
  // showing already sees the window under it disabled.
  for (auto& w : windows_)
    if (w->def().modal) w->subscribe_visibility([this](bool) { update_modality(); });
}

void WindowSet::set_owner(const std::string& window, const std::string& owner) {
  get(window).owner_ = owner;
  update_modality();
}

void WindowSet::update_modality() {
  for (auto& w : windows_) {
    bool covered = false;
    for (const auto& m : windows_) covered = covered || (m->def().modal && m->visible() && m->owner() == w->name());
    w->set_window_enabled(!covered);
  }
}

WindowModel* WindowSet::find(const std::string& window) {
  for (auto& w : windows_)
    if (w->name() == window) return w.get();
  return nullptr;
}

WindowModel& WindowSet::get(const std::string& window) {
  WindowModel* w = find(window);
  if (!w) std::abort();  // a programming error: every window name is fixed
  return *w;
}

std::vector<WindowModel*> WindowSet::all() {
  std::vector<WindowModel*> out;
  out.reserve(windows_.size());
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

}  // namespace quorvix::ui
