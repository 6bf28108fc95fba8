/*
 * Runs each job on its own thread and tracks its end through a shared flag. A replaced or stopped
 * job moves from current_ to retired_, and destroying its entry joins the thread. Both members are
 * guarded by mu_, so the destructor and reap() first move entries out and join them after
 * releasing the lock.
 */
#include "base/worker.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvix {

struct SupersedingWorker::Thread {
  // Set by the thread itself as its last step; a finished thread joins at once.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;
};

SupersedingWorker::SupersedingWorker() = default;

SupersedingWorker::~SupersedingWorker() {
  std::vector<std::unique_ptr<Thread>> all;
  {
    std::lock_guard lock(mu_);
    retire_locked();
    all.swap(retired_);
  }
  for (auto& t : all) t->thread.request_stop();
  all.clear();  // joins, outside the lock
}

void SupersedingWorker::retire_locked() {
  if (!current_) return;
  current_->thread.request_stop();
  retired_.push_back(std::move(current_));
}

// Call with mu_ held and current_ already retired: assigning over a live current_ would destroy
// its jthread and join it under the lock.
bool SupersedingWorker::start_locked(Job job) {
  auto t = std::make_unique<Thread>();
  try {
    t->thread = std::jthread([job = std::move(job), done = t->finished](std::stop_token st) {
      job(std::move(st));
      // Set only after the job returns, so erasing an entry whose flag is true has at most the
      // thread's exit to wait for.
      done->store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  current_ = std::move(t);
  return true;
}

bool SupersedingWorker::start(Job job) {
  std::lock_guard lock(mu_);
  std::erase_if(retired_, [](const auto& t) { return t->finished->load(); });
  // The old job is retired first, so when the new thread cannot be created the worker is left with
  // no current job.
  retire_locked();
  return start_locked(std::move(job));
}

bool SupersedingWorker::start_if_idle(Job job) {
  std::lock_guard lock(mu_);
  std::erase_if(retired_, [](const auto& t) { return t->finished->load(); });
  if (current_ && !current_->finished->load()) return false;
  retire_locked();
  return start_locked(std::move(job));
}

void SupersedingWorker::stop() {
  std::lock_guard lock(mu_);
  retire_locked();
}

bool SupersedingWorker::running() const {
  std::lock_guard lock(mu_);
  return current_ && !current_->finished->load();
}

size_t SupersedingWorker::alive() const {
  std::lock_guard lock(mu_);
  size_t n = current_ && !current_->finished->load() ? 1 : 0;
  for (const auto& t : retired_) n += t->finished->load() ? 0 : 1;
  return n;
}

void SupersedingWorker::reap() {
  std::vector<std::unique_ptr<Thread>> done;
  {
    std::lock_guard lock(mu_);
    auto split =
        std::stable_partition(retired_.begin(), retired_.end(), [](const auto& t) { return !t->finished->load(); });
    for (auto it = split; it != retired_.end(); ++it) done.push_back(std::move(*it));
    retired_.erase(split, retired_.end());
  }
  done.clear();  // finished threads join at once, outside the lock
}

void SupersedingWorker::adopt(SupersedingWorker& other) {
  if (&other == this) return;
  std::vector<std::unique_ptr<Thread>> moved;
  {
    // The two locks are taken one after the other, never together, so two workers adopting from
    // each other cannot deadlock.
    std::lock_guard lock(other.mu_);
    other.retire_locked();
    moved.swap(other.retired_);
  }
  std::lock_guard lock(mu_);
  std::erase_if(retired_, [](const auto& t) { return t->finished->load(); });
  for (auto& t : moved) retired_.push_back(std::move(t));
}

}  // namespace quorvix
