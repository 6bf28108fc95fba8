#pragma once
// Drives a real launcher process for end-to-end tests: a personalised copy in a
// private install root, started with the automation channel on, and a small
// client for that channel. Every wait has a deadline. The launcher is the Linux
// build, or the Windows build run under wine (LauncherKit::windows), which
// this Linux driver reaches over loopback TCP with the token of its address file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

extern char** environ;

namespace quorvix::e2e {

namespace fs = std::filesystem;

// A file's bytes; empty when it cannot be read.
inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A private X server (Xvfb) for one test: the launchers of parallel tests never
// cover each other's windows or screenshots. Ends with the object.
class XServer {
 public:
  // `screen`: the Xvfb screen, WIDTHxHEIGHTxDEPTH.
  explicit XServer(const std::string& screen = "1280x800x24") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test, even when the test is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(fds[1], 3);  // -displayfd 3
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        display_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(fds[0]);
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when no server could be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A child process with extra environment variables; killed when the object goes.
class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const fs::path& log) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (!env.count(key)) env_strings.push_back(kv);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Process() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return false;
    }
    return true;
  }
  // The exit code once the process ended within `limit` (-1: killed by a signal);
  // nullopt when it is still running.
  std::optional<int> wait_exit(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!status_) return std::nullopt;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// One connection to the automation channel: a JSON object per line each way.
class AutomationClient {
 public:
  // Connects, retrying until the deadline (the launcher opens the channel while
  // it starts). `address`: the Linux launcher's socket, or the Windows
  // launcher's address file ({"port":P,"token":T}), whose token is sent first.
  bool connect(const fs::path& address, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      std::error_code ec;
      if (fs::is_regular_file(address, ec) ? connect_tcp(address) : connect_unix(address)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  ~AutomationClient() { close(); }

  // Sends a request and waits (bounded) for its answer; {"ok":false} on failure.
  json request(const json& req, Clock::duration limit = std::chrono::seconds(40)) {
    if (fd_ < 0) return json{{"ok", false}, {"error", "not connected"}};
    const std::string line = req.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      return json{{"ok", false}, {"error", "write failed"}};
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (const size_t eol = buffer_.find('\n'); eol != std::string::npos) {
        json answer = json::parse(buffer_.substr(0, eol), nullptr, false);
        buffer_.erase(0, eol + 1);
        return answer.is_discarded() ? json{{"ok", false}, {"error", "bad answer"}} : answer;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return json{{"ok", false}, {"error", "no answer"}};
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
      if (n <= 0) return json{{"ok", false}, {"error", "connection closed"}};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  bool connect_unix(const fs::path& socket_path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return true;
    close();
    return false;
  }

  // False until the file is complete and the launcher admits its token.
  bool connect_tcp(const fs::path& file) {
    const json found = json::parse(slurp(file), nullptr, false);
    if (!found.is_object() || !found.contains("port") || !found["port"].is_number_integer() ||
        !found.contains("token") || !found["token"].is_string())
      return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(found["port"].get<int>()));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        request({{"token", found["token"]}}, std::chrono::seconds(10)).value("ok", false))
      return true;
    close();
    return false;
  }

  int fd_ = -1;
  std::string buffer_;
};

// The Windows launcher the tests may drive under wine
// (QUORVIX_E2E_WINDOWS_LAUNCHER, set by scripts/test-windows.sh); empty when none.
inline fs::path windows_launcher() {
  const char* exe = std::getenv("QUORVIX_E2E_WINDOWS_LAUNCHER");
  return exe && *exe ? fs::path(exe) : fs::path();
}

// A Linux path as a program under wine spells it: wine's drive Z: is the root.
inline std::string wine_path(const fs::path& p) {
  std::string s = "Z:" + fs::absolute(p).string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Ends the wine session of the caller's prefix (WINEPREFIX) when made and when
// gone, so that a Windows launcher started in between begins a session on its
// own display: wine's desktop takes the screen of the session's first program.
class FreshWineSession {
 public:
  FreshWineSession() { end(); }
  ~FreshWineSession() { end(); }
  FreshWineSession(const FreshWineSession&) = delete;
  FreshWineSession& operator=(const FreshWineSession&) = delete;

 private:
  static void end() {
    // Fails when no session was running: nothing to end.
    const int rc = std::system(
        "timeout 30 /usr/lib/wine/wineserver -k >/dev/null 2>&1; timeout 30 /usr/lib/wine/wineserver -w >/dev/null "
        "2>&1");
    (void)rc;
  }
};

// What a personalised copy carries. With `settings` the copy carries the
// settings file and starts without QUORVIX_SETTINGS, as a player's copy does;
// `files` are carried as NAME=FILE. With `windows` the copy is made of
// windows_launcher() and runs under wine.
struct LauncherKit {
  bool settings = false;
  std::vector<std::pair<std::string, fs::path>> files;
  bool windows = false;
};

// A personalised launcher in a private install root, with its own settings,
// home and temporary folders, so nothing outside the test folder is touched.
class LauncherInstall {
 public:
  // `settings` adds to (or replaces) the settings every test gets.
  explicit LauncherInstall(const std::string& folder = "QuorvixE2E", const json& settings = json::object(),
                           const LauncherKit& kit = {})
      : carried_settings_(kit.settings), windows_(kit.windows) {
    root_ = dir_.path() / "root";
    fs::create_directories(root_ / folder);
    fs::create_directories(dir_.path() / "tmp");
    fs::create_directories(dir_.path() / "home");
    // The Windows launcher makes no folder for its address file.
    fs::create_directories(dir_.path() / "automation");
    fs::permissions(dir_.path() / "automation", fs::perms::owner_all);
    settings_ = dir_.path() / "settings.json";
    json all{{"install_roots", {native(root_)}}, {"temp_dir", native(dir_.path() / "tmp")}};
    all.update(settings);
    std::ofstream(settings_) << all.dump();
    exe_ = root_ / folder / (windows_ ? "quorvix.exe" : "quorvix");
    const fs::path built = windows_ ? windows_launcher() : test::built_program("quorvix");
    std::string carried;
    if (kit.settings) carried += " --settings '" + settings_.string() + "'";
    for (const auto& [name, file] : kit.files) carried += " --carry '" + name + "=" + file.string() + "'";
    const std::string cmd = "QUORVIX_SETTINGS='" + settings_.string() + "' '" +
                            test::built_program("quorvix-tool").string() +
                            "' personalise --uid 1001 --game 1 --folder " + folder + carried + " '" + built.string() +
                            "' '" + exe_.string() + "' >/dev/null";
    personalised_ = std::system(cmd.c_str()) == 0 && fs::exists(exe_);
  }

  bool personalised() const { return personalised_; }
  bool windows() const { return windows_; }
  // The automation address of launcher n, in a private folder of its own: the
  // Linux launcher's socket, the Windows launcher's address file.
  fs::path socket(int n = 0) const {
    return dir_.path() / "automation" / ("auto" + std::to_string(n) + (windows_ ? ".json" : ".sock"));
  }
  // A path as the launcher spells it.
  std::string native(const fs::path& p) const { return windows_ ? wine_path(p) : p.string(); }
  fs::path log() const { return dir_.path() / "launcher.log"; }
  fs::path file(const std::string& name) const { return dir_.path() / name; }
  // The launcher's own folder (launcher_dir): game folders and "Modules" go here.
  fs::path launcher_dir() const { return exe_.parent_path(); }

  // `extra` adds environment variables (the launcher's children inherit them).
  std::unique_ptr<Process> start(const std::string& display, int n = 0,
                                 const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> env{
        {"DISPLAY", display},
        {"QUORVIX_AUTOMATION", native(socket(n))},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_RUNTIME_DIR", (dir_.path() / "tmp").string()},
    };
    if (!carried_settings_) env["QUORVIX_SETTINGS"] = native(settings_);
    env.insert(extra.begin(), extra.end());
    if (!windows_) return std::make_unique<Process>(exe_, std::vector<std::string>{}, env, log());
    // The wine prefix and session are the caller's (scripts/test-windows.sh);
    // the web view needs mshtml, which has no engine under wine but loads.
    env.emplace("WINEDEBUG", "-all");
    env.emplace("WINEDLLOVERRIDES", "mscoree=;winemenubuilder.exe=d");
    return std::make_unique<Process>("/usr/lib/wine/wine64", std::vector<std::string>{exe_.string()}, env, log());
  }

 private:
  test::TempDir dir_;
  fs::path root_, settings_, exe_;
  bool carried_settings_ = false;
  bool windows_ = false;
  bool personalised_ = false;
};

// Polls `probe` until it holds or the deadline passes.
template <typename Probe>
bool eventually(Probe probe, Clock::duration limit = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return probe();
}

inline const json* find_control(const json& model, const std::string& name) {
  for (const auto& c : model["controls"])
    if (c["name"] == name) return &c;
  return nullptr;
}

}  // namespace quorvix::e2e
