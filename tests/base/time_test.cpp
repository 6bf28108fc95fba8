#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"

namespace quorvix {
namespace {

TEST(Timers, A200msTimerTicksFiveTimesPerSecond) {
  FakeClock clock;
  TimerService timers(clock);
  std::vector<int64_t> ticks;
  const int64_t t0 = clock.now_ms();
  timers.start(200, [&] { ticks.push_back(clock.now_ms() - t0); });
  advance_timers(clock, timers, 1000);
  EXPECT_EQ(ticks, (std::vector<int64_t>{200, 400, 600, 800, 1000}));
  EXPECT_EQ(clock.now_ms(), t0 + 1000);
  // The next tick is due at 1200 and this ends at 1199, one millisecond short.
  advance_timers(clock, timers, 199);
  EXPECT_EQ(ticks.size(), 5u);
}

TEST(Timers, CallbacksMayStopTimers) {
  FakeClock clock;
  TimerService timers(clock);
  int self = 0, other = 0, survivor = 0;
  TimerId other_id = 0;
  TimerId self_id = 0;
  // The callback captures self_id by reference because the id is assigned only after start
  // returns.
  self_id = timers.start(100, [&] {
    if (++self == 3) timers.stop(self_id);
  });
  // Due together with "other" but started first, so it runs first and stops it.
  timers.start(250, [&] { timers.stop(other_id); });
  other_id = timers.start(250, [&] { ++other; });
  timers.start(1000, [&] { ++survivor; });
  advance_timers(clock, timers, 2000);
  EXPECT_EQ(self, 3);
  EXPECT_FALSE(timers.active(self_id));
  EXPECT_EQ(other, 0);
  EXPECT_FALSE(timers.active(other_id));
  EXPECT_EQ(survivor, 2);
  timers.stop(12345);  // unknown ids are harmless
}

TEST(Timers, ALateTimerTicksOnceAndIsRescheduledFromNow) {
  FakeClock clock;
  TimerService timers(clock);
  int ticks = 0;
  timers.start(100, [&] { ++ticks; });
  // Ten periods have passed, but the timer fires once and is next due at 1150, not at 1100.
  clock.advance(1050);
  EXPECT_EQ(timers.fire_due(), 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timers.next_due(), clock.now_ms() + 100);
}

TEST(Timers, AOneShotFiresOnceAndMayStartTheNext) {
  FakeClock clock;
  TimerService timers(clock);
  std::vector<int64_t> fired;
  const int64_t t0 = clock.now_ms();
  TimerId first = 0;
  first = timers.start_once(300, [&] {
    EXPECT_FALSE(timers.active(first));  // gone before its callback runs
    fired.push_back(clock.now_ms() - t0);
    timers.start_once(50, [&] { fired.push_back(clock.now_ms() - t0); });
  });
  const TimerId cancelled = timers.start_once(100, [&] { fired.push_back(-1); });
  timers.stop(cancelled);
  advance_timers(clock, timers, 2000);
  EXPECT_EQ(fired, (std::vector<int64_t>{300, 350}));
  EXPECT_FALSE(timers.next_due().has_value());
}

TEST(LifeToken, GuardedClosuresDoNothingOnceTheOwnerHasGone) {
  ManualDispatcher ui;
  std::vector<int> ran;
  {
    LifeToken life;
    ui.post_guarded(life, [&] { ran.push_back(1); });
    ui.run_pending();
    ui.post_guarded(life, [&] { ran.push_back(2); });  // still queued when the owner goes
  }
  ui.run_pending();
  LifeToken ended;
  auto reply = ended.guard([&](int v) { ran.push_back(v); });
  reply(3);
  ended.end();
  reply(4);
  EXPECT_FALSE(ended.alive());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(FakeClock, SleepEndsAtTheDeadlineOrOnStop) {
  FakeClock clock;
  std::atomic<int> result{-1};
  std::jthread sleeper([&](std::stop_token st) { result = clock.sleep_for(500, st) ? 1 : 0; });
  // The sleeper must be registered before the clock moves. Otherwise it could compute its deadline
  // from the advanced time and the join below would never return.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(499);
  EXPECT_EQ(clock.sleepers(), 1);
  clock.advance(1);
  sleeper.join();
  EXPECT_EQ(result, 1);

  std::jthread stopped([&](std::stop_token st) { result = clock.sleep_for(60'000, st) ? 1 : 0; });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  stopped.request_stop();
  stopped.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST(SystemClock, StopInterruptsALongSleep) {
  SystemClock clock;
  std::stop_source stop;
  std::atomic<int> result{-1};
  std::thread t([&] { result = clock.sleep_for(600'000, stop.get_token()) ? 1 : 0; });
  // The request may come before or during the sleep; both must give false.
  stop.request_stop();
  t.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(clock.sleep_for(0, std::stop_token{}));
}

TEST(ManualDispatcher, RunsInOrderIncludingNestedPosts) {
  ManualDispatcher d;
  std::vector<int> order;
  d.post([&] {
    order.push_back(1);
    d.post([&] { order.push_back(3); });
  });
  d.post([&] { order.push_back(2); });
  EXPECT_EQ(d.size(), 2u);
  // The nested task joins the queue behind the second one and still runs in this call, so the
  // count is 3 although 2 were queued.
  EXPECT_EQ(d.run_pending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(d.wait_for_work(0));
}

TEST(ManualDispatcher, PostsFromOtherThreadsArrive) {
  ManualDispatcher d;
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) d.post([&] { ++sum; });
    });
  // Draining starts while the threads may still be posting. A wait that times out ends the loop,
  // and the last run_pending after the joins collects the rest.
  size_t ran = 0;
  while (ran < 1000 && d.wait_for_work(5000)) ran += d.run_pending();
  for (auto& t : threads) t.join();
  ran += d.run_pending();
  EXPECT_EQ(ran, 1000u);
  EXPECT_EQ(sum, 1000);
}

}  // namespace
}  // namespace quorvix
