/*
 * Gives monotonic time, wall time and interruptible sleeps, once from the system clocks and once
 * from a time moved by hand. The manual clock keeps its time and sleeper count under one mutex and
 * condition variable, so a test can wait until a worker is counted, then advance the time to wake
 * it.
 */
#include "base/clock.hpp"

#include <chrono>
#include <thread>

namespace quorvix {

int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleep_for(int64_t ms, std::stop_token stop) {
  if (ms <= 0) return !stop.stop_requested();
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate stays false, so a spurious wake does not end the sleep; only the timeout or the
  // stop token does.
  bool stopped = cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  (void)stopped;
  return !stop.stop_requested();
}

int64_t SystemClock::wall_seconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t FakeClock::now_ms() const {
  std::lock_guard lock(mu_);
  return now_;
}

int64_t FakeClock::wall_seconds() const {
  std::lock_guard lock(mu_);
  // The default start of 1,000,000 ms gives 1,700,001,000 seconds.
  return 1'700'000'000 + now_ / 1000;
}

bool FakeClock::sleep_for(int64_t ms, std::stop_token stop) {
  std::unique_lock lock(mu_);
  const int64_t deadline = now_ + ms;
  ++sleepers_;
  // Wakes wait_for_sleepers, which shares this condition variable with the sleepers.
  cv_.notify_all();
  cv_.wait(lock, stop, [&] { return now_ >= deadline; });
  --sleepers_;
  cv_.notify_all();
  return !stop.stop_requested();
}

void FakeClock::advance(int64_t ms) {
  {
    std::lock_guard lock(mu_);
    now_ += ms;
  }
  cv_.notify_all();
}

void FakeClock::set(int64_t ms) {
  {
    std::lock_guard lock(mu_);
    if (ms > now_) now_ = ms;
  }
  cv_.notify_all();
}

int FakeClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

bool FakeClock::wait_for_sleepers(int n, int timeout_ms) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return sleepers_ >= n; });
}

}  // namespace quorvix
