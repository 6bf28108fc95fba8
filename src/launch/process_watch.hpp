#pragma once
// The client process watch: the main window's timer "时钟1". While it runs it
// looks once a period for a game client this launcher started ("Client.dat",
// then "Client.exe"); when neither is left it restores the main window and stops.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/timers.hpp"
#include "platform/platform.hpp"

namespace quorvix {

// The id of the first process in the system's list whose file name is `name`
// (letters A-Z without regard to case, everything else exactly) and whose parent
// is `parent_pid`; 0 when there is none; -1 when the process list cannot be
// taken (an empty list: the caller itself is always in a readable one).
int find_child_process(Platform& platform, int parent_pid, std::string_view name);

class ProcessWatch {
 public:
  // `restore_main_window` runs on the UI thread when no client is left (the
  // watch's one notification).
  ProcessWatch(Platform& platform, TimerService& timers, int launcher_pid, std::function<void()> restore_main_window);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Gives the timer a period (ms); 0 stops it. A new period restarts the
  // timer from now. UI thread.
  void set_period(int64_t ms);
  bool running() const;

  // One tick (the timer calls it). UI thread.
  void tick();

 private:
  Platform& platform_;
  TimerService& timers_;
  int launcher_pid_;
  std::function<void()> restore_;
  TimerId timer_ = 0;
};

}  // namespace quorvix
