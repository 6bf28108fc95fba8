// The window models, the event bus and the timers belong to the UI thread: once
// the host has recorded it, a debug build stops at a change made from any other.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix::ui {
namespace {

#ifndef NDEBUG
TEST(UiThreadDeathTest, UiOnlyEntryPointsOffTheUiThreadStopADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string w(kMainWindow);
  WindowSet windows;
  WindowModel& main = windows.get(w);
  EventBus bus;
  FakeClock clock;
  TimerService timers(clock);
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"control setter", [&] { main.set_enabled("_开始游戏", false); }},
      {"window setter", [&] { main.set_visible(true); }},
      {"focus", [&] { main.set_focus("_开始游戏"); }},
      {"subscribe", [&] { main.subscribe([](const WindowModel&, const std::string&, Change) {}); }},
      {"handler", [&] { bus.on(EventKind::click, w, "_开始游戏", [](const Event&) {}); }},
      {"event",
       [&] {
         bus.emit(Event{EventKind::click, w, "_开始游戏"});
       }},
      {"timer start", [&] { timers.start(10, [] {}); }},
      {"timer fire", [&] { timers.fire_due(); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    EXPECT_DEATH(
        {
          mark_ui_thread();
          std::thread(call).join();
        },
        "UI-thread-only");
  }
  // With no UI thread recorded (tools, most tests) every thread passes.
  std::thread([&] {
    for (const auto& [name, call] : cases) call();
  }).join();
  EXPECT_TRUE(main.visible());
}
#endif

}  // namespace
}  // namespace quorvix::ui
