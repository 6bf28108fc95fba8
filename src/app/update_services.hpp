#pragma once
// The update subsystem of one launcher: the process-wide update task list that
// parsed lists (and later the catalogue and the launch pipeline) fill and the
// update window consumes, the update window itself (app/update_flow.hpp opens
// it), what the update worker leaves for the launch pipeline, and the progress
// reporting of plain transfers.
//
// Threads: attach_download_progress and window() run on the UI thread; the task
// list and the built-in patch state may be read and replaced from any thread.
#include <memory>
#include <mutex>

#include "base/worker.hpp"
#include "update/builtin_patches.hpp"
#include "update/update_settings.hpp"
#include "update/update_task.hpp"
#include "update/update_window.hpp"
#include "update/update_worker.hpp"

namespace quorvix {

class UpdateServices {
 public:
  explicit UpdateServices(UpdateSettings settings) : settings_(std::move(settings)) {}

  const UpdateSettings& settings() const { return settings_; }

  // The update tasks of the last parsed list. Any thread.
  UpdateTaskList tasks() const;
  void publish_tasks(UpdateTaskList tasks);

  // Main window set-up, after the local database is open: from here on plain
  // transfers report their progress to the update window. No transfer runs
  // before this step. UI thread.
  void attach_download_progress() { progress_attached_ = true; }
  bool download_progress_attached() const { return progress_attached_; }

  // What the last client with a whole data block left for the launch pipeline
  // (fields, package prefix and separator). Written by the update worker,
  // read by the launch pipeline after the update window has closed. Any thread.
  BuiltinPatchState builtin_patches() const;
  void store_builtin_patches(BuiltinPatchState state);

  // Where resource repair deletes a game folder, off the UI thread.
  SupersedingWorker& repair_worker() { return repair_worker_; }

  // The update window, made on first use. UI thread.
  UpdateWindow& window(ui::WindowSet& windows, ui::Overlays& overlays, Dispatcher& dispatcher, Clock& clock);
  // The player cancelled the update window (its cancel button). UI thread.
  void cancel_update() {
    if (window_) window_->cancel();
  }

 private:
  UpdateSettings settings_;
  mutable std::mutex mu_;
  UpdateTaskList tasks_;
  bool progress_attached_ = false;
  BuiltinPatchState builtin_patches_;
  std::unique_ptr<UpdateWindow> window_;
  SupersedingWorker repair_worker_;  // last: joined before the rest goes
};

}  // namespace quorvix
