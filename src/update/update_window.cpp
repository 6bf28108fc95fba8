#include "update/update_window.hpp"

#include <cstdio>

#include "base/gbk.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {

namespace uc = update_controls;
using ui::Text;

namespace {
constexpr int64_t kSpeedSampleMs = 1000;
}

std::string format_speed(double bps) {
  char buf[32];
  if (bps < 1024.0)
    std::snprintf(buf, sizeof buf, "%.0f B/s", bps);
  else if (bps < 1024.0 * 1024.0)
    std::snprintf(buf, sizeof buf, "%.1f KB/s", bps / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB/s", bps / (1024.0 * 1024.0));
  return buf;
}

// 3725 seconds give "1:02:05", 125 give "02:05", and a negative value means the time is unknown.
std::string format_remaining(int64_t s) {
  if (s < 0) return "--:--";
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

std::string format_bytes(int64_t bytes) {
  char buf[32];
  const auto b = static_cast<double>(bytes);
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
  else if (bytes < int64_t{1024} * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KB", b / 1024.0);
  else if (bytes < int64_t{1024} * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MB", b / (1024.0 * 1024.0));
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", b / (1024.0 * 1024.0 * 1024.0));
  return buf;
}

UpdateWindow::UpdateWindow(ui::WindowSet& windows, ui::Overlays& overlays, Dispatcher& dispatcher, Clock& clock)
    : windows_(windows),
      overlays_(overlays),
      window_(windows.get(std::string(ui::kUpdateWindow))),
      dispatcher_(dispatcher),
      clock_(clock) {}

UpdateWindow::~UpdateWindow() {
  generation_.reset();  // posted reports find the window gone
  if (worker_.joinable()) {
    // The worker uses this object, so it must end before the members go. The join waits for the
    // job, which has to react to the stop token for the window to close promptly.
    worker_.request_stop();
    worker_.join();
  }
}

bool UpdateWindow::open(Job job, Continuation on_closed) {
  assert_ui_thread();
  if (open_) return false;
  if (worker_.joinable()) worker_.join();  // the last job has ended: it posted its close
  open_ = true;
  on_closed_ = std::move(on_closed);
  ++*generation_;
  sample_at_ = -1;
  last_task_ = 0;

  // Everything the last run left is put back to the form's first state before
  // the window is shown: it never shows the previous run's counts for a moment.
  for (const char* c :
       {uc::kFilePercent, uc::kTotalCounter, uc::kStatus, uc::kSpeed, uc::kRemaining, uc::kFileCount, uc::kRunBytes})
    window_.set_text(c, utf8_to_gbk(window_.def().find(c)->text));
  for (const char* bar : {uc::kFileBar, uc::kTotalBar}) {
    ui::Rect r = window_.control(bar)->rect;
    r.w = 0;
    window_.set_rect(bar, r);
  }
  window_.set_rect(ui::centred_over(windows_.get(std::string(ui::kMainWindow)).rect(), window_.rect()));
  window_.set_visible(true);
  overlays_.show_overlay(std::string(ui::kMainWindow));

  std::weak_ptr<int> token = generation_;
  const int gen = *generation_;
  auto post = [this, token, gen](std::function<void()> fn) {
    dispatcher_.post([token, gen, fn = std::move(fn)] {
      auto alive = token.lock();
      if (alive && *alive == gen) fn();
    });
  };
  // The job's reports, posted to this window.
  class PostedView final : public UpdateView {
   public:
    PostedView(UpdateWindow& window, decltype(post) post) : window_(window), post_(std::move(post)) {}
    void show(const UpdateProgress& p) override {
      post_([w = &window_, p] { w->show(p); });
    }
    void transfer(const TransferSample& t) override {
      post_([w = &window_, t] { w->transfer(t); });
    }

   private:
    UpdateWindow& window_;
    decltype(post) post_;
  };
  worker_ = std::jthread([this, job = std::move(job), post](std::stop_token stop) {
    PostedView view(*this, post);
    UpdateRunResult result = job(view, stop);
    post([this, result] { close(result); });
  });
  return true;
}

void UpdateWindow::show(const UpdateProgress& p) {
  if (!open_) return;
  if (p.task > 0) window_.set_text(uc::kTotalCounter, std::to_string(p.task) + "/" + std::to_string(p.of));
  if (p.task != last_task_) {
    last_task_ = p.task;
    sample_at_ = -1;
    window_.set_text(uc::kSpeed, "");
    window_.set_text(uc::kRemaining, "");
  }
  window_.set_text(uc::kStatus, p.status);
  if (p.percent > 0) window_.set_text(uc::kFilePercent, std::to_string(p.percent) + "%");
  auto width = [&](const char* bar, int w) {
    ui::Rect r = window_.control(bar)->rect;
    r.w = w;
    window_.set_rect(bar, r);
  };
  width(uc::kFileBar, p.file_px);
  width(uc::kTotalBar, p.overall_px);
  window_.set_text(uc::kFileCount, ui::text(Text::update_files_written) + std::to_string(p.files_written));
  show_run_bytes(p.run_done, p.run_total);
}

void UpdateWindow::show_run_bytes(int64_t done, int64_t total) {
  if (done <= 0 && total <= 0) return;  // no download yet: the line stays empty
  window_.set_text(uc::kRunBytes,
                   ui::text(Text::update_run_bytes) + format_bytes(done) + " / " + format_bytes(std::max(done, total)));
}

void UpdateWindow::cancel() {
  assert_ui_thread();
  if (open_ && worker_.joinable()) worker_.request_stop();
}

void UpdateWindow::transfer(const TransferSample& t) {
  if (!open_) return;
  show_run_bytes(t.run_done, t.run_total);
  const int64_t done = t.done;
  const int64_t total = t.total;
  const int64_t now = clock_.now_ms();
  if (sample_at_ < 0 || done < sample_done_) {
    sample_at_ = now;
    sample_done_ = done;
    return;
  }
  if (now - sample_at_ < kSpeedSampleMs) return;
  const double speed = static_cast<double>(done - sample_done_) * 1000.0 / static_cast<double>(now - sample_at_);
  sample_at_ = now;
  sample_done_ = done;
  window_.set_text(uc::kSpeed, ui::text(Text::update_speed) + format_speed(speed));
  int64_t left = -1;
  if (total > 0 && speed > 0)
    left = static_cast<int64_t>(static_cast<double>(total - std::min(done, total)) / speed + 0.999);
  window_.set_text(uc::kRemaining, ui::text(Text::update_remaining) + format_remaining(left));
}

void UpdateWindow::close(UpdateRunResult result) {
  if (!open_) return;
  open_ = false;
  window_.set_visible(false);
  const ui::WindowModel* message = windows_.find(std::string(ui::kMessageWindow));
  // The message window needs the overlay too, so it stays while a message is visible.
  if (!message || !message->visible()) overlays_.hide_overlay();
  // The continuation is moved out and `open_` cleared before the call, so it may open the next run
  // at once without its own continuation being overwritten.
  Continuation next = std::move(on_closed_);
  on_closed_ = nullptr;
  if (next) next(result);
}

}  // namespace quorvix
