#pragma once
// What the game selection and the launch pipeline use of other subsystems, as
// narrow seams: the update flow (task list, manifest, update window) and the
// game-interface library. The composition root wires the real ones; tests use
// fakes. Every member is called on the UI thread.
#include <cstdint>
#include <functional>
#include <string>

#include "update/update_task.hpp"

namespace quorvix {

// The result of fetching the update manifest.
struct ManifestOutcome {
  std::string error_code;    // "" when a valid manifest was obtained, else "0009" or "0010"
  std::string load_dll_md5;  // the manifest's "load_dll_md5" (mode 0 compares Load.dll with it)
};

class LaunchUpdateFlow {
 public:
  virtual ~LaunchUpdateFlow() = default;
  // The process-wide update task list.
  virtual void clear_tasks() = 0;
  virtual void add_task(UpdateTask task) = 0;
  // The component tasks a launch of `mode` needs (mode 0: Load.dll).
  virtual void add_component_tasks(int mode) = 0;
  // Fetches the manifest off the UI thread; `done` runs on the UI thread.
  virtual void fetch_manifest(std::function<void(ManifestOutcome)> done) = 0;
  // Opens the update window over the main window, the others disabled, on the
  // current task list; `on_closed` runs on the UI thread once it has closed
  // after its run, `on_cancelled` (may be empty) instead when the player
  // cancelled it: what the window was opened for does not go on.
  virtual void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) = 0;
};

// The game-interface library. Callbacks may arrive on any thread.
class GameInterface {
 public:
  virtual ~GameInterface() = default;
  // A handle; 0 means failure.
  virtual int64_t init_game(const std::string& client_key, const std::string& game_dir, const std::string& client_exe,
                            const std::string& client_dat, uint32_t window, unsigned long launcher_pid) = 0;
  // Returns at once; `on_done` runs once when the client is unpacked,
  // `on_progress` with the percentage 0..100 before that.
  virtual void unpack_game(int64_t handle, std::function<void()> on_done, std::function<void(int)> on_progress) = 0;
  // 0 or more: started (`on_started` runs once the client is up); -1..-4 the
  // library's refusals; other negatives unexplained failures.
  virtual int start_game(int64_t handle, const std::string& record, std::function<void()> on_started,
                         int timeout_ms) = 0;
};

}  // namespace quorvix
