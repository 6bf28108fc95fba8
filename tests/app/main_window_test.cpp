#include "app/main_window.hpp"
#include "app/server_services.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <mutex>
#include <thread>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "platform/del_file.hpp"
#ifndef _WIN32
#include "platform/linux/linux_platform.hpp"
#endif
#include "support/eventually.hpp"
#include "support/test_support.hpp"
#include "ui/pictures.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

using test::TempDir;

const std::string kMain(ui::kMainWindow);

// One log for everything the set-up touches, in the order it happens.
struct Log {
  // The start-up worker logs from its own thread, so adding and copying both take the lock.
  std::mutex mu;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// Thrown by the fake exit_process, which is noreturn and must not come back to its caller. The
// throw carries the exit code out to the test without ending the test program.
struct ExitCalled {
  int code;
};

class FakePlatform : public Platform {
  // Gives nothing while no probe is set, so a log line then stays bare.
  std::string probed() const { return probe ? " (" + probe() + ")" : ""; }

 public:
  explicit FakePlatform(Log& log) : log_(log) {}
  fs::path executable_path() override { return "/opt/q/quorvix"; }
  bool exists(const fs::path&) override { return false; }
  bool create_directory(const fs::path&) override { return true; }
  bool copy_file(const fs::path&, const fs::path&) override { return true; }
  bool move_file(const fs::path&, const fs::path&) override { return true; }
  bool delete_file(const fs::path& p) override {
    if (own_files.erase(p)) log_.add("delete " + p.string());
    return true;
  }
  std::optional<std::string> read_file(const fs::path&) override { return std::nullopt; }
  bool write_file(const fs::path&, const std::string&) override { return true; }
  tl::expected<fs::path, TempDirError> temp_dir() override { return temp.empty() ? fs::path("/nonexistent") : temp; }
  // Files of this account, by path; each path is a file of its own.
  FileFacts file_facts(const fs::path& p) override {
    if (!own_files.contains(p)) return {};
    return {FileKind::regular, true, {1, std::hash<std::string>{}(p.string())}};
  }
  std::optional<std::string> read_own_file(const fs::path& p, size_t) override {
    auto it = own_files.find(p);
    return it == own_files.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<FileIdentity> executable_identity() override {
    const FileFacts f = file_facts(executable_path());
    return f.kind == FileKind::regular ? std::optional<FileIdentity>(f.identity) : std::nullopt;
  }
  std::vector<InstallRoot> install_roots() override { return {}; }
  int64_t free_space_kib(const fs::path&) override { return -1; }
  int start_process(const fs::path&, const std::vector<std::string>&, const fs::path&) override { return 0; }
  bool terminate_process(int) override { return false; }
  std::vector<ProcessInfo> list_processes() override { return {}; }
  [[noreturn]] void exit_process(int code) override { throw ExitCalled{code}; }

  std::optional<uint32_t> find_instance(const std::string& key) override {
    log_.add("find_instance " + key);
    return running;
  }
  bool publish_instance(const std::string& key, uint32_t id) override {
    log_.add("publish_instance " + key + " " + std::to_string(id));
    return true;
  }
  fs::path desktop_shortcut_path(const std::string& name) override {
    log_.add("shortcut " + name + probed());
    // An empty path stands for "no shortcut", as it does for the names LinuxPlatform refuses
    // further down. Only the request shows in the log.
    return {};
  }
  bool set_compatibility_flag(const fs::path& exe, const std::string& value) override {
    log_.add("compat " + exe.string() + " " + value + probed());
    return false;
  }

  std::optional<uint32_t> running;
  fs::path temp;
  std::map<fs::path, std::string> own_files;
  // What the set-up has done so far, added to the log lines of the steps above.
  std::function<std::string()> probe;

 private:
  Log& log_;
};

class FakeFrontEnd : public ui::FrontEnd {
 public:
  explicit FakeFrontEnd(Log& log) : log_(log) {}
  void system_message_box(const std::string&, const std::string&) override {}
  std::optional<ui::Image> snapshot(const std::string&) override { return std::nullopt; }
  void raise_window(const std::string& w) override { log_.add("raise " + w); }
  void minimise_window(const std::string& w) override { log_.add("minimise " + w); }
  void quit(int code) override { log_.add("quit " + std::to_string(code)); }
  uint32_t window_id(const std::string& w) override {
    log_.add("window_id " + w);
    // A fixed id that can be recognised again in the publish_instance line and in
    // main_window_id().
    return 0x00C0FFEE;
  }
  void raise_foreign_window(uint32_t id) override { log_.add("raise_foreign " + std::to_string(id)); }

 private:
  Log& log_;
};

StartupFacts facts_in(const fs::path& dir, const std::string& uid) {
  StartupFacts facts;
  facts.launcher_dir = path_gbk(dir) + "/";
  facts.exe_name = "quorvix";
  facts.uid = uid;
  facts.install_folder = "MyGame";
  return facts;
}

// A launcher whose platform and front end write into one log.
struct Rig {
  explicit Rig(Platform* real_platform = nullptr, const std::string& uid = "7", const fs::path& launcher_dir = {},
               bool with_front_end = true)
      : platform(log),
        front(log),
        launcher(AppSettings{}, facts_in(launcher_dir.empty() ? dir.path() : launcher_dir, uid),
                 real_platform ? *real_platform : platform, dispatcher, clock, with_front_end ? &front : nullptr,
                 {}) {  // the catalogue load has its own tests
    exe = launcher.facts().launcher_dir + "quorvix";
    key = make_instance_key(exe);
    // Out of place, so that the set-up's placing shows.
    launcher.main_window().set_rect("图片框2", {0, 0, 1, 1});
    launcher.main_window().set_rect("图片框4", {0, 0, 1, 1});
    launcher.main_window().subscribe([this](const ui::WindowModel& w, const std::string& control, ui::Change what) {
      if (control.empty() && what == ui::Change::visible) log.add(w.visible() ? "main visible" : "main hidden");
      if (control.empty() && what == ui::Change::text) log.add("caption " + w.title());
      if (what == ui::Change::picture) log.add("picture " + control + " " + w.control(control)->picture);
      if (what == ui::Change::rect) log.add("rect " + control);
    });
    platform.probe = [this] {
      return std::string(launcher.catalogue().local_db().is_open() ? "database open" : "database closed") +
             (launcher.updates().download_progress_attached() ? ", progress attached" : "") +
             (launcher.catalogue().browser_bound() ? ", browser bound" : "");
    };
  }
  std::vector<std::string> run_setup() {
    outcome = main_window_setup(launcher);
    launcher.wait_startup_worker();
    return log.snapshot();
  }

  // The order of the members matters: the folder and the log must exist before the fakes that
  // refer to the log, and the launcher, which uses them all, is built last and destroyed first.
  TempDir dir;
  std::string exe, key;
  Log log;
  FakePlatform platform;
  FakeFrontEnd front;
  ManualDispatcher dispatcher;
  FakeClock clock;
  Launcher launcher;
  SetupOutcome outcome{};
};

TEST(MainWindowSetup, RunsItsStepsInOrder) {
  Rig rig(nullptr, "01");
  CatalogueService& catalogue = rig.launcher.catalogue().catalogue();
  catalogue.set_catalogue_opened(true);
  catalogue.set_navigation_pending(false);
  catalogue.set_before_first_selection(false);
  const auto log = rig.run_setup();
  const std::vector<std::string> want = {
      "rect 图片框2",
      "rect 图片框4",
      "find_instance " + rig.key,
      "caption MyGame",
      "picture 图形按钮1 logo_alt",
      "picture 图片框2 tree_loading_alt",
      "main visible",
      "window_id 1w7WinFrom",
      "compat " + rig.exe + " DisableNXShowUI (database open, progress attached)",
      "shortcut MyGame (database open, progress attached)",
      "publish_instance " + rig.key + " " + std::to_string(0x00C0FFEE),
  };
  EXPECT_EQ(log, want);
  EXPECT_EQ(rig.outcome, SetupOutcome::running);

  EXPECT_TRUE(rig.launcher.catalogue().browser_bound());
  EXPECT_EQ(rig.launcher.main_state().instance_key, rig.key);
  EXPECT_EQ(rig.key.find('/'), std::string::npos);
  EXPECT_TRUE(fs::exists(rig.dir / "Gamerelated.db"));
  EXPECT_TRUE(catalogue.selection()->before_first_selection);
  EXPECT_FALSE(catalogue.catalogue_opened());
  EXPECT_TRUE(catalogue.navigation_pending());
  EXPECT_TRUE(rig.launcher.main_state().skin_library_path.empty());
  const CatalogueConnection& db = catalogue.connection();
  EXPECT_EQ(db.db_host, "127.0.0.1");
  EXPECT_EQ(db.db_user, "quorvix_reader");
  EXPECT_EQ(db.db_name, "quorvix_catalog");
  EXPECT_FALSE(db.db_password.empty());
  EXPECT_EQ(db.db_port, 3306);
  EXPECT_EQ(db.web_base, "http://127.0.0.1");
  EXPECT_EQ(rig.launcher.main_window_id(), 0x00C0FFEEu);

  const ui::WindowModel& main = rig.launcher.main_window();
  EXPECT_EQ(main.control("图片框2")->rect, (ui::Rect{920, 118, 347, 446}));
  EXPECT_EQ(main.control("图片框4")->rect, main.control(std::string(ui::kMainBrowser))->rect);
}

TEST(MainWindowSetup, HidesTheSecondaryWindows) {
  Rig rig;
  // Shown beforehand, so that the test does not pass merely because the windows started hidden.
  for (std::string_view w : {ui::kMessageWindow, ui::kRegisterWindow, ui::kChangePasswordWindow})
    rig.launcher.windows().get(std::string(w)).set_visible(true);
  rig.run_setup();
  for (auto* w : rig.launcher.windows().all()) {
    if (w->name() != kMain) {
      EXPECT_FALSE(w->visible()) << w->name();
    }
  }
}

TEST(MainWindowSetup, AlternativePicturesOnlyForOperatorOne) {
  // The leading digits count as a number: "01" and "001x" both give 1, while "10" gives 10. The
  // empty text and "x1" have no leading digits and keep the normal pictures.
  const std::pair<const char*, bool> cases[] = {{"1", true},   {"01", true}, {"001x", true}, {"2", false},
                                                {"10", false}, {"", false},  {"x1", false}};
  for (auto [uid, alt] : cases) {
    SCOPED_TRACE(uid);
    // The uid is fixed when the launcher is built, so each case needs a Rig of its own.
    Rig rig(nullptr, uid);
    rig.run_setup();
    const ui::WindowModel& main = rig.launcher.main_window();
    EXPECT_EQ(main.control("图形按钮1")->picture, alt ? "logo_alt" : "logo");
    EXPECT_EQ(main.control("图片框2")->picture, alt ? "tree_loading_alt" : "tree_loading");
  }
}

TEST(MainWindowSetup, ASecondLauncherRaisesTheFirstAndEnds) {
  Rig rig;
  rig.platform.running = 4242;
  const auto log = rig.run_setup();
  // After the instance is found, only raising it and quitting follow: no caption, no picture, no
  // showing of the window. Without a worker nothing is published either, so the first launcher
  // keeps its entry.
  const std::vector<std::string> want = {"rect 图片框2", "rect 图片框4", "find_instance " + rig.key,
                                         "raise_foreign 4242", "quit 0"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(rig.outcome, SetupOutcome::ended);
  EXPECT_FALSE(rig.launcher.main_window().visible());
  EXPECT_FALSE(rig.launcher.startup_worker_started());
}

TEST(MainWindowSetup, CloseByAnyMeansEndsWithCodeZeroAndMinimiseMinimises) {
  Rig rig;
  rig.run_setup();
  const std::pair<ui::Event, std::string> cases[] = {
      {{ui::EventKind::close, kMain, ""}, "quit 0"},
      {{ui::EventKind::click, kMain, "_关闭"}, "quit 0"},
      {{ui::EventKind::click, kMain, "_最小化"}, "minimise 1w7WinFrom"},
  };
  for (const auto& [event, want] : cases) {
    EXPECT_TRUE(rig.launcher.events().emit(event));
    EXPECT_EQ(rig.log.snapshot().back(), want);
  }
  // Without a front end the process itself ends.
  Rig headless(nullptr, "7", {}, false);
  headless.run_setup();
  try {
    headless.launcher.events().emit({ui::EventKind::click, kMain, "_关闭"});
    ADD_FAILURE() << "did not end";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST(MainWindowSetup, RepairButtonDeletesTheCurrentGamesFolder) {
  Rig rig;
  rig.run_setup();
  fs::create_directories(rig.dir / "game" / "data");
  const ui::Event click{ui::EventKind::click, kMain, "_资源修复"};
  rig.launcher.catalogue().catalogue().set_current_folder("");
  EXPECT_TRUE(rig.launcher.events().emit(click));
  EXPECT_EQ(rig.launcher.messages().stored_message(), ui::text(ui::Text::repair_no_game));
  EXPECT_TRUE(fs::exists(rig.dir / "game"));

  rig.launcher.catalogue().catalogue().set_current_folder("game");
  EXPECT_TRUE(rig.launcher.events().emit(click));
  // The deletion runs on the repair worker; its end comes through the dispatcher.
  EXPECT_TRUE(test::eventually([&] {
    rig.dispatcher.run_pending();
    return rig.launcher.messages().stored_message() == ui::text(ui::Text::repair_done);
  }));
  EXPECT_FALSE(fs::exists(rig.dir / "game"));
  EXPECT_TRUE(fs::exists(rig.dir.path()));
}

TEST(MainWindowSetup, WorkerPublishesFocusesStartAndCleansUp) {
  Rig rig;
  // The copy this launcher was installed from, named by del.dat for this copy.
  const fs::path old_copy = "/downloads/quorvix";
  rig.platform.temp = "/private-tmp";
  rig.platform.own_files = {{rig.platform.executable_path(), "launcher"},
                            {old_copy, "launcher"},
                            {rig.platform.temp / kDelFile, format_del_file(old_copy, rig.platform.executable_path())}};
  rig.run_setup();
  const auto log = rig.log.snapshot();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(log.end() - 3, log.end()),
      (std::vector<std::string>{"publish_instance " + rig.key + " " + std::to_string(0x00C0FFEE),
                                "delete " + old_copy.string(), "delete " + (rig.platform.temp / kDelFile).string()}));
  EXPECT_EQ(rig.platform.own_files.size(), 1u);       // the running launcher stays
  EXPECT_EQ(rig.launcher.main_window().focus(), "");  // posted to the UI thread
  rig.dispatcher.run_pending();
  EXPECT_EQ(rig.launcher.main_window().focus(), "_开始游戏");
}

TEST(MainWindowSetup, AFetchedListReachesTheServerTree) {
  Rig rig;
  rig.run_setup();
  // The list poll runs from set-up on: a pending list is parsed into the tree.
  ASSERT_TRUE(rig.launcher.servers().retrieval().store_pending_list_text(
      utf8_to_gbk("1,1=电信区|一区|x|127.0.0.1|7000|1\r\n"), rig.launcher.servers().retrieval().epoch()));
  // The tree fills in stages: the pending text is picked up on the UI side, a worker parses it,
  // and the second run_pending delivers the finished list. Leaving out that last call would leave
  // the tree unready.
  advance_timers(rig.clock, rig.launcher.timers(), 250);
  rig.dispatcher.run_pending();
  ASSERT_TRUE(test::eventually([&] { return !rig.launcher.servers().tree().parse_running(); }));
  rig.dispatcher.run_pending();
  EXPECT_TRUE(rig.launcher.servers().tree().tree_ready());
  const auto* tree = rig.launcher.main_window().control("_列表框");
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->tree.empty());
}

TEST(MainWindowSetup, AStoredListIsHandedToTheUiThreadWithoutWaitingForThePoll) {
  Rig rig;
  rig.run_setup();
  ListRetrieval& retrieval = rig.launcher.servers().retrieval();
  // An ASSERT inside the lambda leaves only the lambda, not the test. The join makes sure that the
  // text is stored before the checks begin.
  std::thread worker([&] {
    ASSERT_TRUE(
        retrieval.store_pending_list_text(utf8_to_gbk("1,1=电信区|一区|x|127.0.0.1|7000|1\r\n"), retrieval.epoch()));
  });
  worker.join();
  EXPECT_FALSE(rig.launcher.servers().tree().tree_ready());  // only the UI thread parses
  rig.dispatcher.run_pending();                              // no timer tick
  ASSERT_TRUE(test::eventually([&] { return !rig.launcher.servers().tree().parse_running(); }));
  rig.dispatcher.run_pending();  // the parse worker hands the finished list over
  EXPECT_TRUE(rig.launcher.servers().tree().tree_ready());
  // Parsing takes the pending text away, so a later poll finds nothing to parse again.
  EXPECT_FALSE(retrieval.has_pending_list_text());
}

TEST(StatusIndicator, ShowsEachStateAndIgnoresOthers) {
  ui::WindowSet windows;
  // A reference into the window model, so it shows each change made by show_status.
  const ui::ControlState& status = *windows.get(kMain).control("_状态标识");
  for (int state = 1; state <= 8; ++state) {
    show_status(windows, state);
    EXPECT_EQ(status.picture, ui::status_picture(state));
    EXPECT_FALSE(status.picture.empty());
  }
  // State 4 gives a known picture, which the numbers outside 1 to 8 must leave in place.
  show_status(windows, 4);
  for (int other : {0, 9, -1, 100}) {
    show_status(windows, other);
    EXPECT_EQ(status.picture, ui::status_picture(4)) << other;
  }
}

TEST(InstanceKey, SeparatorsAreRemovedWhateverTheirKind) {
  // The first three spellings, with backslashes, slashes or a doubled separator, all give one key,
  // so a launcher recognises itself however its path was written.
  EXPECT_EQ(make_instance_key("C:\\Games\\Q\\q.exe"), "C:GamesQq.exe");
  EXPECT_EQ(make_instance_key("C:/Games/Q/q.exe"), "C:GamesQq.exe");
  EXPECT_EQ(make_instance_key("C:\\\\Games/Q\\/q.exe"), "C:GamesQq.exe");
  EXPECT_EQ(make_instance_key("/home/u/q"), "homeuq");
  // A double-byte character whose second byte is 0x5C stays whole.
  EXPECT_EQ(make_instance_key("D:\\\x81\x5C\\q.exe"), "D:\x81\x5Cq.exe");
}

TEST(DragArea, OnlyTheBareBackgroundMovesTheWindow) {
  ui::WindowSet windows;
  ui::WindowModel& main = windows.get(kMain);
  struct Case {
    int x, y;
    bool drag;
  };
  // A point drags the window only if it lies inside and no visible control covers it. The right
  // edge is exclusive: x = 1280 is already outside.
  const Case cases[] = {
      {570, 40, true},    // between two tabs
      {300, 100, true},   // the notice strip is hidden
      {1262, 12, false},  // close button
      {500, 400, false},  // browser control
      {-1, 10, false},    // outside
      {1280, 10, false},  // outside (right edge)
  };
  for (const auto& c : cases) EXPECT_EQ(is_drag_area(main, c.x, c.y), c.drag) << c.x << "," << c.y;
  // The point (300, 100) dragged the window a moment ago. Only the strip's visibility has changed,
  // so the answer follows the current state of the controls.
  main.set_visible("图片框6", true);  // notice strip shown
  EXPECT_FALSE(is_drag_area(main, 300, 100));
  main.set_visible(std::string(ui::kMainOverlay), true);  // overlay covers everything
  EXPECT_FALSE(is_drag_area(main, 570, 40));
}

// ---- The Linux single-instance block and desktop shortcut --------------------

#ifdef _WIN32

// The Windows named mapping and .lnk shortcut have their own tests in the platform
// tests; these are about Linux's shared-memory block and desktop entries.
constexpr const char* kLinuxOnly = "Linux's shared-memory block and desktop entries (platform_tests covers Windows')";
// The same test names exist on both systems; here they report themselves as skipped.
TEST(SingleInstance, TwoProcessesAndABlockLeftBehind) {
  GTEST_SKIP() << kLinuxOnly;
}
TEST(SingleInstance, SetUpOfASecondLauncherBringsTheFirstForward) {
  GTEST_SKIP() << kLinuxOnly;
}
TEST(DesktopShortcut, CreatedWhenMissingReplacedWhenWrongLeftWhenRight) {
  GTEST_SKIP() << kLinuxOnly;
}
TEST(DesktopShortcut, ReadsTheExecLineOfHandWrittenEntries) {
  GTEST_SKIP() << kLinuxOnly;
}

#else

// The process id separates runs that go on at the same time, and the time separates a later run
// that happens to get the same id.
std::string unique_key() {
  return "tmpquorvix-test-key-" + std::to_string(getpid()) + "-" + std::to_string(::time(nullptr));
}

// The name is the user id and the key's MD5 in hex, which has a fixed length and no slashes. It
// must match the name LinuxPlatform gives its block, or the clean-up would miss it. A block that
// does not exist is no problem, as the result is ignored.
void unlink_block(const std::string& key) {
  ::shm_unlink(("/quorvix-" + std::to_string(geteuid()) + "-" + md5_hex(key)).c_str());
}

// Forks a process that publishes `id` under `key` and then waits to be killed.
pid_t spawn_owner(const std::string& key, uint32_t id) {
  // The pipe tells the parent when the block is published. Without it the parent could look for
  // the instance before the child has written it.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    LinuxPlatform p;
    const char ok = p.publish_instance(key, id) ? 'y' : 'n';
    // _exit skips the exit handlers inherited from the test program, which must not run a second
    // time in the child.
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    // The block counts only while its owner lives, so the child stays until it is killed. pause
    // returns after a handled signal, hence the loop.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // Waits for the child's answer. The parent has closed its own writing end, so a child that dies
  // early makes read return 0 instead of blocking for good.
  const bool published = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  if (!published) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// SIGKILL cannot be caught, so the child gets no chance to tidy up its block. waitpid then removes
// the dead process from the process table, where its id would otherwise still exist.
void end_owner(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(SingleInstance, TwoProcessesAndABlockLeftBehind) {
  const std::string key = unique_key();
  unlink_block(key);
  LinuxPlatform here;
  EXPECT_FALSE(here.find_instance(key));

  pid_t owner = spawn_owner(key, 0xA1B2C3D4);
  ASSERT_GT(owner, 0);
  EXPECT_EQ(here.find_instance(key), 0xA1B2C3D4u);
  EXPECT_FALSE(here.publish_instance(key, 7));  // a running owner keeps its block
  EXPECT_FALSE(here.find_instance(key + "x"));  // another path is another launcher

  // The owner dies without clean-up: its block is still there but counts as absent.
  end_owner(owner);
  // The block itself is still present; it is the dead owner that makes it count as absent. The
  // next publish may therefore take it over.
  EXPECT_FALSE(here.find_instance(key));
  EXPECT_TRUE(here.publish_instance(key, 99));
  EXPECT_EQ(here.find_instance(key), 99u);
  EXPECT_FALSE(here.publish_instance(key, 100));  // written once only
  // Shared memory outlives the processes that used it, so it has to be removed by name.
  unlink_block(key);
}

TEST(SingleInstance, SetUpOfASecondLauncherBringsTheFirstForward) {
  TempDir tmp;
  LinuxPlatformOptions options;
  // Both folders lie in the temporary directory, so the user's own desktop is left alone.
  options.desktop_dir = tmp / "Desktop";
  options.temp_dir = tmp / "tmp";
  LinuxPlatform platform(options);
  Rig rig(&platform);
  const std::string key = rig.key;
  unlink_block(key);

  // The owner needs the key from rig and must have published before the set-up looks for it. 0x51
  // is 81 in the log line below.
  pid_t owner = spawn_owner(key, 0x51);
  ASSERT_GT(owner, 0);
  rig.run_setup();
  EXPECT_EQ(rig.outcome, SetupOutcome::ended);
  const auto log = rig.log.snapshot();
  // Guards the index size() - 2 below, which would wrap round on a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "raise_foreign 81");
  EXPECT_EQ(log.back(), "quit 0");

  // The first launcher has gone: the next one runs in full and publishes itself.
  end_owner(owner);
  // Uses the first rig's folder and thus its key. That rig is still alive here, and the folder
  // with it.
  Rig next(&platform, "7", rig.dir.path());
  next.run_setup();
  EXPECT_EQ(next.outcome, SetupOutcome::running);
  // A separate object finds the entry, so it comes from the shared block and not from something
  // platform remembers.
  LinuxPlatform other;
  EXPECT_EQ(other.find_instance(key), 0x00C0FFEEu);
  unlink_block(key);
}

TEST(DesktopShortcut, CreatedWhenMissingReplacedWhenWrongLeftWhenRight) {
  TempDir tmp;
  fs::create_directories(tmp / "Desktop");
  LinuxPlatformOptions options;
  options.desktop_dir = tmp / "Desktop";
  LinuxPlatform platform(options);
  // A path that needs every kind of quoting in an Exec line.
  const fs::path exe = tmp / "My \"Game\" $HOME `x` 100% \\ dir" / "quorvix";
  // The folder name is passed as GBK, while the entry's file name on disk is UTF-8.
  const std::string folder = utf8_to_gbk("我的游戏");
  const fs::path link = tmp / "Desktop" / "我的游戏.desktop";

  // True means that an entry was written, false that the existing one was left alone. The target
  // need not exist: neither exe nor moved is ever created.
  EXPECT_TRUE(ensure_desktop_shortcut(platform, folder, exe));  // missing
  ASSERT_TRUE(fs::exists(link));
  EXPECT_EQ(platform.read_shortcut_target(link), exe);
  EXPECT_NE(fs::status(link).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Set back by a day, so that a rewrite would show even on a file system with coarse time stamps.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(link, old_time);
  EXPECT_FALSE(ensure_desktop_shortcut(platform, folder, exe));  // right target: untouched
  EXPECT_EQ(fs::last_write_time(link), old_time);

  const fs::path moved = tmp / "elsewhere" / "quorvix";
  EXPECT_TRUE(ensure_desktop_shortcut(platform, folder, moved));  // wrong target: replaced
  EXPECT_EQ(platform.read_shortcut_target(link), moved);

  // A text without an Exec line gives no target and is handled like a wrong one.
  ASSERT_TRUE(write_file_atomic(link, "not a desktop entry"));
  EXPECT_TRUE(ensure_desktop_shortcut(platform, folder, exe));  // unreadable: replaced
  EXPECT_EQ(platform.read_shortcut_target(link), exe);
}

TEST(DesktopShortcut, ReadsTheExecLineOfHandWrittenEntries) {
  TempDir tmp;
  LinuxPlatform platform;
  // An unquoted path ends at the first space, which drops %U, and arguments after a quoted path
  // are dropped as well. The third text has four backslashes in the file: the entry's own escapes
  // reduce them to two and the quoting rules to one. Only the [Desktop Entry] group counts, so
  // /wrong is passed over. An unclosed quote or a missing Exec gives no target.
  const std::pair<std::string, std::optional<fs::path> > cases[] = {
      {"[Desktop Entry]\nExec=/opt/q/quorvix %U\n", fs::path("/opt/q/quorvix")},
      {"[Desktop Entry]\nName=x\nExec = \"/opt/my q/quorvix\" --x\n", fs::path("/opt/my q/quorvix")},
      {"[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b/q\"\n", fs::path("/opt/a\\b/q")},
      {"[Other]\nExec=/wrong\n[Desktop Entry]\nExec=/right\n", fs::path("/right")},
      {"[Desktop Entry]\nExec=\"/unterminated\n", std::nullopt},
      {"[Desktop Entry]\nName=x\n", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomic(tmp / "x.desktop", text));
    EXPECT_EQ(platform.read_shortcut_target(tmp / "x.desktop"), want);
  }
  EXPECT_EQ(platform.read_shortcut_target(tmp / "missing.desktop"), std::nullopt);
  // Names that would leave the desktop folder give no shortcut.
  LinuxPlatformOptions options;
  options.desktop_dir = tmp.path();
  LinuxPlatform with_desktop(options);
  for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_TRUE(with_desktop.desktop_shortcut_path(bad).empty()) << bad;
  // Only the path is worked out here; no such file exists in the folder.
  EXPECT_EQ(with_desktop.desktop_shortcut_path("Game"), tmp / "Game.desktop");
}

#endif

}  // namespace
}  // namespace quorvix
