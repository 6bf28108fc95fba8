#pragma once
// Hand-over to the UI thread. Code on other threads never touches a window model;
// it posts a closure here. The real program's dispatcher is the GUI event loop;
// tests use ManualDispatcher and run the queue themselves.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvix {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Any thread. The closure runs later on the UI thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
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
