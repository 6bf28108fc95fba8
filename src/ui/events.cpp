#include "ui/events.hpp"

#include "base/dispatch.hpp"

namespace quorvix::ui {

void EventBus::on(EventKind kind, const std::string& window, const std::string& control, Handler fn) {
  assert_ui_thread();
  handlers_.emplace(std::make_tuple(kind, window, control), std::move(fn));
}

bool EventBus::emit(const Event& e) {
  assert_ui_thread();
  auto [first, last] = handlers_.equal_range(std::make_tuple(e.kind, e.window, e.control));
  if (first == last) return false;
  // Copy first: a handler may register further handlers.
  std::vector<Handler> fns;
  for (auto it = first; it != last; ++it) fns.push_back(it->second);
  for (auto& fn : fns) fn(e);
  return true;
}

void EventBus::webcmd(const WebCmdArgs& args) const {
  assert_ui_thread();
  if (webcmd_) webcmd_(args);
}

bool EventBus::before_navigate(const std::string& url) const {
  assert_ui_thread();
  return before_navigate_ ? before_navigate_(url) : true;
}

void EventBus::document_ready(const std::string& url) const {
  assert_ui_thread();
  if (document_ready_) document_ready_(url);
}

void EventBus::load_failed(const std::string& url) const {
  assert_ui_thread();
  if (load_failed_) load_failed_(url);
}

}  // namespace quorvix::ui
