/*
 * Polls the process list for clients whose parent is the launcher: set_period arms the timer, and
 * a tick that finds neither program name stops it and runs the restore callback.
 */
#include "launch/process_watch.hpp"

#include "base/text.hpp"

namespace quorvix {

int find_child_process(Platform& platform, int parent_pid, std::string_view name) {
  const auto processes = platform.list_processes();
  if (processes.empty()) return -1;
  for (const auto& p : processes) {
    if (!iequals_ascii(p.exe_name, name)) continue;
    if (p.parent_pid == parent_pid) return p.pid;
  }
  return 0;
}

ProcessWatch::ProcessWatch(Platform& platform, TimerService& timers, int launcher_pid,
                           std::function<void()> restore_main_window)
    : platform_(platform), timers_(timers), launcher_pid_(launcher_pid), restore_(std::move(restore_main_window)) {}

ProcessWatch::~ProcessWatch() {
  timers_.stop(timer_);
}

void ProcessWatch::set_period(int64_t ms) {
  // The old timer is stopped first, so a repeated call replaces it and never leaves two running.
  timers_.stop(timer_);
  timer_ = 0;
  if (ms > 0) timer_ = timers_.start(ms, [this] { tick(); });
}

bool ProcessWatch::running() const {
  return timer_ != 0 && timers_.active(timer_);
}

void ProcessWatch::tick() {
  int found = find_child_process(platform_, launcher_pid_, "Client.dat");
  if (found == 0) found = find_child_process(platform_, launcher_pid_, "Client.exe");
  if (found != 0) return;  // a client runs, or the list could not be taken: look again next tick
  // Stopped before the callback, so a period set inside restore_ stays in force.
  set_period(0);
  if (restore_) restore_();
}

}  // namespace quorvix
