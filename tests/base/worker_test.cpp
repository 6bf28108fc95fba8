#include "base/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "support/eventually.hpp"

namespace quorvix {
namespace {

// A job that waits 1000 ms on the fake clock and then hands over its name,
// unless it was stopped first.
struct Jobs {
  FakeClock clock;
  std::mutex mu;
  std::vector<int> delivered;
  SupersedingWorker::Job job(int name) {
    return [this, name](std::stop_token st) {
      if (!clock.sleep_for(1000, st) || st.stop_requested()) return;
      std::lock_guard lock(mu);
      delivered.push_back(name);
    };
  }
  std::vector<int> got() {
    std::lock_guard lock(mu);
    return delivered;
  }
};

TEST(SupersedingWorker, ANewerJobStopsTheOlderOneWithoutWaitingForIt) {
  Jobs jobs;
  SupersedingWorker worker;
  ASSERT_TRUE(worker.start(jobs.job(1)));
  ASSERT_TRUE(jobs.clock.wait_for_sleepers(1));
  ASSERT_TRUE(worker.start(jobs.job(2)));
  EXPECT_TRUE(worker.running());
  // The first job wakes on its stop and ends; it is joined later, not now.
  EXPECT_TRUE(test::eventually([&] { return worker.alive() == 1; }));
  ASSERT_TRUE(jobs.clock.wait_for_sleepers(1));  // the second job waits on the clock
  jobs.clock.advance(1000);
  EXPECT_TRUE(test::eventually([&] { return !worker.running(); }));
  EXPECT_EQ(jobs.got(), std::vector<int>{2});
  worker.reap();
  EXPECT_EQ(worker.alive(), 0u);
}

TEST(SupersedingWorker, StartIfIdleStopAndDestruction) {
  Jobs jobs;
  {
    SupersedingWorker worker;
    ASSERT_TRUE(worker.start_if_idle(jobs.job(1)));
    EXPECT_FALSE(worker.start_if_idle(jobs.job(2)));  // one runs: nothing new starts
    ASSERT_TRUE(jobs.clock.wait_for_sleepers(1));
    worker.stop();
    EXPECT_TRUE(test::eventually([&] { return !worker.running() && worker.alive() == 0; }));
    EXPECT_TRUE(worker.start_if_idle(jobs.job(3)));
    ASSERT_TRUE(jobs.clock.wait_for_sleepers(1));
  }  // the destructor stops job 3 and joins it
  EXPECT_EQ(jobs.clock.sleepers(), 0);
  jobs.clock.advance(5000);
  EXPECT_TRUE(jobs.got().empty());
}

TEST(SupersedingWorker, AdoptedJobsAreStoppedAndJoinedByTheAdopter) {
  Jobs jobs;
  SupersedingWorker keeper;
  {
    SupersedingWorker short_lived;
    ASSERT_TRUE(short_lived.start(jobs.job(1)));
    ASSERT_TRUE(jobs.clock.wait_for_sleepers(1));
    keeper.adopt(short_lived);
    EXPECT_FALSE(short_lived.running());
  }  // nothing left to join here
  EXPECT_TRUE(test::eventually([&] { return keeper.alive() == 0; }));
  jobs.clock.advance(1000);
  EXPECT_TRUE(jobs.got().empty());
}

// Every cancellable worker destroys its stop callback while a newer request or the
// shutdown may be running it on another thread; the destructor must then wait for the
// callback and return. Each round makes the destroying thread wait for a callback that
// runs a different, random time, so that its wake-up lands at every point of that
// wait. A lost wake-up hangs the thread for ever, so a stall ends the whole program
// with a failure rather than holding the test run.
TEST(StopCallback, DestroyingOneThatAnotherThreadRunsReturns) {
  constexpr int kRounds = 500;
  std::atomic<int> rounds_done{0};
  std::atomic<std::stop_source*> to_stop{nullptr};
  std::atomic<bool> quit{false}, stopped{false};
  std::thread stopper([&] {
    while (!quit) {
      if (std::stop_source* source = to_stop.exchange(nullptr)) {
        source->request_stop();
        stopped = true;
      }
    }
  });
  std::thread rounds([&] {
    uint32_t seed = 1;
    for (int i = 0; i < kRounds; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t work = (seed >> 8) % 20000;
      std::stop_source source;
      std::atomic<bool> running{false};
      {
        std::optional<std::stop_callback<std::function<void()>>> callback;
        callback.emplace(source.get_token(), std::function<void()>([&] {
                           running = true;
                           for (uint32_t k = 0; k < work; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
                         }));
        stopped = false;
        to_stop = &source;
        while (!running) std::this_thread::yield();
        callback.reset();  // waits for the callback on the stopper thread
      }
      while (!stopped) std::this_thread::yield();
      rounds_done = i + 1;
    }
  });
  auto last_progress = std::chrono::steady_clock::now();
  for (int seen = 0; rounds_done < kRounds;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = std::chrono::steady_clock::now();
    if (rounds_done != seen) {
      seen = rounds_done;
      last_progress = now;
    } else if (now - last_progress > std::chrono::seconds(10)) {
      std::fprintf(stderr, "StopCallback: no progress after round %d: a destroyed callback never returned\n", seen);
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  rounds.join();
  quit = true;
  stopper.join();
  EXPECT_EQ(rounds_done, kRounds);
}

#ifndef NDEBUG
TEST(UiThreadDeathTest, AUiOnlyEntryPointOffTheUiThreadStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        mark_ui_thread();
        std::thread([] { assert_ui_thread(); }).join();
      },
      "UI-thread-only");
  // The same check passes on the UI thread.
  mark_ui_thread();
  assert_ui_thread();
  EXPECT_TRUE(on_ui_thread());
  std::thread([] { EXPECT_FALSE(on_ui_thread()); }).join();
}
#endif

}  // namespace
}  // namespace quorvix
