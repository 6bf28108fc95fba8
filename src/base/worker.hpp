#pragma once
// One background job at a time, where a newer job supersedes the older one.
//
// start() asks the running job to stop (its stop_token) and starts the new one at
// once; the superseded thread is kept, not waited for, and joined later: by the
// next start() or reap() once it has finished, or by the destructor. So the
// thread that starts jobs (usually the UI thread) never blocks on a job that is
// stuck in a connect or a read, and no thread is ever detached.
//
// A job must check its token before every hand-over of a result: a superseded
// job delivers nothing. All members may be called from any thread; calls are
// serialised by an internal lock. Never call them from inside a job of the same
// worker (the destructor would join the calling thread).
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace quorvix {

class SupersedingWorker {
 public:
  using Job = std::function<void(std::stop_token)>;

  SupersedingWorker();
  // Asks every job to stop and joins them all.
  ~SupersedingWorker();
  SupersedingWorker(const SupersedingWorker&) = delete;
  SupersedingWorker& operator=(const SupersedingWorker&) = delete;

  // Stops the current job (if any) and runs `job` on a new thread. False when
  // the thread could not be created (nothing runs then).
  bool start(Job job);
  // Runs `job` only when no job of this worker is running; true when started.
  bool start_if_idle(Job job);
  // Asks the current job to stop; it is joined later.
  void stop();
  // The current job has not finished yet.
  bool running() const;
  // Threads still alive: the current job and superseded ones not yet finished.
  size_t alive() const;
  // Joins the superseded threads that have finished; never blocks on a running one.
  void reap();
  // Moves every thread of `other` (the current one stopped) into this worker's
  // superseded set, to be joined by this worker. Lets a short-lived worker hand
  // off a job it gave up on.
  void adopt(SupersedingWorker& other);

 private:
  struct Thread;
  bool start_locked(Job job);
  void retire_locked();

  mutable std::mutex mu_;
  std::unique_ptr<Thread> current_;
  std::vector<std::unique_ptr<Thread>> retired_;
};

}  // namespace quorvix
