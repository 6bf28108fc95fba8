#pragma once
// Two small timers of the main window "1w7WinFrom": the scrolling notice and the
// delayed first navigation of the catalogue page.
//
// Threads: UI thread only. Each object stops its timer when it goes, and must
// outlive neither the timer service nor the window model it was given.
#include <cstdint>
#include <functional>
#include <string>

#include "base/timers.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

// The scrolling notice ("_滚动公告"): label "标签1" in "图片框6", 6 pixels per byte
// of text, moving 1 pixel left per 20 ms tick; once it has left the box on the
// left it starts again 10 pixels right of the box. The timer runs only while the
// notice is on screen (the main window and the box shown): it stops when either is
// hidden and goes on from where it stood when both show again.
class NoticeScroller {
 public:
  static constexpr int64_t kTickMs = 20;
  static constexpr int kPixelsPerByte = 6;

  NoticeScroller(TimerService& timers, ui::WindowModel& main);
  ~NoticeScroller();
  NoticeScroller(const NoticeScroller&) = delete;
  NoticeScroller& operator=(const NoticeScroller&) = delete;

  // Shows the box with the text just right of it and (re)starts the timer.
  void start(const std::string& text_gbk);
  void tick();
  bool running() const { return timer_ != 0; }

 private:
  // Starts or stops the timer to match whether the notice is on screen.
  void follow_visibility();

  TimerService& timers_;
  ui::WindowModel& main_;
  TimerId timer_ = 0;
  bool started_ = false;
  int listener_ = 0;
};

// The delayed first navigation ("_定时跳转", every 10 ms): once `catalogue_url`
// gives an address the timer stops, `on_navigate` runs (it clears the pending
// navigation) and the browser control "浏览器1" goes to the address.
class FirstNavigation {
 public:
  static constexpr int64_t kTickMs = 10;

  FirstNavigation(TimerService& timers, ui::WindowModel& main);
  ~FirstNavigation();
  FirstNavigation(const FirstNavigation&) = delete;
  FirstNavigation& operator=(const FirstNavigation&) = delete;

  void start(std::function<std::string()> catalogue_url, std::function<void(const std::string& url)> on_navigate);

 private:
  TimerService& timers_;
  ui::WindowModel& main_;
  TimerId timer_ = 0;
};

}  // namespace quorvix
