/*
 * Drives the main window's timers with a fake clock, so no test waits in real time. The fixture
 * builds one TimerService on that clock and one set of window models. The tests attach a scroller
 * or a navigation to both, move time with advance_timers, then read the controls or
 * timers.next_due().
 */
#include "app/main_window_timers.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/timers.hpp"

namespace quorvix {
namespace {

constexpr const char* kMain = "1w7WinFrom";

// Declaration order matters: timers is built on clock and main refers into windows, so each must
// follow what it uses.
struct Timers : ::testing::Test {
  FakeClock clock;
  TimerService timers{clock};
  ui::WindowSet windows;
  ui::WindowModel& main = windows.get(kMain);
};

TEST_F(Timers, NoticeScrollsAndRestartsRightOfTheBox) {
  main.set_visible(true);
  NoticeScroller notice(timers, main);
  notice.start(std::string(50, 'n'));  // 300 pixels wide
  EXPECT_TRUE(main.control("图片框6")->visible);
  EXPECT_EQ(main.control("标签1")->rect.w, 300);
  EXPECT_EQ(main.control("标签1")->rect.x, 584);
  // The text moves one pixel a tick: 584 - 883 = -299. The next tick would reach -300, the full
  // width, so the text restarts at 594.
  advance_timers(clock, timers, 883 * NoticeScroller::kTickMs);
  EXPECT_EQ(main.control("标签1")->rect.x, -299);
  advance_timers(clock, timers, NoticeScroller::kTickMs);
  EXPECT_EQ(main.control("标签1")->rect.x, 594);
}

TEST_F(Timers, NoticeTicksOnlyWhileOnScreen) {
  NoticeScroller notice(timers, main);
  notice.start(std::string(50, 'n'));
  EXPECT_FALSE(notice.running());  // the main window is not shown yet
  main.set_visible(true);
  advance_timers(clock, timers, 10 * NoticeScroller::kTickMs);
  EXPECT_EQ(main.control("标签1")->rect.x, 574);
  main.set_visible(false);
  EXPECT_FALSE(timers.next_due());
  // These ticks pass while the window is hidden and must not count: x goes from 574 to 573 on the
  // single tick at the end.
  advance_timers(clock, timers, 10 * NoticeScroller::kTickMs);
  main.set_visible(true);
  main.set_visible("图片框6", false);
  EXPECT_FALSE(notice.running());
  main.set_visible("图片框6", true);
  advance_timers(clock, timers, NoticeScroller::kTickMs);
  EXPECT_EQ(main.control("标签1")->rect.x, 573);  // on from where it stood
}

TEST_F(Timers, FirstNavigationWaitsForTheAddress) {
  std::string url;
  int navigations = 0;
  FirstNavigation navigation(timers, main);
  navigation.start([&] { return url; }, [&](const std::string&) { ++navigations; });
  advance_timers(clock, timers, 50);
  EXPECT_EQ(navigations, 0);
  url = "http://127.0.0.1/games.html";
  advance_timers(clock, timers, 50);
  EXPECT_EQ(navigations, 1);
  EXPECT_EQ(main.control("浏览器1")->url, url);
  EXPECT_FALSE(timers.next_due());  // stopped once it went
}

TEST_F(Timers, ATimerEndsWithItsOwner) {
  {
    NoticeScroller notice(timers, main);
    notice.start("text");
  }
  EXPECT_FALSE(timers.next_due());
}

}  // namespace
}  // namespace quorvix
