#include "base/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
