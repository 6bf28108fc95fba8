#pragma once
// start_game: the launch pipeline behind the start button "_开始游戏".
//
// A launch is a chain of steps on the UI thread: the manifest fetch and the
// update window hand back through continuations, the waits are one-shot timers,
// and the wait for the library's unpack is a 500 ms timer looking at an atomic
// flag. While a chain runs, start_game does nothing, so a second click cannot
// start a second launch; the chain ends when the client has been started, a
// step has failed, or a message ended it.
//
// A failing step stores its code and runs start_game again (fail_launch): after
// three failures in a row the report shows the last code and opens the support
// page; launch_attempts is reset only by a successful start and by the report.
//
// Threads: every member runs on the UI thread; library callbacks are posted to
// it through the dispatcher.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.hpp"
#include "base/timers.hpp"
#include "launch/launch_ports.hpp"
#include "launch/launch_settings.hpp"
#include "launch/process_watch.hpp"
#include "launch/start_records.hpp"
#include "platform/platform.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

// The current game as the pipeline reads it when a launch begins. GBK.
struct LaunchGame {
  std::string id, folder, data, serverlist, serverlist2;
  int m2 = 0;
  std::string support_url;  // the operator's customer-service page
};

// The chosen server and its list's setup values. GBK.
struct LaunchServer {
  std::string server_name;
  std::string login_host;
  int32_t login_port = 0;
  std::string server_second_host;
  int32_t server_second_port = 0;
  std::string caption;  // label of the selected tree item
  std::string client_key;
  std::string use_own_key, item_colour_1, item_colour_2;
  std::string service_url;
};

// The client's built-in patch data as a mode-0 launch uses it. GBK.
struct ClientPatchData {
  std::string settings_file;  // name of the client's settings file in the game folder
  std::string bit_count, hardware, vsync;
  bool compatibility = false;
  PatchStartValues start;
};

struct LaunchHooks {
  std::function<LaunchGame()> current_game;
  std::function<LaunchServer()> chosen_server;
  std::function<ClientPatchData()> patch_data;
  std::function<bool(const std::string& id)> is_recent;
  std::function<void(const std::string& id)> add_recent;
  std::function<void()> disconnect_login_server;
  std::function<void(bool connected, bool report_failure)> set_login_state;
  std::function<void(int state)> show_status;
  std::function<void()> minimise_main_window;
  // The system message box (information icon) and the launcher's message window.
  std::function<void(const std::string& text)> message_box;
  std::function<void(const std::string& text)> show_message;
  // Opens an address with the system's handler.
  std::function<void(const std::string& url)> open_address;
  // Ends the launcher at once.
  std::function<void()> end_process;
  std::function<uint32_t()> window_handle;
  // Top-level windows titled `title` (running clients of one list).
  std::function<int(const std::string& title)> count_windows_titled;
  // The game-interface library, loaded on first use; nullptr when it cannot be.
  std::function<GameInterface*()> game_interface;
};

struct LaunchNeeds {
  Platform& platform;
  Dispatcher& dispatcher;
  TimerService& timers;
  ui::WindowModel& main;
  LaunchUpdateFlow& updates;
  ProcessWatch& watch;
  LaunchSettings settings;
  std::string launcher_dir;  // GBK, ends with its separator
  unsigned long launcher_pid = 0;
  LaunchHooks hooks;
};

class LaunchPipeline {
 public:
  static constexpr int64_t kStartDelayMs = 500;
  static constexpr int64_t kUnpackPollMs = 500;
  static constexpr int64_t kShortcutDelayMs = 2000;
  static constexpr int64_t kWatchPeriodMs = 1000;
  static constexpr int kStartTimeoutMs = 5000;

  explicit LaunchPipeline(LaunchNeeds needs);
  ~LaunchPipeline();
  LaunchPipeline(const LaunchPipeline&) = delete;
  LaunchPipeline& operator=(const LaunchPipeline&) = delete;

  void start_game();
  void fail_launch(const std::string& code);

  int launch_attempts() const { return attempts_; }
  const std::string& launch_error_code() const { return error_code_; }
  bool running() const { return running_; }

 private:
  std::filesystem::path game_dir() const;
  std::filesystem::path modules_dir() const;
  void common_steps();
  void mode_steps(const ManifestOutcome& manifest);
  void mode0_begin(const ManifestOutcome& manifest);
  void mode0_after_update();
  void mode1_after_update();
  void mode2_after_update();
  void mode2_after_unpack(int64_t handle);
  void mode3_after_update();
  void client_task(bool named);
  StartInputs start_inputs(const ClientPatchData* patch) const;
  void report();
  void cancelled();
  void finish() { running_ = false; }
  void after(int64_t ms, std::function<void()> fn);
  // Starts `program`; a failed start is tried once more the same way.
  int run(const std::filesystem::path& program, const std::vector<std::string>& args);

  LaunchNeeds n_;
  int attempts_ = 0;
  std::string error_code_;
  bool running_ = false;
  LaunchGame game_;
  LaunchServer server_;
  std::shared_ptr<std::atomic<bool>> unpack_done_ = std::make_shared<std::atomic<bool>>(false);
  TimerId unpack_timer_ = 0;
  std::vector<TimerId> pending_;
  std::filesystem::path game_program_path_;
  // Expires with this object: callbacks posted by the library check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvix
