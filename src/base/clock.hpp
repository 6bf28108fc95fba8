#pragma once
// Time for behaviour code: monotonic milliseconds and sleeps that a stop request
// interrupts. Tests use FakeClock and advance it; nothing sleeps for real.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace quorvix {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() const = 0;
  // Sleeps ms milliseconds. Returns false when `stop` was requested first.
  virtual bool sleep_for(int64_t ms, std::stop_token stop) = 0;
  // Wall-clock seconds since the epoch (file times, random seeds).
  virtual int64_t wall_seconds() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  bool sleep_for(int64_t ms, std::stop_token stop) override;
  int64_t wall_seconds() const override;
};

// Time stands still until advance() or set(). Sleepers wake when the fake time
// reaches their deadline or their stop is requested.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1'000'000) : now_(start_ms) {}
  int64_t now_ms() const override;
  bool sleep_for(int64_t ms, std::stop_token stop) override;
  int64_t wall_seconds() const override;
  void advance(int64_t ms);
  void set(int64_t ms);
  // Number of threads blocked in sleep_for right now (lets tests wait for a
  // worker to reach its pause before advancing).
  int sleepers() const;
  // Blocks (for real, bounded by timeout_ms) until at least n threads sleep.
  bool wait_for_sleepers(int n, int timeout_ms = 5000) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  int64_t now_;
  int sleepers_ = 0;
};

}  // namespace quorvix
