#pragma once
// The update window "from_update": modal, over the blurred main window. It runs
// an update job (normally run_update_tasks) on a worker thread of its own and
// shows what the job reports; when the job ends it closes and runs the opener's
// continuation on the UI thread.
//
// Model:
//  - open: the counters, the status line and the transfer texts go back to the
//    form's first texts ("0%", "0/0", "正在更新：", empty) and both bars to 0
//    wide, all before the window becomes visible; then the overlay goes over
//    the main window and the worker starts;
//  - every UpdateProgress sets "_整体进度" to "i/N" (once a task has begun),
//    "_更新文本", "_进度文本" ("p%"), the widths of "进度图片" and "进度图片1", and
//    "_文件计数" (files written so far);
//  - transfer measurements set "_传输速度" and "_剩余时间": the speed over the
//    last second or more of the clock and the time the rest of the announced
//    length takes at that speed ("--:--" while unknown); both are cleared when a
//    new task begins;
//  - "_下载总量" shows the run's bytes, arrived and expected ("3.4 MB / 10.0 MB"),
//    from every report once a download has begun;
//  - "_取消更新" stops the job: the worker's stop is requested, the job ends at
//    its next check (a transfer at once, its file discarded) and the window
//    closes as usual, with the result `stopped`;
//  - close: the window is hidden, the overlay removed unless the message window
//    is visible, then the continuation runs.
//
// Threads: every member runs on the UI thread; the job runs on the worker and its
// reports reach the model through the dispatcher.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "ui/form.hpp"
#include "ui/overlay.hpp"
#include "ui/window_model.hpp"
#include "update/update_worker.hpp"

namespace quorvix {

// The update window's controls, as the form data names them.
namespace update_controls = ui::update_controls;

// "12.5 KB/s" style text of a speed in bytes per second (GBK-safe ASCII).
std::string format_speed(double bytes_per_second);
// "mm:ss", or "h:mm:ss" from an hour on; "--:--" for a negative value.
std::string format_remaining(int64_t seconds);
// "512 B", "12.5 KB", "3.4 MB", "1.2 GB" (GBK-safe ASCII).
std::string format_bytes(int64_t bytes);

class UpdateWindow {
 public:
  // The job handed to the window's worker: runs there with a view whose reports
  // reach this window on the UI thread; it brings its own host.
  using Job = std::function<UpdateRunResult(UpdateView& view, std::stop_token stop)>;
  // The opener's completion, run on the UI thread once the window has closed.
  using Continuation = std::function<void(UpdateRunResult)>;

  UpdateWindow(ui::WindowSet& windows, ui::Overlays& overlays, Dispatcher& dispatcher, Clock& clock);
  // Stops a running job and waits for it.
  ~UpdateWindow();
  UpdateWindow(const UpdateWindow&) = delete;
  UpdateWindow& operator=(const UpdateWindow&) = delete;

  // Opens the window and starts `job`; false (nothing happens) while it is open.
  bool open(Job job, Continuation on_closed);
  bool is_open() const { return open_; }

  // The reports of the job (UI thread).
  void show(const UpdateProgress& p);
  void transfer(const TransferSample& t);

  // The player's cancel: the job is asked to stop; the window closes when it has.
  void cancel();

 private:
  void close(UpdateRunResult result);
  void show_run_bytes(int64_t done, int64_t total);

  ui::WindowSet& windows_;
  ui::Overlays& overlays_;
  ui::WindowModel& window_;
  Dispatcher& dispatcher_;
  Clock& clock_;
  bool open_ = false;
  Continuation on_closed_;
  // Reports posted by a job of an earlier opening are dropped.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  int64_t sample_at_ = -1;
  int64_t sample_done_ = 0;
  int last_task_ = 0;
  std::jthread worker_;
};

}  // namespace quorvix
