#pragma once
// Repeating timers run on the UI thread, on the time of a Clock. The host calls
// fire_due() whenever time may have passed: the GUI from its own timer, tests after
// advancing a FakeClock (see advance_timers). Every member but clock() is
// UI-thread only; debug builds assert it (assert_ui_thread).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "base/clock.hpp"

namespace quorvix {

using TimerId = uint64_t;

class TimerService {
 public:
  explicit TimerService(Clock& clock) : clock_(clock) {}

  // UI thread. Starts a repeating timer; the first tick is interval_ms from now.
  TimerId start(int64_t interval_ms, std::function<void()> fn);
  // UI thread. A timer that fires once, delay_ms from now, and is then gone
  // (active() turns false before fn runs); stop() before it fires cancels it.
  TimerId start_once(int64_t delay_ms, std::function<void()> fn);
  // UI thread. Stopping an unknown or stopped id is harmless; a callback may stop
  // its own timer or any other.
  void stop(TimerId id);
  bool active(TimerId id) const;

  // UI thread. Runs every timer whose due time has come, once each, in due order;
  // a timer that fell behind ticks once and is rescheduled from now.
  int fire_due();
  std::optional<int64_t> next_due() const;

  // Called whenever a timer is started, so a host can re-arm its wake-up.
  void set_on_change(std::function<void()> fn) { on_change_ = std::move(fn); }

  Clock& clock() const { return clock_; }

 private:
  struct Entry {
    int64_t interval;
    int64_t due;
    std::function<void()> fn;
    bool once = false;
  };
  Clock& clock_;
  std::map<TimerId, Entry> timers_;
  TimerId next_id_ = 1;
  std::function<void()> on_change_;
};

// Test helper: advances a FakeClock to now + ms, stopping at every due time on the
// way to fire the timers (so a 200 ms timer ticks 5 times over 1000 ms).
void advance_timers(FakeClock& clock, TimerService& timers, int64_t ms);

}  // namespace quorvix
