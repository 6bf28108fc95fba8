/*
 * Runs two UI-thread timers of the main window. The notice timer exists only while a notice was
 * started and both the window and its box are visible; a subscription to the window model
 * re-evaluates that on visibility changes, and each tick shifts the label. The navigation timer
 * polls for an address and stops itself once it gets one.
 */
#include "app/main_window_timers.hpp"

#include "ui/form.hpp"

namespace quorvix {
namespace {

constexpr const char* kNoticeBox = ui::main_controls::kNoticeBox;
constexpr const char* kNoticeLabel = ui::main_controls::kNoticeLabel;

}  // namespace

NoticeScroller::NoticeScroller(TimerService& timers, ui::WindowModel& main) : timers_(timers), main_(main) {
  listener_ = main_.subscribe([this](const ui::WindowModel&, const std::string& control, ui::Change what) {
    if (what == ui::Change::visible && (control.empty() || control == kNoticeBox)) follow_visibility();
  });
}

NoticeScroller::~NoticeScroller() {
  main_.unsubscribe(listener_);
  if (timer_) timers_.stop(timer_);
}

void NoticeScroller::follow_visibility() {
  const ui::ControlState* box = main_.control(kNoticeBox);
  const bool on_screen = started_ && main_.visible() && box && box->visible;
  // A zero timer_ means no timer, so repeated notifications neither start a second one nor stop
  // one twice.
  if (on_screen && !timer_) {
    timer_ = timers_.start(kTickMs, [this] { tick(); });
  } else if (!on_screen && timer_) {
    timers_.stop(timer_);
    timer_ = 0;
  }
}

void NoticeScroller::start(const std::string& text_gbk) {
  const ui::ControlState* box = main_.control(kNoticeBox);
  const ui::ControlState* label = main_.control(kNoticeLabel);
  if (!box || !label) return;
  ui::Rect r = label->rect;
  // The width counts GBK bytes, not characters: 10 bytes give 60 pixels, and a double-byte
  // character takes 12.
  r.w = static_cast<int>(text_gbk.size()) * kPixelsPerByte;
  r.x = box->rect.w;
  main_.set_text(kNoticeLabel, text_gbk);
  main_.set_rect(kNoticeLabel, r);
  if (timer_) timers_.stop(timer_);
  timer_ = 0;
  started_ = true;
  main_.set_visible(kNoticeBox, true);
  follow_visibility();
}

void NoticeScroller::tick() {
  const ui::ControlState* box = main_.control(kNoticeBox);
  const ui::ControlState* label = main_.control(kNoticeLabel);
  if (!box || !label) return;
  ui::Rect r = label->rect;
  r.x -= 1;
  // With a 60-pixel label in a 300-pixel box, reaching x = -60 puts it back at 310.
  if (r.x <= -r.w) r.x = box->rect.w + 10;
  main_.set_rect(kNoticeLabel, r);
}

FirstNavigation::FirstNavigation(TimerService& timers, ui::WindowModel& main) : timers_(timers), main_(main) {}

FirstNavigation::~FirstNavigation() {
  if (timer_) timers_.stop(timer_);
}

void FirstNavigation::start(std::function<std::string()> catalogue_url,
                            std::function<void(const std::string& url)> on_navigate) {
  if (timer_) timers_.stop(timer_);
  timer_ = timers_.start(kTickMs, [this, url_of = std::move(catalogue_url), on_navigate = std::move(on_navigate)] {
    const std::string url = url_of ? url_of() : std::string();
    // No address yet: the timer keeps running and asks again on the next tick.
    if (url.empty()) return;
    timers_.stop(timer_);
    timer_ = 0;
    if (on_navigate) on_navigate(url);
    main_.set_url(std::string(ui::kMainBrowser), url);
  });
}

}  // namespace quorvix
