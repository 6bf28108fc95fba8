#pragma once
// Fakes for the launch tests: a platform over a temporary folder that records
// the programs it is asked to start and the addresses it opens, an update flow
// that records its calls and holds the update window open until the test
// closes it, a game-interface library whose answers the test sets, and the
// launcher's windows and login link recording into one log.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "launch/launch_ports.hpp"
#include "platform/platform.hpp"

namespace quorvix::test {

namespace fs = std::filesystem;

struct StartedProgram {
  fs::path program;
  std::vector<std::string> args;
  fs::path working_dir;
};

class FakePlatform : public Platform {
 public:
  // Uses root_, not the parameter, because the parameter has already been moved from. Creating
  // Desktop creates the root too.
  explicit FakePlatform(fs::path root) : root_(std::move(root)) { fs::create_directories(root_ / "Desktop"); }

  fs::path executable_path() override { return root_ / "quorvix"; }
  bool exists(const fs::path& p) override { return fs::exists(p); }
  bool create_directory(const fs::path& p) override {
    std::error_code ec;
    fs::create_directory(p, ec);
    return fs::is_directory(p);
  }
  bool copy_file(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  }
  bool move_file(const fs::path& from, const fs::path& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
  }
  bool delete_file(const fs::path& p) override {
    std::error_code ec;
    return fs::remove(p, ec);
  }
  std::optional<std::string> read_file(const fs::path& p) override { return quorvix::read_file(p); }
  bool write_file(const fs::path& p, const std::string& bytes) override { return write_file_atomic(p, bytes); }
  tl::expected<fs::path, TempDirError> temp_dir() override { return root_; }
  std::vector<InstallRoot> install_roots() override { return {{root_, "C:"}}; }
  int64_t free_space_kib(const fs::path&) override { return 1 << 20; }
  int start_process(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& working_dir) override {
    started.push_back({program, args, working_dir});
    return start_result;
  }
  bool terminate_process(int) override { return true; }
  int count_windows_titled(const std::string&) override { return windows_titled; }
  bool open_address(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<ProcessInfo> list_processes() override { return processes; }
  [[noreturn]] void exit_process(int) override { std::abort(); }
  // Shortcuts: "<name>.lnk" files in <root>/Desktop holding the target path.
  fs::path desktop_shortcut_path(const std::string& name) override { return root_ / "Desktop" / (name + ".lnk"); }
  std::optional<fs::path> read_shortcut_target(const fs::path& shortcut) override {
    auto text = quorvix::read_file(shortcut);
    if (!text) return std::nullopt;
    return fs::path(*text);
  }
  bool write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string&) override {
    return write_file_atomic(shortcut, target.string());
  }

  std::vector<StartedProgram> started;
  std::vector<std::string> opened;
  int start_result = 4242;
  int windows_titled = 0;
  std::vector<ProcessInfo> processes;

 private:
  fs::path root_;
};

class FakeUpdates : public LaunchUpdateFlow {
 public:
  void clear_tasks() override {
    tasks.clear();
    ++clears;
  }
  void add_task(UpdateTask task) override { tasks.push_back(std::move(task)); }
  void add_component_tasks(int mode) override { component_modes.push_back(mode); }
  void fetch_manifest(std::function<void(ManifestOutcome)> done) override {
    ++manifest_fetches;
    done(manifest);
  }
  void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) override {
    ++windows_opened;
    if (on_open) on_open();
    if (auto_close) {
      on_closed();
      return;
    }
    pending_close = std::move(on_closed);
    pending_cancel = std::move(on_cancelled);
  }
  // The player cancels the update window the test held open.
  void cancel_window() {
    auto fn = std::move(pending_cancel);
    pending_close = pending_cancel = nullptr;
    if (fn) fn();
  }
  // Closes the update window the test held open.
  void close_window() {
    auto fn = std::move(pending_close);
    pending_close = nullptr;
    if (fn) fn();
  }

  ManifestOutcome manifest;
  bool auto_close = true;
  std::function<void()> on_open;  // runs as the window opens (the tasks are final then)
  std::function<void()> pending_close;
  std::function<void()> pending_cancel;
  UpdateTaskList tasks;
  std::vector<int> component_modes;
  int clears = 0;
  int manifest_fetches = 0;
  int windows_opened = 0;
};

class FakeGameInterface : public GameInterface {
 public:
  int64_t init_game(const std::string& client_key, const std::string& game_dir, const std::string& client_exe,
                    const std::string& client_dat, uint32_t window, unsigned long launcher_pid) override {
    // Kept as text in parameter order so one vector comparison covers all six; numbers become
    // decimal, 0x1234 giving "4660".
    init_args = {client_key, game_dir, client_exe, client_dat, std::to_string(window), std::to_string(launcher_pid)};
    return init_result;
  }
  void unpack_game(int64_t, std::function<void()> on_done, std::function<void(int)> on_progress) override {
    // Neither callback runs here; the test fires them, from another thread if it likes.
    done = std::move(on_done);
    progress = std::move(on_progress);
  }
  int start_game(int64_t handle, const std::string& rec, std::function<void()> on_started, int timeout) override {
    start_handle = handle;
    record = rec;
    started = std::move(on_started);
    timeout_ms = timeout;
    return start_result;
  }

  int64_t init_result = 77;
  int start_result = 0;
  std::vector<std::string> init_args;
  std::function<void()> done, started;
  std::function<void(int)> progress;
  int64_t start_handle = 0;
  std::string record;
  int timeout_ms = 0;
};

// The main window, the message window and the login link: each call in `log`,
// in the order made; the texts of the two message windows apart.
class RecordingView : public LaunchView, public LoginControl {
 public:
  void show_status(int state) override { log.push_back("status " + std::to_string(state)); }
  void minimise_main_window() override { log.push_back("minimise"); }
  void message_box(const std::string& text) override { boxes.push_back(text); }
  void show_message(const std::string& text) override { messages.push_back(text); }
  void end_process() override { log.push_back("end"); }
  uint32_t window_handle() override { return 0x1234u; }
  void disconnect_login_server() override { log.push_back("disconnect"); }
  void set_login_state(bool connected, bool report_failure) override {
    log.push_back("login " + std::to_string(connected) + std::to_string(report_failure));
  }

  std::vector<std::string> log, boxes, messages;
};

inline void write_text(const fs::path& p, const std::string& text) {
  // An ofstream does not create folders, so the parents come first. The temporary stream closes at
  // the end of its statement, leaving the file complete on return.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace quorvix::test
