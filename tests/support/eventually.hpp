#pragma once
// Waiting in tests for something a real peer does (a socket answer, a process,
// a worker thread), where no fake clock decides when it happens.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvix::test {

// Polls `done` every millisecond until it holds; false once `limit` has passed.
// The limit only keeps a broken build from hanging the run: it is not a claim
// about speed, so keep it generous and never assert on how long the wait took.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds the threads that wait on it until it is opened, once. Used instead of
// std::latch, which the Windows build's libstdc++ implements on an atomic wait that
// can miss its wake-up (see cmake/windows.cmake); a mutex and condition variable
// cannot.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace quorvix::test
