#pragma once
// The update subsystem of one launcher: the process-wide update task list that
// parsed lists (and later the catalogue and the launch pipeline) fill and the
// update window consumes, the update window itself (app/update_flow.hpp opens
// it), the hooks other subsystems plug into the update run, and the progress
// reporting of plain transfers.
//
// Threads: attach_download_progress, window() and the hook setters run on the UI
// thread (hooks are set at set-up, before any window opens; the update worker
// reads them); the task list may be read and replaced from any thread.
#include <functional>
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
  using LauncherCheckHook = std::function<LauncherCheck(const Bytes& copy, const UpdateTask& task)>;
  using PatchesHook = std::function<void(const Bytes& client, const UpdateHooks::StatusSetter& set_status)>;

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

  // Decides whether a downloaded launcher copy may be installed (default: the
  // signature check when update_public_key is set, else every copy). Runs on the
  // update worker.
  void set_launcher_check(LauncherCheckHook hook) { launcher_check_ = std::move(hook); }
  const LauncherCheckHook& launcher_check() const { return launcher_check_; }
  // Replaces how the built-in patches of a mode-0 client are applied (default:
  // apply_builtin_patches into the game folder, the result stored above). Update
  // worker.
  void set_builtin_patches(PatchesHook hook) { patches_hook_ = std::move(hook); }
  const PatchesHook& builtin_patches_hook() const { return patches_hook_; }

 private:
  UpdateSettings settings_;
  mutable std::mutex mu_;
  UpdateTaskList tasks_;
  bool progress_attached_ = false;
  BuiltinPatchState builtin_patches_;
  LauncherCheckHook launcher_check_;
  PatchesHook patches_hook_;
  std::unique_ptr<UpdateWindow> window_;
  SupersedingWorker repair_worker_;  // last: joined before the rest goes
};

}  // namespace quorvix
