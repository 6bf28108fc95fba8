#include "base/timers.hpp"

#include <algorithm>
#include <vector>

#include "base/dispatch.hpp"

namespace quorvix {

TimerId TimerService::start(int64_t interval_ms, std::function<void()> fn) {
  assert_ui_thread();
  if (interval_ms < 1) interval_ms = 1;
  TimerId id = next_id_++;
  timers_[id] = Entry{interval_ms, clock_.now_ms() + interval_ms, std::move(fn)};
  if (on_change_) on_change_();
  return id;
}

TimerId TimerService::start_once(int64_t delay_ms, std::function<void()> fn) {
  const TimerId id = start(delay_ms, std::move(fn));
  timers_[id].once = true;
  return id;
}

void TimerService::stop(TimerId id) {
  assert_ui_thread();
  timers_.erase(id);
}

bool TimerService::active(TimerId id) const {
  assert_ui_thread();
  return timers_.count(id) != 0;
}

int TimerService::fire_due() {
  assert_ui_thread();
  const int64_t now = clock_.now_ms();
  std::vector<std::pair<int64_t, TimerId>> due;
  for (auto& [id, e] : timers_)
    if (e.due <= now) due.emplace_back(e.due, id);
  std::sort(due.begin(), due.end());
  int fired = 0;
  for (auto& [when, id] : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier callback
    std::function<void()> fn;
    if (it->second.once) {
      fn = std::move(it->second.fn);
      timers_.erase(it);
    } else {
      it->second.due = now + it->second.interval;
      fn = it->second.fn;  // the callback may stop (erase) its own timer
    }
    fn();
    ++fired;
  }
  return fired;
}

std::optional<int64_t> TimerService::next_due() const {
  assert_ui_thread();
  std::optional<int64_t> best;
  for (auto& [id, e] : timers_)
    if (!best || e.due < *best) best = e.due;
  return best;
}

void advance_timers(FakeClock& clock, TimerService& timers, int64_t ms) {
  const int64_t target = clock.now_ms() + ms;
  while (true) {
    auto next = timers.next_due();
    if (!next || *next > target) break;
    clock.set(*next);
    timers.fire_due();
  }
  clock.set(target);
}

}  // namespace quorvix
