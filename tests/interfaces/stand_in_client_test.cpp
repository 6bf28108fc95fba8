// The stand-in game client reports what it was started with: natively, and as a
// real Windows program through the runner (wine), the way the launcher starts
// an "MZ" client. On Windows the client is a native program, started directly.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/gbk.hpp"
#include "launch/start_records.hpp"
#include "reference/closed_wire.hpp"
#include "support/eventually.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace quorvix {
namespace {

const fs::path kBin = QUORVIX_BIN_DIR;

std::optional<nlohmann::json> read_report(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  auto j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Creates an empty file: the stand-in client ends when its exit file appears.
void touch(const fs::path& p) {
  std::ofstream out(p);
}

#ifdef _WIN32
void set_env(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
}
void unset_env(const char* name) {
  _putenv_s(name, "");
}
#else
void set_env(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}
void unset_env(const char* name) {
  ::unsetenv(name);
}
#endif

bool running(Platform& platform, int pid) {
  for (const auto& p : platform.list_processes())
    if (p.pid == pid) return true;
  return false;
}

// A game folder with the client and its start data, as mode 0 leaves it.
struct GameFolder {
  test::TempDir dir;
  fs::path game = dir / "game1";
  fs::path report = dir / "report.json";
  StartInputs in;

  explicit GameFolder(const fs::path& client_dir) {
    fs::create_directories(game);
    fs::copy_file(client_dir / "Client.exe", game / "Client.exe");
    fs::copy_file(client_dir / "Client.dat", game / "Client.dat");
    in.server_name = utf8_to_gbk("一区");
    in.game_folder = "game1";
    in.launcher_dir = dir.path().string() + "/";
    in.login_host = "127.0.0.1";
    in.login_port = 7000;
    in.server_second_host = "127.0.0.1";
    in.server_second_port = 7100;
    in.resolution = "800 X 600";
    in.window_mode = 0;
    in.game_serverlist = "http://127.0.0.1/list.txt";
    in.patch.start_text = "text";
    in.patch.list_check = "0";
    in.patch.lib_prefix = "P";
    in.patch.lib_separator = "|";
    std::ofstream(game / "Client.lib", std::ios::binary) << client_package(in, 0, kDefaultPackageKey);
    std::ofstream(game / "GameOfMir.ini", std::ios::binary)
        << utf8_to_gbk("[Settings]\r\nWindowMode=0\r\nCaption=一区\r\n");
    set_env("QUORVIX_CLIENT_REPORT", report.string());
  }
  ~GameFolder() {
    unset_env("QUORVIX_CLIENT_REPORT");
    touch(report.string() + ".exit");
  }
};

TEST(StandInClient, ReportsArgumentsFolderAndStartData) {
  GameFolder g(kBin / "stand-in");
  SystemPlatform platform;
  const std::string argument_text = start_argument_text(g.in);
  const int pid = platform.start_process(g.game / "Client.exe", {argument_text, "two words"}, g.game);
  ASSERT_GT(pid, 0);
  std::optional<nlohmann::json> r;
  ASSERT_TRUE(test::eventually([&] { return (r = read_report(g.report)).has_value(); }));

  EXPECT_EQ((*r)["args"], nlohmann::json({argument_text, "two words"}));
  EXPECT_EQ(fs::path((*r)["working_dir"].get<std::string>()), fs::canonical(g.game));
  EXPECT_EQ((*r)["argument_text"]["fields"],
            nlohmann::json({"game1", "127.0.0.1", "7000", "127.0.0.1", "7100", "800", "600", "0"}));
  EXPECT_EQ((*r)["client_lib"]["plain_hex"], wire::to_hex(client_package_plain(g.in, 0)));
  EXPECT_EQ((*r)["settings"]["GameOfMir.ini"]["text"], "[Settings]\r\nWindowMode=0\r\nCaption=一区\r\n");
  // Its window carries the list signature (with a display to show it on). Under
  // wine the display is wine's, which may or may not have one behind it.
  const auto signature = list_signature(g.in.game_serverlist, g.in.game_serverlist2);
#ifdef _WIN32
  if (!(*r)["window_title"].is_null()) {
    EXPECT_EQ((*r)["window_title"], signature);
  }
#else
  if (std::getenv("DISPLAY"))
    EXPECT_EQ((*r)["window_title"], signature);
  else
    EXPECT_TRUE((*r)["window_title"].is_null());
#endif

  // It stays up until told to end.
  EXPECT_TRUE(running(platform, pid));
  touch(g.report.string() + ".exit");
  EXPECT_TRUE(test::eventually([&] { return !running(platform, pid); }));
}

#ifdef _WIN32
TEST(StandInClient, WindowsBuildThroughTheRunner) {
  GTEST_SKIP() << "a Linux launcher's runner (wine) for Windows clients: on Windows the client starts directly, "
                  "as the test above does";
}
#else
std::string read_proc(int pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether wine can start a Windows program here at all; the reason when not.
std::string wine_unavailable(const fs::path& runner) {
  if (std::system("command -v wine >/dev/null 2>&1 || command -v wine64 >/dev/null 2>&1") != 0)
    return "wine is not installed";
  // The first program of a fresh wine prefix creates the prefix: bounded, generously.
  const std::string probe = "timeout 300 bash '" + runner.string() + "' cmd /c exit 7 >/dev/null 2>&1";
  const int rc = std::system(probe.c_str());
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 7)
    return "wine cannot start a Windows program on this machine (cmd /c exit 7 gave " + std::to_string(rc) + ")";
  return {};
}

TEST(StandInClient, WindowsBuildThroughTheRunner) {
  const fs::path client_dir = kBin / "stand-in-windows";
  if (!fs::exists(client_dir / "Client.exe"))
    GTEST_SKIP() << "the Windows stand-in was not built: the mingw-w64 cross compiler is not installed";
  const fs::path runner = fs::path(QUORVIX_SOURCE_DIR) / "scripts/wine-run.sh";
  if (auto why = wine_unavailable(runner); !why.empty()) GTEST_SKIP() << why;

  GameFolder g(client_dir);
  LinuxPlatformOptions options;
  options.windows_runner = runner.string();
  LinuxPlatform platform(options);
  // The mode-1 command: the argument text in double quotes, one argument.
  const std::string quoted = "\"" + start_argument_text(g.in) + "\"";
  const int pid = platform.start_process(g.game / "Client.exe", {quoted}, g.game);
  ASSERT_GT(pid, 0);
  std::optional<nlohmann::json> r;
  ASSERT_TRUE(test::eventually([&] { return (r = read_report(g.report)).has_value(); }, std::chrono::seconds(120)));

  EXPECT_EQ((*r)["args"], nlohmann::json({quoted}));
  std::string folder = "Z:" + fs::canonical(g.game).string();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  EXPECT_EQ((*r)["working_dir"], folder);
  EXPECT_EQ((*r)["client_lib"]["plain_hex"], wire::to_hex(client_package_plain(g.in, 0)));

  // What the process list shows of it: the runner execs in place, so the id
  // started is the client's, its parent is this process, its name in "comm" is
  // the program's file name and its first command-line word the program's path
  // (the image itself is wine's loader).
  EXPECT_EQ(read_proc(pid, "comm"), "Client.exe\n");
  const std::string cmdline = read_proc(pid, "cmdline");
  EXPECT_EQ(fs::path(cmdline.substr(0, cmdline.find('\0'))).filename(), "Client.exe");
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  int ppid = 0;
  char state = 0;
  std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &ppid);
  EXPECT_EQ(ppid, ::getpid());

  touch(g.report.string() + ".exit");
  EXPECT_TRUE(test::eventually([&] { return !running(platform, pid); }, std::chrono::seconds(60)));
}

#endif

}  // namespace
}  // namespace quorvix
