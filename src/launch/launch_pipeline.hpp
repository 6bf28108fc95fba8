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
#include "base/life_token.hpp"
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

// What a launch reads of the rest of the launcher: the current game, the
// chosen server and the patch data when it begins, and the recent-games list.
class LaunchInputs {
 public:
  virtual ~LaunchInputs() = default;
  virtual LaunchGame current_game() = 0;
  virtual LaunchServer chosen_server() = 0;
  virtual ClientPatchData patch_data() = 0;
  virtual bool is_recent(const std::string& id) = 0;
  virtual void add_recent(const std::string& id) = 0;
};

// The code as the failure report shows it ("0001" ... "0010"; "" for none).
std::string launch_code_text(LaunchCode code);

struct LaunchNeeds {
  Platform& platform;
  Dispatcher& dispatcher;
  TimerService& timers;
  ui::WindowModel& main;
  LaunchUpdateFlow& updates;
  GameInterface& game_interface;
  ProcessWatch& watch;
  LaunchView& view;
  LoginControl& login;
  LaunchInputs& inputs;
  LaunchSettings settings;
  std::string launcher_dir;  // GBK, ends with its separator
  unsigned long launcher_pid = 0;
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
  void fail_launch(LaunchCode code);

  int launch_attempts() const { return attempts_; }
  LaunchCode launch_error() const { return error_; }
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
  // Runs fn once after ms, unless this pipeline has gone by then (fn is the
  // timer's callback).
  void after(int64_t ms, std::function<void()> fn);
  // Starts `program`; a failed start is tried once more the same way.
  int run(const std::filesystem::path& program, const std::vector<std::string>& args);

  LaunchNeeds n_;
  int attempts_ = 0;
  LaunchCode error_ = LaunchCode::none;
  bool running_ = false;
  LaunchGame game_;
  LaunchServer server_;
  std::shared_ptr<std::atomic<bool>> unpack_done_ = std::make_shared<std::atomic<bool>>(false);
  TimerId unpack_timer_ = 0;
  std::filesystem::path game_program_path_;
  // Ends first: the timers, the manifest's completion and what the library
  // posts do nothing once the pipeline has gone.
  LifeToken life_;
};

}  // namespace quorvix
