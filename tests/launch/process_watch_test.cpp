/*
 * Checks the lookup of a child process by name and the watch that repeats it, both fed from a
 * hand-written process list. The lookup gives a process number, 0 for no match, or -1 when there
 * is no list. The watch runs on timers driven by a fake clock, calls back once no client of its
 * launcher remains, and then stops.
 */
#include "launch/process_watch.hpp"

#include <gtest/gtest.h>

#include "launch_fakes.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

TEST(ProcessWatch, FindsOnlyChildrenOfTheLauncherByNameWithoutCase) {
  test::TempDir tmp;
  test::FakePlatform p(tmp.path());
  p.processes = {{10, 1, "init"},        {11, 99, "Client.exe"}, {12, 50, "client.EXE"},
                 {13, 50, "CLIENT.DAT"}, {14, 50, "Client.exe"}, {15, 50, "Clíent.exe"}};
  EXPECT_EQ(find_child_process(p, 50, "Client.exe"), 12);  // the first in list order
  EXPECT_EQ(find_child_process(p, 50, "Client.dat"), 13);
  EXPECT_EQ(find_child_process(p, 99, "Client.dat"), 0);  // another program's client does not count
  EXPECT_EQ(find_child_process(p, 50, "Client.ex"), 0);
  p.processes.clear();
  EXPECT_EQ(find_child_process(p, 50, "Client.exe"), -1);  // no list
}

TEST(ProcessWatch, RestoresTheWindowOnceNoClientIsLeft) {
  test::TempDir tmp;
  test::FakePlatform p(tmp.path());
  FakeClock clock;
  TimerService timers(clock);
  int restored = 0;
  ProcessWatch watch(p, timers, 50, [&] { ++restored; });
  p.processes = {{1, 0, "init"}, {7, 50, "Client.dat"}, {8, 60, "Client.exe"}};
  watch.set_period(1000);
  advance_timers(clock, timers, 3000);
  EXPECT_EQ(restored, 0);
  p.processes.clear();  // the list cannot be taken: look again a second later
  advance_timers(clock, timers, 1000);
  EXPECT_EQ(restored, 0);
  EXPECT_TRUE(watch.running());
  // Process 8 belongs to parent 60, so it does not hold the window back. After 999 ms the next
  // look is still not due; 1 ms more completes the period.
  p.processes = {{1, 0, "init"}, {8, 60, "Client.exe"}};
  advance_timers(clock, timers, 999);
  EXPECT_EQ(restored, 0);
  advance_timers(clock, timers, 1);
  EXPECT_EQ(restored, 1);
  EXPECT_FALSE(watch.running());
  advance_timers(clock, timers, 5000);
  EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace quorvix
