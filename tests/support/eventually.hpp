#pragma once
// Waiting in tests for something a real peer does (a socket answer, a process,
// a worker thread), where no fake clock decides when it happens.
#include <chrono>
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

}  // namespace quorvix::test
