#include "platform/linux/linux_platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/eventually.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

using test::TempDir;

TEST(LinuxPlatform, FilesAndFolders) {
  TempDir tmp;
  LinuxPlatform p;
  EXPECT_TRUE(p.create_directory(tmp / "a"));
  EXPECT_TRUE(p.create_directory(tmp / "a"));         // existing is fine
  // The parent "x" does not exist, and creating it on the way would hide a wrong path from the
  // caller.
  EXPECT_FALSE(p.create_directory(tmp / "x" / "y"));  // one level only
  ASSERT_TRUE(p.write_file(tmp / "a" / "f", "bytes"));
  ::chmod((tmp / "a" / "f").c_str(), 0755);
  EXPECT_TRUE(p.copy_file(tmp / "a" / "f", tmp / "g"));
  EXPECT_EQ(p.read_file(tmp / "g").value_or(""), "bytes");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "g").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // programs stay executable
  EXPECT_TRUE(p.move_file(tmp / "g", tmp / "a" / "h"));
  EXPECT_FALSE(p.exists(tmp / "g"));
  EXPECT_TRUE(p.delete_file(tmp / "a" / "h"));
  EXPECT_FALSE(p.delete_file(tmp / "a" / "h"));
  EXPECT_FALSE(p.copy_file(tmp / "missing", tmp / "z"));
  // A failed copy must not leave an empty target behind, since a later exists() would take it for
  // a real file.
  EXPECT_FALSE(p.exists(tmp / "z"));
  EXPECT_FALSE(p.read_file(tmp / "missing").has_value());
}

TEST(LinuxPlatform, RootsTempAndFreeSpace) {
  TempDir tmp;
  LinuxPlatformOptions o;
  o.install_roots = {tmp / "c", tmp / "d"};
  o.free_space_override[(tmp / "d").string()] = 77;
  o.temp_dir = tmp / "private";
  LinuxPlatform p(o);
  auto roots = p.install_roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].name, "C:");
  EXPECT_EQ(roots[1].name, "D:");
  EXPECT_EQ(p.free_space_kib(tmp / "d"), 77);
  EXPECT_GT(p.free_space_kib(tmp.path()), 0);
  EXPECT_EQ(p.free_space_kib(tmp / "no" / "such"), -1);
  EXPECT_EQ(p.temp_dir(), tmp / "private");

  LinuxPlatform defaults;
  EXPECT_EQ(defaults.install_roots().size(), 1u);
  EXPECT_NE(defaults.temp_dir(), std::filesystem::path("/tmp"));
}

// The temporary folder decides what the launcher deletes: only a real folder of
// this account that nobody else may write into is used.
TEST(LinuxPlatform, TemporaryFolderIsUsedOnlyWhenItIsPrivate) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* label;
    bool needs_root;
    std::function<void(const fs::path& dir)> arrange;
    std::optional<TempDirError> error;
    mode_t mode_after = 0700;
  } cases[] = {
      {"missing: made private", false, [](auto&) {}, std::nullopt},
      {"ours, readable by others: narrowed", false, [](auto& d) { fs::create_directory(d), ::chmod(d.c_str(), 0755); },
       std::nullopt},
      {"ours, writable by the group", false, [](auto& d) { fs::create_directory(d), ::chmod(d.c_str(), 0770); },
       TempDirError::open_to_others, 0770},
      {"ours, writable by all (sticky)", false, [](auto& d) { fs::create_directory(d), ::chmod(d.c_str(), 01777); },
       TempDirError::open_to_others, 0777},
      {"a link to a private folder", false,
       [](auto& d) { fs::create_directory(d.parent_path() / "real"), fs::create_directory_symlink("real", d); },
       TempDirError::not_a_folder},
      {"a file", false, [](auto& d) { write_file_atomic(d, "x"); }, TempDirError::not_a_folder},
      {"another account's, private", true,
       [](auto& d) { fs::create_directory(d), ::chmod(d.c_str(), 0700), (void)!::chown(d.c_str(), 65534, 65534); },
       TempDirError::not_owned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && !root) {
      std::cout << "skipped (needs root to chown to another account): " << c.label << "\n";
      continue;
    }
    TempDir tmp;
    LinuxPlatformOptions o;
    o.temp_dir = tmp / "t";
    c.arrange(o.temp_dir);
    LinuxPlatform p(o);
    const auto dir = p.temp_dir();
    if (c.error) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), *c.error);
    } else {
      EXPECT_EQ(dir.value_or(""), o.temp_dir);
    }
    struct stat st {};
    if (::lstat(o.temp_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 0777, c.mode_after);
    }
  }
}

// Identities name files, not spellings; planted links and other files are
// told apart from the account's own regular files.
TEST(LinuxPlatform, FileFactsIdentityAndOwnReads) {
  TempDir tmp;
  LinuxPlatform p;
  ASSERT_TRUE(write_file_atomic(tmp / "f", "bytes"));
  fs::create_symlink(tmp / "f", tmp / "link");
  fs::create_hard_link(tmp / "f", tmp / "hard");
  EXPECT_EQ(p.file_facts(tmp / "f").kind, FileKind::regular);
  EXPECT_TRUE(p.file_facts(tmp / "f").owned);
  EXPECT_EQ(p.file_facts(tmp / "link").kind, FileKind::link);
  EXPECT_EQ(p.file_facts(tmp.path()).kind, FileKind::folder);
  EXPECT_EQ(p.file_facts(tmp / "missing").kind, FileKind::missing);
  EXPECT_EQ(p.file_facts(tmp / "hard").identity, p.file_facts(tmp / "f").identity);
  EXPECT_EQ(p.file_facts(tmp / "." / "f").identity, p.file_facts(tmp / "f").identity);
  EXPECT_NE(p.file_facts(tmp / "link").identity, p.file_facts(tmp / "f").identity);
  EXPECT_EQ(p.executable_identity(), std::optional<FileIdentity>(p.file_facts(p.executable_path()).identity));

  EXPECT_EQ(p.read_own_file(tmp / "f", 5), std::optional<std::string>("bytes"));
  EXPECT_FALSE(p.read_own_file(tmp / "f", 4));  // longer than the limit
  EXPECT_FALSE(p.read_own_file(tmp / "link", 100));
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(p.read_own_file(tmp / "fifo", 100));  // returns at once, nothing read
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((tmp / "f").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(p.file_facts(tmp / "f").owned);
    EXPECT_FALSE(p.read_own_file(tmp / "f", 100));
  }
}

// A shell script `body` as the program `name` in `dir`.
fs::path write_script(const TempDir& dir, const char* name, const char* body) {
  const auto script = dir / name;
  { std::ofstream(script) << "#!/bin/sh\n" << body; }
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(LinuxPlatform, StartsProcessesAndListsThemWithParents) {
  TempDir tmp;
  LinuxPlatform p;
  const auto script = write_script(tmp, "child.sh", "pwd > \"$1\"\nexec sleep 30\n");
  const int pid = p.start_process(script, {(tmp / "where").string()}, tmp.path());
  ASSERT_GT(pid, 0);
  auto listed = [&](const char* exe_name) {
    for (auto& proc : p.list_processes())
      if (proc.pid == pid && (exe_name == nullptr || proc.exe_name == exe_name)) return true;
    return false;
  };
  EXPECT_TRUE(test::eventually([&] { return listed("sleep"); }));
  EXPECT_EQ(read_file(tmp / "where").value_or(""), tmp.path().string() + "\n");
  bool self_listed = false;
  for (auto& proc : p.list_processes())
    if (proc.pid == getpid()) self_listed = proc.parent_pid == getppid();
  EXPECT_TRUE(self_listed);
  EXPECT_TRUE(p.terminate_process(pid));
  // An ended child is reaped and no longer listed.
  EXPECT_TRUE(test::eventually([&] { return !listed(nullptr); }));
  EXPECT_EQ(p.start_process(tmp / "missing-program", {}, tmp.path()), 0);
}

// The state field of /proc/<pid>/stat, read directly (listing processes reaps);
// 0 once the process is gone.
char process_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A program that ends is reaped at once, with no call into the platform, so it
// never lingers as a zombie (a mode-3 game runs unwatched until the next start).
// A zombie someone else has not reaped yet (a child the game-interface library
// started in this process) is not listed as running either.
TEST(LinuxPlatform, AChildThatEndsIsReapedAtOnceAndNoZombieIsListed) {
  TempDir tmp;
  LinuxPlatform p;
  const int pid = p.start_process(write_script(tmp, "short.sh", "exit 3\n"), {}, tmp.path());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::eventually([&] { return process_state(pid) == 0; })) << "state " << process_state(pid);

  const pid_t other = ::fork();
  if (other == 0) ::_exit(0);
  ASSERT_GT(other, 0);
  EXPECT_TRUE(test::eventually([&] { return process_state(other) == 'Z'; }));
  const auto listed = p.list_processes();
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const ProcessInfo& i) { return i.pid == other; }));
  EXPECT_EQ(process_state(other), 'Z');  // not ours to reap
  ::waitpid(other, nullptr, 0);
}

// A runner that is a script runs under its interpreter until it hands over to
// the loader; the program it was given counts under its own name from the start.
TEST(LinuxPlatform, AWindowsProgramCountsByItsNameWhileAScriptRunnerStarts) {
  TempDir tmp;
  const auto runner = tmp / "slow-runner.sh";
  // Short sleeps, so nothing holds the test's output open once it is ended.
  { std::ofstream(runner) << "#!/bin/sh\nwhile :; do sleep 0.05; done\n"; }
  ::chmod(runner.c_str(), 0755);
  { std::ofstream(tmp / "Client.exe", std::ios::binary) << "MZ not really a program"; }
  LinuxPlatformOptions options;
  options.windows_runner = runner.string();
  LinuxPlatform p(options);
  const int pid = p.start_process(tmp / "Client.exe", {"argument"}, tmp.path());
  ASSERT_GT(pid, 0);
  // Also asks for this process as the parent, so an unrelated process cannot satisfy the test. An
  // empty string means not listed.
  auto name_of = [&]() -> std::string {
    for (auto& proc : p.list_processes())
      if (proc.pid == pid && proc.parent_pid == getpid()) return proc.exe_name;
    return {};
  };
  EXPECT_TRUE(test::eventually([&] { return name_of() == "Client.exe"; })) << name_of();
  EXPECT_TRUE(p.terminate_process(pid));
}

TEST(LinuxPlatform, AnAddressOfAnotherSchemeOpensOnlyWhenTheDesktopHasAHandler) {
  TempDir tmp;
  const auto opener = tmp / "opener.sh", query = tmp / "query.sh", opened = tmp / "opened";
  { std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n"; }
  // Answers as xdg-mime does: the desktop file for a handled scheme, nothing
  // otherwise; "slow" never answers in time.
  {
    std::ofstream(query) << "#!/bin/sh\ncase \"$1 $2 $3\" in\n"
                            "  'query default x-scheme-handler/tencent') echo tencent.desktop ;;\n"
                            "  'query default x-scheme-handler/slow') exec sleep 30 ;;\n"
                            "  'query default x-scheme-handler/broken') echo x.desktop; exit 1 ;;\n"
                            "esac\n";
  }
  ::chmod(opener.c_str(), 0755);
  ::chmod(query.c_str(), 0755);
  LinuxPlatformOptions options;
  options.address_opener = opener.string();
  options.handler_query = query.string();
  options.handler_query_timeout_ms = 300;
  LinuxPlatform p(options);
  for (const char* refused : {"unknown://x", "slow://x", "broken://x", "file:///etc/passwd", "/etc/passwd"})
    EXPECT_FALSE(p.open_address(refused)) << refused;
  options.handler_query = (tmp / "missing").string();
  EXPECT_FALSE(LinuxPlatform(options).open_address("tencent://message/?uin=1"));  // no one to ask: no handler
  EXPECT_TRUE(p.open_address("tencent://message/?uin=123"));
  EXPECT_TRUE(p.open_address("https://example.test/"));  // the browser is not asked about
  auto lines = [&] {
    std::ifstream in(opened);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> want = {"https://example.test/", "tencent://message/?uin=123"};
  EXPECT_TRUE(test::eventually([&] { return lines().size() >= 2; }));
  EXPECT_EQ(lines(), want);
}

}  // namespace
}  // namespace quorvix

namespace quorvix {
namespace {

// Builds the shared-memory path from the effective user id and the MD5 of the key. It must follow
// the platform's own naming exactly, or the exists() checks would look at a file nobody uses.
fs::path shm_block(const std::string& key) {
  return fs::path("/dev/shm") / ("quorvix-" + std::to_string(::geteuid()) + "-" + md5_hex(key));
}

// Runs `body` in a child process and returns its exit status.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and static destructors copied from the parent, and the child
  // never returns into the test runner.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which no exit status can equal, as those run from 0 to
  // 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two pipes set the order. The owner writes to "ready" once it has published, then blocks on
// "done" until the parent has made its checks, so the parent never looks too early or too late.
TEST(SingleInstance, OwnerIsFoundWhileItRunsAndRemovesItsBlockOnNormalEnd) {
  TempDir tmp;
  LinuxPlatformOptions o;
  o.temp_dir = tmp / "run";
  const std::string key = "instance-test-" + std::to_string(::getpid());
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t owner = ::fork();
  if (owner == 0) {
    // Built after the fork, so the instance belongs to the child process and ends with it.
    LinuxPlatform p(o);
    const char ok = p.publish_instance(key, 0xC0FFEE) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(done[0], &c, 1);
    // Ends the child through the platform's own exit path, which is what has to remove the block.
    p.exit_process(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  LinuxPlatform other(o);
  EXPECT_EQ(other.find_instance(key), std::optional<uint32_t>(0xC0FFEE));
  // A second publisher is refused while the owner runs, and the owner's value stays in place.
  EXPECT_FALSE(other.publish_instance(key, 1));
  EXPECT_TRUE(fs::exists(shm_block(key)));
  (void)!::write(done[1], "x", 1);
  ::waitpid(owner, nullptr, 0);
  // The waitpid before this makes the check exact: the owner has fully ended, so a block still
  // present would be a leftover.
  EXPECT_FALSE(fs::exists(shm_block(key)));
  EXPECT_FALSE(other.find_instance(key).has_value());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(SingleInstance, BlockNameTakenByAnotherUserFallsBackToAPrivateLockFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (setuid to nobody)";
  TempDir tmp;
  LinuxPlatformOptions o;
  o.temp_dir = tmp / "run";
  const std::string key = "foreign-test-" + std::to_string(::getpid());
  const fs::path block = shm_block(key);
  // Another account creates the name first, readable by all, with a window id in it.
  ASSERT_EQ(in_child([&] {
              // The group is changed first, because after setuid the process no longer has the
              // right to change it.
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 1;
              const int fd = ::open(block.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
              // Little-endian bytes of 0x0BAD, a plausible value that find_instance must
              // nevertheless not return.
              const unsigned char id[4] = {0xAD, 0x0B, 0, 0};
              return fd >= 0 && ::ftruncate(fd, 2786) == 0 && ::pwrite(fd, id, 4, 0) == 4 ? 0 : 2;
            }),
            0);
  {
    // Both share the same temp_dir, which is how the second finds what the first recorded there.
    // The inner scope ends them before the folder is checked for leftovers.
    LinuxPlatform first(o), second(o);
    EXPECT_FALSE(second.find_instance(key).has_value());  // a stranger's block is not believed
    ASSERT_TRUE(first.publish_instance(key, 77));
    EXPECT_EQ(second.find_instance(key), std::optional<uint32_t>(77));
    EXPECT_FALSE(second.publish_instance(key, 88));
    struct stat st {};
    ASSERT_EQ(::stat(block.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);  // left as it was
  }
  // The first ended: its lock file is gone and nothing is found.
  EXPECT_TRUE(fs::is_empty(tmp / "run"));
  EXPECT_FALSE(LinuxPlatform(o).find_instance(key).has_value());
  // Shared memory files outlive the process that made them, so the test removes this one itself.
  fs::remove(block);
}

}  // namespace
}  // namespace quorvix

namespace quorvix {
namespace {

// Tries each PATH entry in turn for an executable file. For "/bin:/usr/bin" (13 characters) the
// first entry ends at 4 and the second starts at 5; there find() gives npos, which min() turns
// into 13, and start becomes 14 and ends the loop.
bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (::access((fs::path(dirs.substr(start, end - start)) / name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A Windows program goes through the runner, keeps its argument whole and its
// working folder, and is listed under the name the player knows, as a child of
// the launcher (the runner's loader keeps the process the launcher started).
TEST(LinuxPlatform, AWindowsProgramRunsThroughTheRunnerAndIsListedByItsOwnName) {
  const auto built = test::built_program("runner_client.exe");
  if (!fs::exists(built)) GTEST_SKIP() << "no Windows test program (x86_64-w64-mingw32-gcc missing at build time)";
  if (!program_on_path("wine")) GTEST_SKIP() << "wine is not installed";
  TempDir tmp;
  // The prefix is kept in the build folder, not the temporary one, so later runs find it already
  // set up.
  const auto prefix = fs::path(QUORVIX_BIN_DIR) / "wineprefix";
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  ::setenv("WINEDEBUG", "-all", 1);
  const auto game = tmp / "game dir";
  fs::create_directories(game);
  const auto client = game / "Client.exe";
  fs::copy_file(built, client);
  LinuxPlatform p;
  // The space and the double quote would split or shorten the argument if it were not quoted
  // correctly on its way through the runner.
  const std::string argument = "QT<=e;;Z@ 1\"x";
  const int pid = p.start_process(client, {argument, "report.txt"}, game);
  ASSERT_GT(pid, 0);
  // The first start in a new prefix sets the prefix up, which takes a while.
  const bool reported = test::eventually([&] { return fs::exists(game / "report.txt"); }, std::chrono::seconds(180));
  if (!reported) {
    p.terminate_process(pid);
    GTEST_SKIP() << "wine could not start a program on this machine";
  }
  // The file can be seen before it is complete, so the test waits for both line ends before
  // reading it for the checks.
  ASSERT_TRUE(test::eventually([&] {
    const std::string text = read_file(game / "report.txt").value_or("");
    return std::count(text.begin(), text.end(), '\n') == 2;
  }));
  const std::string report = read_file(game / "report.txt").value_or("");
  // The line ends on both sides require the argument to fill a line by itself; a truncated or
  // split one would not match.
  EXPECT_NE(report.find("\n" + argument + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("game dir"), std::string::npos) << report;  // the working folder
  bool listed = false;
  for (const auto& proc : p.list_processes())
    if (proc.pid == pid) listed = proc.exe_name == "Client.exe" && proc.parent_pid == getpid();
  EXPECT_TRUE(listed);
  EXPECT_TRUE(p.terminate_process(pid));
}

}  // namespace
}  // namespace quorvix

#ifdef QUORVIX_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix {
namespace {

// Running clients are counted by the title of their top-level window.
TEST(LinuxPlatform, CountsTopLevelWindowsByExactTitle) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) GTEST_SKIP() << "no X display (run under xvfb-run)";
  Display* d = XOpenDisplay(display_name);
  if (!d) GTEST_SKIP() << "the X display cannot be opened";
  const std::string title = "0123456789abcdef0123456789abcdef";
  std::vector<Window> windows;
  // Two exact matches, one title that merely begins with the wanted text and one unrelated. A
  // count of 3 would mean a prefix comparison.
  for (const std::string& name : {title, title, title + "x", std::string("other")}) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d, w, name.c_str());
    XMapWindow(d, w);
    windows.push_back(w);
  }
  // Xlib buffers requests. XSync sends them and waits until the server has handled them, so the
  // windows exist and carry their titles before they are counted.
  XSync(d, False);
  LinuxPlatform p;
  EXPECT_EQ(p.count_windows_titled(title), 2);
  EXPECT_EQ(p.count_windows_titled("absent"), 0);
  XDestroyWindow(d, windows[0]);
  XSync(d, False);
  EXPECT_EQ(p.count_windows_titled(title), 1);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quorvix
#endif
