/*
 * One mutex guards both the task list and the stored patch result; getters copy out under it, so a
 * reader keeps a whole snapshot whatever is stored afterwards.
 */
#include "app/update_services.hpp"

namespace quorvix {

UpdateTaskList UpdateServices::tasks() const {
  std::lock_guard lock(mu_);
  return tasks_;
}

void UpdateServices::publish_tasks(UpdateTaskList tasks) {
  std::lock_guard lock(mu_);
  tasks_ = std::move(tasks);
}

BuiltinPatchState UpdateServices::builtin_patches() const {
  std::lock_guard lock(mu_);
  return builtin_patches_;
}

void UpdateServices::store_builtin_patches(BuiltinPatchState state) {
  std::lock_guard lock(mu_);
  builtin_patches_ = std::move(state);
}

}  // namespace quorvix

namespace quorvix {

UpdateWindow& UpdateServices::window(ui::WindowSet& windows, ui::Overlays& overlays, Dispatcher& dispatcher,
                                     Clock& clock) {
  // No lock is taken, so first use has to stay on the UI thread; arguments of later calls are
  // ignored.
  if (!window_) window_ = std::make_unique<UpdateWindow>(windows, overlays, dispatcher, clock);
  return *window_;
}

}  // namespace quorvix
