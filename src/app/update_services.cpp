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

}  // namespace quorvix

namespace quorvix {

UpdateWindow& UpdateServices::window(ui::WindowSet& windows, ui::Overlays& overlays, Dispatcher& dispatcher,
                                     Clock& clock) {
  if (!window_) window_ = std::make_unique<UpdateWindow>(windows, overlays, dispatcher, clock);
  return *window_;
}

}  // namespace quorvix
