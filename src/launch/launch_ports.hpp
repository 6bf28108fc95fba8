#pragma once
// What the game selection and the launch pipeline use of other subsystems, as
// narrow seams: the update flow (task list, manifest, update window), the
// game-interface library, the launcher's windows and the login link. The
// composition root implements each; tests use recording fakes. Every member is
// called on the UI thread unless it says otherwise.
#include <cstdint>
#include <functional>
#include <string>

#include "update/update_task.hpp"

namespace quorvix {

// Why a launch attempt failed. It stays an enum until the report shows it as
// the player's four-digit code (launch_code_text).
enum class LaunchCode {
  none,                       // no attempt has failed yet
  bad_game_id,                // the current game's id is not a positive number
  mode0_client_missing,       // "Client.exe" is not in the game folder after the update
  mode0_load_dll_missing,     // "Modules/Load.dll" is not there after the update
  mode1_hook_dll_missing,     // "Modules/lumquorvix.dll"
  mode1_client_missing,       // "Client.exe" in the game folder
  mode2_interface_missing,    // "Modules/BoxInterface.dll"
  mode2_client_data_missing,  // "Modules/newGomClient.dat"
  no_manifest,                // no answer of the update service held a manifest
  manifest_incomplete,        // the manifest names no mode-0 component
};

// The result of fetching the update manifest.
struct ManifestOutcome {
  LaunchCode failure = LaunchCode::none;  // none, no_manifest or manifest_incomplete
  std::string load_dll_md5;               // the manifest's "load_dll_md5" (mode 0 compares Load.dll with it)
};

class LaunchUpdateFlow {
 public:
  virtual ~LaunchUpdateFlow() = default;
  // The process-wide update task list.
  virtual void clear_tasks() = 0;
  virtual void add_task(UpdateTask task) = 0;
  // The component tasks a launch of `mode` needs (mode 0: Load.dll).
  virtual void add_component_tasks(int mode) = 0;
  // Fetches the manifest off the UI thread; `done` (a completion) runs later on
  // the UI thread.
  virtual void fetch_manifest(std::function<void(ManifestOutcome)> done) = 0;
  // Opens the update window over the main window, the others disabled, on the
  // current task list; `on_closed` runs on the UI thread once it has closed
  // after its run, `on_cancelled` (may be empty) instead when the player
  // cancelled it: what the window was opened for does not go on. Both are
  // completions of the window's run.
  virtual void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) = 0;
};

// The game-interface library. Callbacks may arrive on any thread.
class GameInterface {
 public:
  virtual ~GameInterface() = default;
  // A handle; 0 means failure (also when the library or one of its calls is missing).
  virtual int64_t init_game(const std::string& client_key, const std::string& game_dir, const std::string& client_exe,
                            const std::string& client_dat, uint32_t window, unsigned long launcher_pid) = 0;
  // Returns at once; `on_done` runs once when the client is unpacked,
  // `on_progress` with the percentage 0..100 before that (completions of the
  // library's own work).
  virtual void unpack_game(int64_t handle, std::function<void()> on_done, std::function<void(int)> on_progress) = 0;
  // 0 or more: started (`on_started`, a completion, runs once the client is
  // up); -1..-4 the library's refusals; other negatives unexplained failures.
  virtual int start_game(int64_t handle, const std::string& record, std::function<void()> on_started,
                         int timeout_ms) = 0;
};

// The launcher's windows as a selection or a launch changes them.
class LaunchView {
 public:
  virtual ~LaunchView() = default;
  // The status indicator, states 1..8.
  virtual void show_status(int state) = 0;
  virtual void minimise_main_window() = 0;
  // The system message box (information icon).
  virtual void message_box(const std::string& text) = 0;
  // The launcher's own message window.
  virtual void show_message(const std::string& text) = 0;
  // Ends the launcher at once.
  virtual void end_process() = 0;
  // The main window's native id (0 before it has one).
  virtual uint32_t window_handle() = 0;
};

// The login-server link of the chosen server.
class LoginControl {
 public:
  virtual ~LoginControl() = default;
  // The connection is released.
  virtual void disconnect_login_server() = 0;
  // The login buttons follow the link's state.
  virtual void set_login_state(bool connected, bool report_failure) = 0;
};

}  // namespace quorvix
