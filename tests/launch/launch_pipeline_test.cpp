#include "launch/launch_pipeline.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/carried_files.hpp"
#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/profile.hpp"
#include "launch/display_settings.hpp"
#include "launch_fakes.hpp"
#include "support/test_support.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

using test::write_text;
namespace fs = std::filesystem;

// What the launch reads as it begins, set by the test; recent games added go to `log`.
class FakeInputs : public LaunchInputs {
 public:
  explicit FakeInputs(std::vector<std::string>& log) : log_(log) {}
  LaunchGame current_game() override { return game; }
  LaunchServer chosen_server() override { return server; }
  ClientPatchData patch_data() override { return patch; }
  bool is_recent(const std::string& id) override { return id == recent; }
  void add_recent(const std::string& id) override { log_.push_back("recent " + id); }

  LaunchGame game;
  LaunchServer server;
  ClientPatchData patch;
  std::string recent;

 private:
  std::vector<std::string>& log_;
};

class LaunchPipelineTest : public ::testing::Test {
 public:
  LaunchPipelineTest() {
    game.id = "12";
    game.folder = "mir";
    game.data = "http://d/Client.exe";
    game.serverlist = "http://a/list.txt";
    game.serverlist2 = "";
    server.server_name = "S1";
    server.login_host = "127.0.0.1";
    server.login_port = 7000;
    server.server_second_host = "127.0.0.2";
    server.server_second_port = 7100;
    server.caption = "S1 caption";
    server.client_key = "KEY";
    server.use_own_key = "1";
    patch.settings_file = "mir.ini";
    patch.bit_count = "16";
    patch.hardware = "1";
    patch.vsync = "0";
    patch.compatibility = true;
    patch.start = PatchStartValues{"text", "3", "1", "0", "lib", "0", "P", "|"};
    main().set_selection(kResolutionList, 2);  // 1024 X 768
    build(base_settings());
  }
  static LaunchSettings base_settings() {
    LaunchSettings settings;
    settings.package_key = 0x5B;
    settings.client_start_argument = "ARG-0123456789AB";
    return settings;
  }
  void build(const LaunchSettings& settings) {
    pipeline =
        std::make_unique<LaunchPipeline>(LaunchNeeds{platform, dispatcher, timers, main(), updates, lib, watch, view,
                                                     view, inputs, settings, launcher_dir.string() + "/", 999});
  }
  ui::WindowModel& main() { return windows.get(std::string(ui::kMainWindow)); }
  fs::path g() { return launcher_dir / "mir"; }
  fs::path m() { return launcher_dir / "Modules"; }
  void install(std::initializer_list<fs::path> files) {
    for (const auto& f : files) write_text(f, "x");
  }
  std::string report(const std::string& code) { return ui::text(ui::Text::launch_failed) + code; }

  test::TempDir tmp;
  fs::path launcher_dir = tmp / "launcher";
  test::FakePlatform platform{tmp.path()};
  ManualDispatcher dispatcher;
  FakeClock clock;
  TimerService timers{clock};
  ui::WindowSet windows;
  test::FakeUpdates updates;
  test::FakeGameInterface lib;
  test::RecordingView view;
  std::vector<std::string>& log = view.log;
  std::vector<std::string>& boxes = view.boxes;
  std::vector<std::string>& messages = view.messages;
  std::vector<std::string>& opened = platform.opened;
  int& running_clients = platform.windows_titled;
  ProcessWatch watch{platform, timers, 999, [this] { log.push_back("restore"); }};
  FakeInputs inputs{log};
  LaunchGame& game = inputs.game;
  LaunchServer& server = inputs.server;
  ClientPatchData& patch = inputs.patch;
  std::string& recent = inputs.recent;
  std::unique_ptr<LaunchPipeline> pipeline;
};

TEST_F(LaunchPipelineTest, EachFailingStepIsRetriedTwiceThenReportedWithItsCode) {
  struct Case {
    const char* name;
    std::function<void(LaunchPipelineTest&)> arrange;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"bad game id", [](LaunchPipelineTest& t) { t.game.id = "0"; }, "0001"},
      {"no manifest", [](LaunchPipelineTest& t) { t.updates.manifest.failure = LaunchCode::no_manifest; }, "0009"},
      {"manifest lacks Load.dll",
       [](LaunchPipelineTest& t) { t.updates.manifest.failure = LaunchCode::manifest_incomplete; }, "0010"},
      {"mode 0 client", [](LaunchPipelineTest& t) { t.install({t.m() / "Load.dll"}); }, "0002"},
      {"mode 0 Load.dll", [](LaunchPipelineTest& t) { t.install({t.g() / "Client.exe"}); }, "0003"},
      {"mode 1 hook dll",
       [](LaunchPipelineTest& t) {
         t.game.m2 = 1;
         t.install({t.g() / "Client.exe"});
       },
       "0004"},
      {"mode 1 client",
       [](LaunchPipelineTest& t) {
         t.game.m2 = 1;
         t.install({t.m() / "lumquorvix.dll"});
       },
       "0005"},
      {"mode 2 library",
       [](LaunchPipelineTest& t) {
         t.game.m2 = 2;
         t.install({t.m() / "newGomClient.dat"});
       },
       "0006"},
      {"mode 2 client data",
       [](LaunchPipelineTest& t) {
         t.game.m2 = 2;
         t.install({t.m() / "BoxInterface.dll"});
       },
       "0007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(launcher_dir);
    game = LaunchGame{"12", "mir", "http://d/Client.exe", "http://a/list.txt", "", 0, ""};
    updates.manifest = {};
    boxes.clear();
    platform.started.clear();
    c.arrange(*this);
    pipeline->start_game();  // one click: three attempts, then the report
    EXPECT_EQ(boxes, std::vector<std::string>{report(c.code)});
    EXPECT_EQ(pipeline->launch_attempts(), 0);
    EXPECT_FALSE(pipeline->running());
    EXPECT_TRUE(platform.started.empty());
  }
  // Each attempt of the bad id deleted the client and still made the folders.
  EXPECT_EQ(updates.clears, 27);
}

// An id of "0" stops the attempt before the manifest is fetched, yet after the client is removed
// and the folders are made.
TEST_F(LaunchPipelineTest, TheBadIdAttemptDeletesTheClient) {
  game.id = "0";
  install({g() / "Client.exe"});
  pipeline->start_game();
  EXPECT_FALSE(fs::exists(g() / "Client.exe"));
  for (const char* d : {"Data", "Map", "Wav"}) EXPECT_TRUE(fs::is_directory(g() / d));
  EXPECT_TRUE(fs::is_directory(m()));
  EXPECT_EQ(updates.manifest_fetches, 0);
}

// A support address wins unless it is empty or spells "null" in any letter case; then the service
// address is used, and if that is empty too, nothing is opened.
TEST_F(LaunchPipelineTest, TheReportOpensTheSupportPageByItsRule) {
  struct Case {
    std::string support, service, opened;
  };
  const Case cases[] = {
      {"http://support", "http://service", "http://support"},
      {"null", "http://service", "http://service"},
      {"NuLl", "", ""},
      {"", "", ""},
      {"", "http://service", "http://service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.support + "|" + c.service);
    opened.clear();
    // The bad id needs no files and reaches the report within a single click.
    game.id = "0";
    game.support_url = c.support;
    server.service_url = c.service;
    pipeline->start_game();
    // An empty expectation means open_address was not called at all, not that it was called with
    // an empty string.
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
}

// Unlike a missing file, an unknown mode is not retried within the click. Each click adds one
// attempt silently; the fourth finds three already counted and shows the report with no code after
// it.
TEST_F(LaunchPipelineTest, AnUnknownModeCountsAttemptsUntilTheFourthClickReports) {
  game.m2 = 4;
  for (int i = 1; i <= 3; ++i) {
    pipeline->start_game();
    EXPECT_EQ(pipeline->launch_attempts(), i);
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(updates.windows_opened, 0);
  pipeline->start_game();
  EXPECT_EQ(boxes, std::vector<std::string>{report("")});
  EXPECT_EQ(updates.manifest_fetches, 3);  // the report click does nothing else
  pipeline->start_game();                  // a new series
  EXPECT_EQ(pipeline->launch_attempts(), 1);
}

// The player cancels the update window: the launch ends there (no client, no
// failure counted or reported) and the next click starts a new one.
TEST_F(LaunchPipelineTest, ACancelledUpdateWindowEndsTheLaunchWithoutAFailure) {
  game.m2 = 1;
  install({m() / "lumquorvix.dll", g() / "Client.exe"});
  updates.auto_close = false;
  pipeline->start_game();
  ASSERT_EQ(updates.windows_opened, 1);
  EXPECT_TRUE(pipeline->running());
  updates.cancel_window();
  EXPECT_FALSE(pipeline->running());
  EXPECT_EQ(pipeline->launch_attempts(), 0);
  advance_timers(clock, timers, 5000);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(boxes.empty());
  pipeline->start_game();
  EXPECT_EQ(updates.windows_opened, 2);
  EXPECT_EQ(pipeline->launch_attempts(), 1);
}

// Follows mode 1 in stages: tasks queued, window held open, files and settings written on closing,
// then the start after a 500 ms wait.
TEST_F(LaunchPipelineTest, ModeOneStartsTheClientWithTheArgumentTextAsOneArgument) {
  game.m2 = 1;
  install({m() / "lumquorvix.dll", g() / "Client.exe"});
  // Holding the window open leaves the launch half done, so the queued tasks and the second click
  // can be checked.
  updates.auto_close = false;
  pipeline->start_game();
  // Only the recent entry is logged so far; minimising waits for the window to close.
  EXPECT_EQ(log, std::vector<std::string>{"recent 12"});
  EXPECT_EQ(updates.component_modes, std::vector<int>{1});
  ASSERT_EQ(updates.tasks.size(), 1u);
  EXPECT_EQ(updates.tasks[0].kind, 4);
  EXPECT_EQ(updates.tasks[0].url, "http://d/Client.exe");

  pipeline->start_game();  // a second click while the update window is open
  EXPECT_EQ(updates.windows_opened, 1);
  EXPECT_EQ(pipeline->launch_attempts(), 1);

  updates.close_window();
  EXPECT_TRUE(fs::exists(g() / "lumquorvix.dll"));
  const auto ini = *read_file(g() / "GameOfMir.ini");
  EXPECT_EQ(profile_get(ini, "Settings", "WindowMode"), "1");
  EXPECT_EQ(profile_get(ini, "Settings", "ScreenMode"), "2");
  EXPECT_EQ(log.back(), "minimise");
  // 499 ms and then 1 ms pin the wait to exactly 500 ms.
  advance_timers(clock, timers, 499);
  EXPECT_TRUE(platform.started.empty());
  advance_timers(clock, timers, 1);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].program, g() / "Client.exe");
  EXPECT_EQ(platform.started[0].working_dir, g());
  // The expected text comes from start_argument_text itself, so this checks which inputs the
  // pipeline passes and that they travel as one argument, not the format of the text.
  StartInputs in;
  in.game_folder = "mir";
  in.login_host = "127.0.0.1";
  in.login_port = 7000;
  in.server_second_host = "127.0.0.2";
  in.server_second_port = 7100;
  in.resolution = "1024 X 768";
  in.window_mode = 1;
  EXPECT_EQ(platform.started[0].args, std::vector<std::string>{start_argument_text(in)});
  EXPECT_TRUE(watch.running());
  EXPECT_EQ(pipeline->launch_attempts(), 0);
  EXPECT_FALSE(pipeline->running());
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"login 00", "status 8"}));
}

// A start result of 0 counts as failure. The second try falls within the same 500 ms, and the fake
// records both.
TEST_F(LaunchPipelineTest, AFailedStartIsTriedOnceMore) {
  game.m2 = 1;
  recent = "12";
  install({m() / "lumquorvix.dll", g() / "Client.exe"});
  platform.start_result = 0;
  pipeline->start_game();
  advance_timers(clock, timers, 500);
  EXPECT_EQ(platform.started.size(), 2u);
  EXPECT_EQ(log.front(), "minimise");  // already a recent game: not added again
}

TEST_F(LaunchPipelineTest, ModeTwoUnpacksAndStartsThroughTheLibrary) {
  game.m2 = 2;
  install({m() / "BoxInterface.dll", m() / "newGomClient.dat"});
  set_window_mode(main(), false);  // full screen
  pipeline->start_game();
  EXPECT_TRUE(fs::exists(g() / "Client.dat"));
  EXPECT_TRUE(fs::exists(g() / "BoxInterface.dll"));
  ASSERT_EQ(updates.tasks.size(), 1u);
  EXPECT_EQ(updates.tasks[0].name, "Client.exe");
  EXPECT_EQ(updates.tasks[0].subdir, "mir");
  const std::string dir = launcher_dir.string() + "/mir\\";
  EXPECT_EQ(lib.init_args, (std::vector<std::string>{"KEY", dir, dir + "Client.exe", dir + "Client.dat",
                                                     std::to_string(0x1234), "999"}));
  EXPECT_TRUE(main().control("当前进度条")->visible);

  // The library reports from its own thread; the UI changes once the queue runs.
  std::thread([&] { lib.progress(50); }).join();
  EXPECT_EQ(main().control("透明标签4")->text, "0/0");
  dispatcher.run_pending();
  EXPECT_EQ(main().control("透明标签4")->text, "50/100");
  EXPECT_EQ(main().control("画板1")->rect.w, 160);  // 324 / 100 * 50 - 2

  advance_timers(clock, timers, 1000);
  EXPECT_TRUE(lib.record.empty());  // still unpacking
  std::thread([&] { lib.done(); }).join();
  advance_timers(clock, timers, 500);
  EXPECT_FALSE(main().control("当前进度条")->visible);
  ASSERT_EQ(lib.record.size(), kStartRecordSize);
  EXPECT_EQ(lib.record[755], '\0');  // the full-screen choice
  EXPECT_EQ(lib.start_handle, 77);
  EXPECT_EQ(lib.timeout_ms, 5000);
  EXPECT_TRUE(watch.running());
  EXPECT_EQ(pipeline->launch_attempts(), 0);

  log.clear();
  lib.started();
  dispatcher.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect", "minimise", "login 00", "status 8"}));
}

// A pipeline that is gone leaves nothing behind: its pending start does not
// run, and what the library still reports from its thread changes nothing.
TEST_F(LaunchPipelineTest, WhatArrivesAfterThePipelineHasGoneDoesNothing) {
  game.m2 = 1;
  install({m() / "lumquorvix.dll", g() / "Client.exe"});
  pipeline->start_game();  // the client starts 500 ms from now
  pipeline.reset();
  advance_timers(clock, timers, 1000);
  EXPECT_TRUE(platform.started.empty());

  build(base_settings());
  game.m2 = 2;
  install({m() / "BoxInterface.dll", m() / "newGomClient.dat"});
  pipeline->start_game();
  lib.done();
  advance_timers(clock, timers, 500);
  ASSERT_FALSE(lib.record.empty());
  std::thread([&] {
    lib.progress(50);
    lib.started();
  }).join();
  pipeline.reset();
  log.clear();
  dispatcher.run_pending();
  EXPECT_EQ(main().control("透明标签4")->text, "0/0");
  EXPECT_TRUE(log.empty());
}

// A refusal by the library gives a plain message instead of the report box and ends the click
// after one attempt.
TEST_F(LaunchPipelineTest, ModeTwoLibraryRefusalsAreShownWithoutARetry) {
  game.m2 = 2;
  install({m() / "BoxInterface.dll", m() / "newGomClient.dat"});
  lib.init_result = 0;
  pipeline->start_game();
  EXPECT_EQ(messages, std::vector<std::string>{"NewGomError:1"});
  EXPECT_EQ(pipeline->launch_attempts(), 1);  // counts towards the next report
  EXPECT_FALSE(pipeline->running());

  // Any value other than 0 would do here; it lets the launch get past init_game to the start
  // results below.
  lib.init_result = 5;
  const std::pair<int, std::string> results[] = {
      {-1, ui::text(ui::Text::start_game_bad_arguments)},
      {-3, ui::text(ui::Text::start_game_max_clients)},
      {-9, ""},
  };
  // -1 and -3 have their own texts; -9 stands for a code without one and must show nothing.
  for (const auto& [result, text] : results) {
    messages.clear();
    lib.start_result = result;
    pipeline->start_game();
    // Valid only after start_game, which is what makes unpack_game store this callback.
    lib.done();
    advance_timers(clock, timers, 500);
    EXPECT_EQ(messages, text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
    EXPECT_FALSE(watch.running());
    // With three attempts counted, the next click would report instead of launching, so this extra
    // click uses the report up before the next case.
    if (pipeline->launch_attempts() >= 3) pipeline->start_game();  // the report
  }
}

// A second port of 0 stops the launch after unpacking: the box appears, the end hook is called and
// the library's start_game is never reached. The hook only logs "end", so the test can go on to
// check this.
TEST_F(LaunchPipelineTest, ModeTwoWithAPortTheRecordCannotHoldEndsTheLauncher) {
  game.m2 = 2;
  server.server_second_port = 0;
  install({m() / "BoxInterface.dll", m() / "newGomClient.dat"});
  pipeline->start_game();
  lib.done();
  advance_timers(clock, timers, 500);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error :sort 0"});
  EXPECT_EQ(log.back(), "end");
  EXPECT_TRUE(lib.record.empty());
}

// Covers a whole mode 0 launch with nothing to update, from the early Load.dll copy to the start
// of Client.dat.
TEST_F(LaunchPipelineTest, ModeZeroWritesTheSettingsThePackageAndTheCarriedFiles) {
  install({g() / "Client.exe"});
  write_text(m() / "Load.dll", "load");
  // The digest of the same bytes that were just written, so Load.dll counts as current: it is
  // copied early and gets no component task.
  updates.manifest.load_dll_md5 = md5_hex("load");
  // Each file holds its own name, so the checks below can tell which source ended up where. The
  // bitmap goes to Data, the other two to the game folder itself.
  for (const char* f : {"progress.bmp", "D3DX81ab.dll", "Client.dat"}) write_text(launcher_dir / "Client" / f, f);
  updates.on_open = [&] { EXPECT_TRUE(fs::exists(g() / "Load.dll")); };  // copied before the window opens
  // A limit of 2 with two clients running is the boundary case: reaching the limit is enough, it
  // need not be passed.
  patch.start.list_check = "2";
  running_clients = 2;
  pipeline->start_game();
  EXPECT_TRUE(updates.component_modes.empty());  // the digest matched

  const auto ini = *read_file(g() / "mir.ini");
  const std::pair<std::string, std::string> keys[] = {
      {"WindowMode", "1"}, {"ScreenMode", "2"},       {"BitCount", "16"}, {"Hardware", "1"},
      {"VSync", "0"},      {"Caption", "S1 caption"}, {"兼容模式", "1"},
  };
  // Keys are looked up in GBK, the encoding the settings file uses. ASCII names are unchanged by
  // the conversion; the last key is not.
  for (const auto& [k, v] : keys) EXPECT_EQ(profile_get(ini, "Settings", utf8_to_gbk(k)), v) << k;

  StartInputs in;
  in.server_name = "S1";
  in.login_host = "127.0.0.1";
  in.login_port = 7000;
  in.server_second_host = "127.0.0.2";
  in.server_second_port = 7100;
  in.game_folder = "mir";
  in.launcher_dir = launcher_dir.string() + "/";
  in.window_handle = 0x1234;
  in.resolution = "1024 X 768";
  in.use_own_key = "1";
  in.game_serverlist = "http://a/list.txt";
  // Taken after list_check was changed to "2", so the expected package carries the same limit as
  // the real one.
  in.patch = patch.start;
  // The limit is reached: the package carries "," instead of the signature.
  EXPECT_EQ(open_client_package(*read_file(g() / "Client.lib"), 0x5B), client_package_plain(in, 2));
  EXPECT_EQ(*read_file(g() / "Data" / "progress.bmp"), "progress.bmp");
  EXPECT_EQ(*read_file(g() / "Client.dat"), "Client.dat");
  EXPECT_EQ(*read_file(g() / "D3DX81ab.dll"), "D3DX81ab.dll");
  // The whole sequence is logged before the client starts, as the empty start list below shows. In
  // mode 1 the login and status entries come only after the start.
  EXPECT_EQ(log, (std::vector<std::string>{"recent 12", "minimise", "disconnect", "login 00", "status 8"}));

  EXPECT_TRUE(platform.started.empty());
  advance_timers(clock, timers, 500);
  ASSERT_EQ(platform.started.size(), 1u);
  // The program started is the carried Client.dat, not Client.exe, and its one argument is the
  // fixed text from the settings.
  EXPECT_EQ(platform.started[0].program, g() / "Client.dat");
  EXPECT_EQ(platform.started[0].args, std::vector<std::string>{"ARG-0123456789AB"});
  EXPECT_EQ(platform.started[0].working_dir, g());
  EXPECT_TRUE(watch.running());
}

// A copy that carries the client files writes them itself: the picture as
// carried, the other two unpacked as runtime files are; a carried file wins
// over the fallback folder.
TEST_F(LaunchPipelineTest, ModeZeroWritesTheFilesTheCopyCarries) {
  install({g() / "Client.exe", m() / "Load.dll"});
  write_text(launcher_dir / "Client" / "Client.dat", "from the folder");
  const std::string picture(165256, '\x42');
  LaunchSettings settings = base_settings();
  settings.carried = CarriedFiles({{"progress.bmp", CarriedForm::plain, picture.size(), picture},
                                   {"D3DX81ab.dll", CarriedForm::packed, 3, pack_embedded_file("dll", "K")},
                                   {"Client.dat", CarriedForm::packed, 6, pack_embedded_file("client", "K")}},
                                  "K");
  build(settings);
  pipeline->start_game();
  EXPECT_EQ(read_file(g() / "Data" / "progress.bmp").value_or(""), picture);
  EXPECT_EQ(read_file(g() / "D3DX81ab.dll").value_or(""), "dll");
  EXPECT_EQ(read_file(g() / "Client.dat").value_or(""), "client");
#ifndef _WIN32
  EXPECT_NE(fs::status(g() / "Client.dat").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
  advance_timers(clock, timers, 500);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].program, g() / "Client.dat");
}

// Without the program it runs the launch says which files are missing and
// starts nothing; the picture and the library alone do not stop it.
TEST_F(LaunchPipelineTest, ModeZeroNamesTheClientFilesItHasNot) {
  struct Case {
    const char* label;
    std::vector<std::string> carried, in_folder;
    std::string missing;  // "" = the launch goes on
  } cases[] = {
      {"none at all", {}, {}, "progress.bmp, D3DX81ab.dll, Client.dat"},
      {"only the picture carried", {"progress.bmp"}, {}, "D3DX81ab.dll, Client.dat"},
      {"Client.dat neither carried nor in the folder", {"progress.bmp"}, {"D3DX81ab.dll"}, "Client.dat"},
      {"the rest from the folder", {"Client.dat"}, {"progress.bmp", "D3DX81ab.dll"}, ""},
      {"only Client.dat, from the folder", {}, {"Client.dat"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    launcher_dir = dir / "launcher";
    install({g() / "Client.exe", m() / "Load.dll"});
    for (const std::string& f : c.in_folder) write_text(launcher_dir / "Client" / f, f);
    std::vector<CarriedFile> files;
    for (const std::string& f : c.carried) files.push_back({f, CarriedForm::plain, f.size(), f});
    LaunchSettings settings = base_settings();
    settings.carried = CarriedFiles(files, "K");
    build(settings);
    log.clear();
    messages.clear();
    platform.started.clear();
    pipeline->start_game();
    advance_timers(clock, timers, 500);
    if (c.missing.empty()) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(platform.started.size(), 1u);
      continue;
    }
    EXPECT_EQ(messages, std::vector<std::string>{ui::text(ui::Text::carried_files_missing_prefix) + c.missing +
                                                 ui::text(ui::Text::carried_files_missing_suffix)});
    EXPECT_TRUE(platform.started.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "minimise"), 0);
    EXPECT_FALSE(fs::exists(g() / "Client.lib"));
    EXPECT_FALSE(pipeline->running());
  }
}

// The installed Load.dll holds "x", which does not match this digest. A component task for mode 0
// is therefore added and the copy waits until the window has closed.
TEST_F(LaunchPipelineTest, ModeZeroWithAChangedLoadDllAddsItsTask) {
  install({g() / "Client.exe", m() / "Load.dll"});
  updates.manifest.load_dll_md5 = "0123456789abcdef0123456789abcdef";
  updates.on_open = [&] { EXPECT_FALSE(fs::exists(g() / "Load.dll")); };
  pipeline->start_game();
  EXPECT_EQ(updates.component_modes, std::vector<int>{0});
  EXPECT_TRUE(fs::exists(g() / "Load.dll"));  // copied after the window
}

// Mode 3 has no 500 ms wait: the client is already started when start_game returns, with no
// arguments.
TEST_F(LaunchPipelineTest, ModeThreeStartsThePlainClientAndRemovesItsShortcut) {
  game.m2 = 3;
  install({g() / "Client.exe"});
  // Written in the form the platform fake reads as a shortcut: the bare target path as the file's
  // text.
  write_text(tmp / "Desktop" / "c.lnk", (g() / "Client.exe").string());
  pipeline->start_game();
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_TRUE(platform.started[0].args.empty());
  EXPECT_EQ(platform.started[0].working_dir, g());
  // The test never installs this file, so the launch itself must have put it there.
  EXPECT_TRUE(fs::exists(g() / "Data" / "Prguse2.wzx"));
  EXPECT_TRUE(watch.running());
  EXPECT_EQ(pipeline->launch_attempts(), 0);
  // The shortcut has to survive 1999 ms and be gone at 2000 ms, counted from the click.
  advance_timers(clock, timers, 1999);
  EXPECT_TRUE(fs::exists(tmp / "Desktop" / "c.lnk"));
  advance_timers(clock, timers, 1);
  EXPECT_FALSE(fs::exists(tmp / "Desktop" / "c.lnk"));
}

}  // namespace
}  // namespace quorvix
