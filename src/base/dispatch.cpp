/*
 * Keeps the id of the UI thread and a mutex-guarded queue of closures. Any thread posts and wakes
 * the waiters; the owner waits for work, then drains the queue in posting order.
 */
#include "base/dispatch.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace quorvix {
namespace {

std::atomic<std::thread::id> g_ui_thread{};

}  // namespace

void mark_ui_thread() {
  g_ui_thread.store(std::this_thread::get_id());
}

bool on_ui_thread() {
  const std::thread::id ui = g_ui_thread.load();
  // A default id names no thread, so it stands for "not recorded".
  return ui == std::thread::id() || ui == std::this_thread::get_id();
}

void ManualDispatcher::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

size_t ManualDispatcher::run_pending() {
  size_t ran = 0;
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so the closure may itself call post without deadlock.
    fn();
    ++ran;
  }
  return ran;
}

bool ManualDispatcher::wait_for_work(int timeout_ms) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !queue_.empty(); });
}

size_t ManualDispatcher::size() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace quorvix
