// The real launcher and tool: personalise, install, relaunch, clean up.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // stdout + stderr
};

// Runs a program with a settings file, bounded by a deadline.
ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& settings,
                       int timeout_s = 60, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  TempDir out_dir;
  const fs::path out = out_dir / "out.txt";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QUORVIX_SETTINGS", settings.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    FILE* f = freopen(out.c_str(), "w", stdout);
    (void)f;
    dup2(fileno(stdout), 2);
    std::vector<char*> argv;
    std::string p = program.string();
    argv.push_back(p.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProgramRun r;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.output = "timed out";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(out).value_or("");
  return r;
}

// Ends every process whose executable lies in `dir` (a relaunched GUI copy keeps running).
void kill_processes_in(const fs::path& dir) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc", ec)) {
    fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec) continue;
    if (exe.parent_path() == dir) kill(std::atoi(e.path().filename().c_str()), SIGKILL);
  }
}

template <typename Pred>
bool wait_until(Pred p, int timeout_ms = 30000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return p();
}

class StartupProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto d : {"home", "big", "small", "tmp", "download", "desktop"}) fs::create_directories(tmp_ / d);
    settings_ = tmp_ / "settings.json";
    write_settings(tmp_ / "big");
    setenv("XDG_DESKTOP_DIR", (tmp_ / "desktop").c_str(), 1);
  }
  void TearDown() override {
    for (auto d : {"big", "small", "home"}) kill_processes_in(tmp_ / d / "我的游戏");
  }

  // Install roots home (plays C:), `big` (most free space) and small.
  void write_settings(const fs::path& big) {
    std::ofstream(settings_) << R"({"website_url":"https://site.test","install_roots":[")" << (tmp_ / "home").string()
                             << R"(",")" << big.string() << R"(",")" << (tmp_ / "small").string()
                             << R"("],"free_space_override":{")" << big.string() << R"(":900000,")"
                             << (tmp_ / "small").string() << R"(":1000},"temp_dir":")" << (tmp_ / "tmp").string()
                             << R"("})";
  }

  fs::path personalised(const std::string& name, const std::string& folder = "我的游戏") {
    fs::path launcher = tmp_ / "download" / name;
    ProgramRun t = tool({"personalise", "--uid", "12", "--game", "7", "--folder", folder,
                         test::built_program("quorvix").string(), launcher.string()});
    EXPECT_EQ(t.exit_code, 0) << t.output;
    return launcher;
  }

  // No folder of that name under any install root and no del.dat: the launcher
  // neither installed nor asked for anything to be deleted.
  void expect_nothing_installed(const std::string& folder_utf8) {
    for (auto d : {"home", "big", "small"}) EXPECT_FALSE(fs::exists(tmp_ / d / folder_utf8)) << d;
    EXPECT_FALSE(fs::exists(tmp_ / "tmp" / "del.dat"));
  }

  ProgramRun tool(const std::vector<std::string>& args) {
    return run_program(test::built_program("quorvix-tool"), args, settings_);
  }

  TempDir tmp_;
  fs::path settings_;
};

TEST_F(StartupProgram, PersonalisedLauncherInstallsRelaunchesAndCleansUp) {
  const fs::path launcher = tmp_ / "download" / "launcher";
  ProgramRun t = tool({"personalise", "--uid", "12", "--game", "7", "--folder", "我的游戏",
                       test::built_program("quorvix").string(), launcher.string()});
  ASSERT_EQ(t.exit_code, 0) << t.output;
  ProgramRun cfg = tool({"read-config", launcher.string()});
  EXPECT_EQ(cfg.exit_code, 0);
  EXPECT_EQ(cfg.output, "12\n7\n我的游戏\n");

  ProgramRun first = run_program(launcher, {}, settings_);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const fs::path installed = tmp_ / "big" / "我的游戏" / "launcher";
  ASSERT_TRUE(fs::exists(installed));
  // The copy runs from its folder: it writes its runtime file and removes the old
  // executable named by del.dat, then del.dat itself.
  EXPECT_TRUE(wait_until([&] { return fs::exists(installed.parent_path() / "miniblink_4975_x32.dll"); }));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(launcher) && !fs::exists(tmp_ / "tmp" / "del.dat"); }));
  EXPECT_TRUE(fs::exists(tmp_ / "download"));
  kill_processes_in(installed.parent_path());

  // A second run in the installed folder does not relocate: no new del.dat, no copy elsewhere.
  std::error_code ec;
  fs::remove(installed.parent_path() / "miniblink_4975_x32.dll", ec);
  std::ofstream(installed.parent_path() / "miniblink_4957_x32.dll") << "old";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QUORVIX_SETTINGS", settings_.c_str(), 1);
    execl(installed.c_str(), installed.c_str(), nullptr);
    _exit(127);
  }
  EXPECT_TRUE(wait_until([&] { return fs::exists(installed.parent_path() / "miniblink_4975_x32.dll"); }));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(installed.parent_path() / "miniblink_4957_x32.dll"); }));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(fs::exists(tmp_ / "tmp" / "del.dat"));
  EXPECT_FALSE(fs::exists(tmp_ / "small" / "我的游戏"));
}

TEST_F(StartupProgram, FailedInstallKeepsTheOnlyCopyAndNamesTheFolder) {
  unsetenv("DISPLAY");
  // Root cannot create folders anywhere under /proc; another user cannot in a
  // folder without write permission.
  const fs::path locked = ::geteuid() == 0 ? fs::path("/proc") : tmp_ / "locked";
  struct Case {
    const char* label;
    fs::path big;
    std::function<void()> arrange;
  } cases[] = {
      {"unwritable install root", locked,
       [&] {
         if (locked != "/proc") {
           fs::create_directories(locked);
           fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
         }
       }},
      {"a file where the install folder should be", tmp_ / "big",
       [&] { ASSERT_TRUE(write_file_atomic(tmp_ / "big" / "我的游戏", "a file")); }},
  };
  const fs::path launcher = personalised("launcher");
  const std::string before = read_file(launcher).value_or("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_settings(c.big);
    c.arrange();
    ProgramRun r = run_program(launcher, {}, settings_);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("无法写入安装文件夹"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find((c.big / "我的游戏").string()), std::string::npos) << r.output;
    EXPECT_EQ(read_file(launcher).value_or(""), before);
    EXPECT_FALSE(fs::exists(tmp_ / "tmp" / "del.dat"));
    EXPECT_FALSE(fs::exists(tmp_ / "big" / "我的游戏" / "launcher"));
  }
  // A later start with the folder writable installs as usual.
  fs::remove(tmp_ / "big" / "我的游戏");
  write_settings(tmp_ / "big");
  ProgramRun r = run_program(launcher, {}, settings_);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(wait_until([&] { return fs::exists(tmp_ / "big" / "我的游戏" / "miniblink_4975_x32.dll"); }));
}

TEST_F(StartupProgram, NameThatDoesNotLeadBackOrASecondRelaunchStops) {
  unsetenv("DISPLAY");
  // A block whose folder is a GBK lead byte before a control byte: it would be
  // another name on disk, so the copy would never be at home.
  const fs::path crafted = personalised("crafted", "QQQ");
  std::string bytes = read_file(crafted).value();
  ASSERT_EQ(bytes.substr(bytes.size() - 4), "QQQ|");
  bytes.replace(bytes.size() - 4, 3, "\x81\x1FQ");
  ASSERT_TRUE(write_file_atomic(crafted, bytes));
  fs::permissions(crafted, fs::perms::owner_all);
  ProgramRun r = run_program(crafted, {}, settings_, 30);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("错误代码:002"), std::string::npos) << r.output;
  for (auto d : {"home", "big", "small"}) EXPECT_TRUE(fs::is_empty(tmp_ / d)) << d;
  EXPECT_FALSE(fs::exists(tmp_ / "tmp" / "del.dat"));

  // A copy started as a relaunch that is not at home stops the same way.
  const fs::path launcher = personalised("launcher");
  r = run_program(launcher, {}, settings_, 30, {{"QUORVIX_RELAUNCHED", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("错误代码:002"), std::string::npos) << r.output;
  expect_nothing_installed("我的游戏");
  EXPECT_TRUE(fs::exists(launcher));
}

TEST_F(StartupProgram, DamagedBlocksEndWithTheirMessageAndExitZero) {
  // With a display the GUI launcher shows the failure in a message box that waits
  // for the player; without one it writes the box's text and ends the same way.
  unsetenv("DISPLAY");
  // No block at all: error 001, and the client folders appear beside it.
  const fs::path bare = tmp_ / "download" / "bare";
  fs::copy_file(test::built_program("quorvix"), bare);
  ProgramRun r = run_program(bare, {}, settings_);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("错误代码:001"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("官网:https://site.test"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(tmp_ / "download" / "Data"));

  // Only two values: error 002, nothing created.
  TempDir other;
  ProgramRun t = tool({"personalise", "--uid", "12", "--game", "7", "--folder", "X",
                       test::built_program("quorvix").string(), (other / "two").string()});
  ASSERT_EQ(t.exit_code, 0);
  std::string bytes = read_file(other / "two").value();
  bytes.resize(bytes.size() - 3);  // drop "|X|" after "12|7"
  ASSERT_TRUE(write_file_atomic(other / "two", bytes));
  fs::permissions(other / "two", fs::perms::owner_all);
  r = run_program(other / "two", {}, settings_);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("错误代码:002"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(other / "Data"));
}

TEST_F(StartupProgram, SpecialFilesNeverHoldUpToolOrLauncher) {
  unsetenv("DISPLAY");
  ASSERT_EQ(::mkfifo((tmp_ / "fifo").c_str(), 0600), 0);
  // Nobody ever writes to these: reading them would block or never end.
  for (const fs::path& special : {fs::path("/dev/zero"), tmp_ / "fifo"}) {
    SCOPED_TRACE(special.string());
    ProgramRun r = run_program(test::built_program("quorvix-tool"), {"read-config", special.string()}, settings_, 20);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(r.output, "001\n");
    r = run_program(test::built_program("quorvix-tool"), {"list", "parse", special.string()}, settings_, 20);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
  }
  // A "Demo.exe" that is a FIFO: the launcher reads no configuration from it.
  const fs::path launcher = personalised("launcher");
  ASSERT_EQ(::mkfifo((tmp_ / "download" / "Demo.exe").c_str(), 0600), 0);
  ProgramRun r = run_program(launcher, {}, settings_, 20);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("错误代码:001"), std::string::npos) << r.output;
  expect_nothing_installed("我的游戏");
}

TEST_F(StartupProgram, ListParseRefusesFilesAboveItsStatedLimit) {
  const ProgramRun help = tool({"list", "--help"});
  EXPECT_NE(help.output.find("256 MiB"), std::string::npos) << help.output;
  // One byte over the limit; sparse, so it costs no disk space.
  const fs::path big = tmp_ / "big.txt";
  std::ofstream(big) << "k=G|S|x|127.0.0.1|7000|1\r\n";
  fs::resize_file(big, (uintmax_t{256} << 20) + 1);
  const ProgramRun r = tool({"list", "parse", big.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("larger than the limit of 256 MiB"), std::string::npos) << r.output;
}

TEST_F(StartupProgram, PersonaliseRefusesValuesItCannotWriteExactly) {
  const std::string in = test::built_program("quorvix").string();
  const fs::path out = tmp_ / "out";
  struct Case {
    const char* label;
    std::vector<std::string> values;  // uid, game, folder
    const char* says;
  } cases[] = {
      {"folder without a GBK form", {"12", "7", "Game\xF0\x9F\x8E\xAE"}, "cannot be written as GBK"},
      {"uid without a GBK form", {"\xEA\xB0\x80", "7", "Game"}, "cannot be written as GBK"},
      {"invalid UTF-8", {"12", "7", "Ga\xFFme"}, "cannot be written as GBK"},
      {"empty uid", {"", "7", "Game"}, "must not be empty"},
      {"empty game", {"12", "", "Game"}, "must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramRun r =
        tool({"personalise", "--uid", c.values[0], "--game", c.values[1], "--folder", c.values[2], in, out.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(StartupProgram, ToolRefusesBadInputAndRoundTripsPackedData) {
  ProgramRun r = tool({"read-config", (tmp_ / "missing").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "001\n");
  r = tool({"personalise", "--uid", "1", "--game", "2", "--folder", "../up", test::built_program("quorvix").string(),
            (tmp_ / "x").string()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(fs::exists(tmp_ / "x"));

  const std::string data(100000, 'q');
  ASSERT_TRUE(write_file_atomic(tmp_ / "in", data));
  ASSERT_EQ(tool({"pack", (tmp_ / "in").string(), (tmp_ / "packed").string()}).exit_code, 0);
  ASSERT_EQ(tool({"unpack", (tmp_ / "packed").string(), (tmp_ / "out").string()}).exit_code, 0);
  EXPECT_EQ(read_file(tmp_ / "out").value_or(""), data);
  // A damaged block is refused and no output file appears.
  ASSERT_TRUE(write_file_atomic(tmp_ / "bad", "\x0d\x0f\x3e\x03\xff\xff\xff\x7fnot zlib"));
  EXPECT_EQ(tool({"unpack", (tmp_ / "bad").string(), (tmp_ / "bad.out").string()}).exit_code, 1);
  EXPECT_FALSE(fs::exists(tmp_ / "bad.out"));
  for (const char* cmd : {"personalise", "read-config", "pack", "unpack"})
    EXPECT_EQ(tool({cmd, "--help"}).exit_code, 0) << cmd;
}

}  // namespace
}  // namespace quorvix
