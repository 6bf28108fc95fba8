#pragma once
// Hand-over to the UI thread. Code on other threads never touches a window model;
// it posts a closure here. The real program's dispatcher is the GUI event loop;
// tests use ManualDispatcher and run the queue themselves.
#include <cassert>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/life_token.hpp"

namespace quorvix {

// The UI thread, for the debug checks of UI-thread-only entry points. The host
// records it once, on the UI thread, before any behaviour code runs; until then
// (and in tools without a UI thread) every thread passes.
void mark_ui_thread();
// True on the recorded UI thread, or when none is recorded.
bool on_ui_thread();
// Debug builds: stops the program when an entry point documented as UI-thread
// only is called from another thread. Release builds: nothing.
inline void assert_ui_thread() {
  assert(on_ui_thread() && "a UI-thread-only entry point was called from another thread");
}

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Any thread. The closure runs later on the UI thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
  // Any thread. As post, but the closure is dropped unrun when the owner of
  // `life` has gone by the time it would run.
  void post_guarded(const LifeToken& life, std::function<void()> fn) { post(life.guard(std::move(fn))); }
};

// A queue the owner drains explicitly (tests, and headless runs of the core).
class ManualDispatcher final : public Dispatcher {
 public:
  void post(std::function<void()> fn) override;
  // Runs queued closures, including those they post, until the queue is empty.
  // Returns how many ran. Call from the thread that plays the UI thread.
  size_t run_pending();
  // Waits up to timeout_ms for at least one closure to be queued; true if any is.
  bool wait_for_work(int timeout_ms);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace quorvix
