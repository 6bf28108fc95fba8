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
