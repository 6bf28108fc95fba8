/*
 * Delivers each event to the handlers registered under exactly its kind, window and control, and
 * passes browser notifications to optional single hooks.
 */
#include "ui/events.hpp"

namespace quorvix::ui {

void EventBus::on(EventKind kind, const std::string& window, const std::string& control, Handler fn) {
  handlers_.emplace(std::make_tuple(kind, window, control), std::move(fn));
}

bool EventBus::emit(const Event& e) {
  auto [first, last] = handlers_.equal_range(std::make_tuple(e.kind, e.window, e.control));
  if (first == last) return false;
  // Copy first: a handler may register further handlers.
  std::vector<Handler> fns;
  for (auto it = first; it != last; ++it) fns.push_back(it->second);
  // The list is fixed by now: a handler registered from inside one of these calls first runs at
  // the next matching emit.
  for (auto& fn : fns) fn(e);
  return true;
}

void EventBus::webcmd(const WebCmdArgs& args) const {
  if (webcmd_) webcmd_(args);
}

// With no hook set, navigation goes ahead.
bool EventBus::before_navigate(const std::string& url) const {
  return before_navigate_ ? before_navigate_(url) : true;
}

void EventBus::document_ready(const std::string& url) const {
  if (document_ready_) document_ready_(url);
}

void EventBus::load_failed(const std::string& url) const {
  if (load_failed_) load_failed_(url);
}

}  // namespace quorvix::ui
