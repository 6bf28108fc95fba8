#include "app/update_flow.hpp"

#include <gtest/gtest.h>

#include "app/launcher.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/texts.hpp"
#include "update/builtin_patches.hpp"
#include "update/client_builder.hpp"

#ifndef _WIN32
#include "platform/del_file.hpp"
#include "support/scenario_testbed.hpp"
#endif

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The real platform with its scratch folders under `dir`.
SystemPlatformOptions scratch_options(const fs::path& dir, bool desktop) {
  SystemPlatformOptions o;
  o.temp_dir = dir / "tmp";
  if (desktop) o.desktop_dir = dir / "desktop";
  return o;
}

// Message boxes and quit codes are only recorded, so a test can check that the flow ended without
// asking the program to quit.
class QuietFrontEnd : public ui::FrontEnd {
 public:
  void system_message_box(const std::string&, const std::string& text) override { boxes.push_back(text); }
  std::optional<ui::Image> snapshot(const std::string&) override { return std::nullopt; }
  void raise_window(const std::string&) override {}
  void minimise_window(const std::string&) override {}
  void quit(int code) override { quits.push_back(code); }
  std::vector<std::string> boxes;
  std::vector<int> quits;
};

TEST(UpdateFlow, OpensOverTheMainWindowWorksOnACopyAndContinuesWhenClosed) {
  test::TempDir dir;
  SystemPlatform platform(scratch_options(dir.path(), false));
  ManualDispatcher dispatcher;
  FakeClock clock;
  StartupFacts facts;
  facts.launcher_dir = path_gbk(dir.path()) + "/";
  facts.exe_name = "quorvix";
  QuietFrontEnd front;
  Launcher launcher(AppSettings{}, facts, platform, dispatcher, clock, &front);

  // Two game files that are already up to date: nothing goes to the network.
  fs::create_directories(dir / "G");
  write_file_atomic(dir / "G" / "a.dat", "a");
  UpdateTaskList tasks = {{0, "", "a.dat", md5_hex("a"), "http://127.0.0.1:1/a"},
                          {0, "", "a.dat", md5_hex("a"), "http://127.0.0.1:1/a"}};
  launcher.updates().publish_tasks(tasks);

  std::optional<UpdateRunResult> closed;
  ASSERT_TRUE(open_update_window(launcher, tasks, "G", 0, [&](UpdateRunResult r) { closed = r; }));
  ui::WindowModel& win = launcher.windows().get(std::string(ui::kUpdateWindow));
  EXPECT_TRUE(win.visible());
  EXPECT_TRUE(launcher.overlays().overlay_of(std::string(ui::kMainWindow)).has_value());
  EXPECT_FALSE(open_update_window(launcher, {}, "G", 0, {}));  // one window at a time

  // Bounded: up to 5 s of real time.
  for (int i = 0; i < 500 && !closed; ++i) {
    dispatcher.wait_for_work(10);
    dispatcher.run_pending();
    if (clock.sleepers() > 0) clock.advance(100);  // the pause after each task
  }
  ASSERT_TRUE(closed) << win.control("_整体进度")->text << " " << win.control("进度图片1")->rect.w << " "
                      << gbk_to_utf8(win.control("_更新文本")->text);
  EXPECT_EQ(*closed, UpdateRunResult::done);
  EXPECT_FALSE(win.visible());
  EXPECT_EQ(win.control("_整体进度")->text, "2/2");
  EXPECT_EQ(win.control("进度图片1")->rect.w, 392);
  EXPECT_TRUE(launcher.updates().tasks().empty());
  EXPECT_FALSE(launcher.overlays().overlay_of(std::string(ui::kMainWindow)).has_value());
  EXPECT_TRUE(front.quits.empty());
}

#ifndef _WIN32
// The start-up self-update to a copy that cannot be started: the copy is
// removed, del.dat taken back, the shortcut made again, the message shown, and
// the launcher goes on instead of ending with the window.
TEST(UpdateFlow, SelfUpdateWhoseCopyDoesNotStartLeavesTheLauncherGoingOn) {
  nlohmann::json scenario = {
      {"release", {{"launchers", {{{"path", "/l/new.exe"}, {"text", std::string(40000, 'n')}}}}}}};
  test::ScenarioTestbed bed(scenario);
  ASSERT_EQ(bed.error(), "");
  const std::string url =
      "http://127.0.0.1:" + std::to_string(bed.ports()["release"]["http"].get<int>()) + "/l/new.exe";

  test::TempDir dir;
  struct NoStarts final : SystemPlatform {
    using SystemPlatform::SystemPlatform;
    fs::path executable_path() override { return exe; }
    int start_process(const fs::path&, const std::vector<std::string>&, const fs::path&) override { return 0; }
    fs::path exe;
  } platform(scratch_options(dir.path(), true));
  platform.exe = dir / "quorvix.exe";
  ASSERT_TRUE(write_file_atomic(platform.exe, "old launcher"));
  fs::create_directories(dir / "desktop");
  const fs::path shortcut = platform.desktop_shortcut_path("Quorvix");
  ASSERT_TRUE(platform.write_shortcut(shortcut, platform.exe, "Quorvix"));
  ManualDispatcher dispatcher;
  FakeClock clock;
  StartupFacts facts;
  facts.launcher_dir = path_gbk(dir.path()) + "/";
  facts.exe_name = "quorvix.exe";
  facts.install_folder = "Quorvix";
  AppSettings settings;
  settings.updates.engine_program = (dir / "no-engine").string();  // the direct download
  QuietFrontEnd front;
  Launcher launcher(settings, facts, platform, dispatcher, clock, &front);

  launcher.catalogue().self_update()(url);
  ui::WindowModel& win = launcher.windows().get(std::string(ui::kUpdateWindow));
  ui::WindowModel& message = launcher.windows().get(std::string(ui::kMessageWindow));
  bool opened = false;
  // Bounded: up to 10 s of real time.
  for (int i = 0; i < 1000 && !(opened && !win.visible()); ++i) {
    dispatcher.wait_for_work(10);
    dispatcher.run_pending();
    opened |= win.visible();
    if (clock.sleepers() > 0) clock.advance(100);
  }
  ASSERT_TRUE(opened);
  EXPECT_FALSE(win.visible());
  dispatcher.run_pending();
  EXPECT_TRUE(message.visible());
  EXPECT_EQ(message.control("标签1")->text, ui::text(ui::Text::update_launcher_start_failed));
  EXPECT_TRUE(front.quits.empty());
  EXPECT_EQ(read_file(platform.exe).value_or(""), "old launcher");
  EXPECT_FALSE(fs::exists(dir / "tmp" / kDelFile));
  EXPECT_EQ(platform.read_shortcut_target(shortcut), std::optional<fs::path>(platform.exe));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("quorvix") && e.path() != platform.exe) << e.path();
}
#endif

// The window's cancel button: the run stops in its pause, the window closes,
// the main window is free again and the opener learns the run was stopped.
TEST(UpdateFlow, TheCancelButtonStopsTheRunAndFreesTheMainWindow) {
  test::TempDir dir;
  SystemPlatform platform(scratch_options(dir.path(), false));
  ManualDispatcher dispatcher;
  FakeClock clock;
  StartupFacts facts;
  facts.launcher_dir = path_gbk(dir.path()) + "/";
  QuietFrontEnd front;
  Launcher launcher(AppSettings{}, facts, platform, dispatcher, clock, &front);
  fs::create_directories(dir / "G");
  write_file_atomic(dir / "G" / "a.dat", "a");
  UpdateTaskList tasks(2, UpdateTask{0, "", "a.dat", md5_hex("a"), "http://127.0.0.1:1/a"});
  launcher.updates().publish_tasks(tasks);

  std::optional<UpdateRunResult> closed;
  ASSERT_TRUE(open_update_window(launcher, tasks, "G", 0, [&](UpdateRunResult r) { closed = r; }));
  ui::WindowModel& win = launcher.windows().get(std::string(ui::kUpdateWindow));
  // The worker waits in its pause after the first task (the clock is not moved).
  for (int i = 0; i < 500 && clock.sleepers() == 0; ++i) {
    dispatcher.wait_for_work(10);
    dispatcher.run_pending();
  }
  ASSERT_GT(clock.sleepers(), 0);
  launcher.events().emit(ui::Event{ui::EventKind::click, std::string(ui::kUpdateWindow), update_controls::kCancel});
  for (int i = 0; i < 500 && !closed; ++i) {
    dispatcher.wait_for_work(10);
    dispatcher.run_pending();
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, UpdateRunResult::stopped);
  EXPECT_FALSE(win.visible());
  EXPECT_EQ(win.control("_整体进度")->text, "1/2");
  EXPECT_FALSE(launcher.overlays().overlay_of(std::string(ui::kMainWindow)).has_value());
  EXPECT_EQ(launcher.updates().tasks(), tasks);  // not consumed: nothing went on
  EXPECT_TRUE(front.quits.empty());
  EXPECT_TRUE(front.boxes.empty());
}

#ifndef _WIN32
// A download that stays too small: the box holds the numbered text and, under
// it, the file and why it failed.
TEST(UpdateFlow, ADownloadErrorSaysWhatFailedAndWhy) {
  nlohmann::json scenario = {{"release", {{"launchers", {{{"path", "/f/a.dat"}, {"text", std::string(20000, 'a')}}}}}}};
  test::ScenarioTestbed bed(scenario);
  ASSERT_EQ(bed.error(), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(bed.ports()["release"]["http"].get<int>()) + "/f/a.dat";
  test::TempDir dir;
  SystemPlatform platform(scratch_options(dir.path(), false));
  ManualDispatcher dispatcher;
  FakeClock clock;
  StartupFacts facts;
  facts.launcher_dir = path_gbk(dir.path()) + "/";
  AppSettings settings;
  settings.updates.engine_program = (dir / "no-engine").string();  // the direct download
  QuietFrontEnd front;
  Launcher launcher(settings, facts, platform, dispatcher, clock, &front);
  fs::create_directories(dir / "G");

  std::optional<UpdateRunResult> closed;
  ASSERT_TRUE(open_update_window(launcher, {{0, "", "a.dat", md5_hex("other"), url}}, "G", 0,
                                 [&](UpdateRunResult r) { closed = r; }));
  for (int i = 0; i < 1000 && !closed; ++i) {  // bounded: up to 10 s
    dispatcher.wait_for_work(10);
    dispatcher.run_pending();
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, UpdateRunResult::download_failed);
  const std::string line = ui::text(ui::Text::download_failed_prefix) + "a.dat" + utf8_to_gbk("（") +
                           ui::text(ui::Text::download_why_too_small) + "20000" +
                           ui::text(ui::Text::download_why_bytes) + utf8_to_gbk("）");
  EXPECT_EQ(front.boxes, std::vector<std::string>{ui::text(ui::Text::download_error_2001) + "\r\n" + line});
  EXPECT_EQ(front.quits, std::vector<int>{0});
  EXPECT_FALSE(fs::exists(dir / "G" / "a.dat"));
  EXPECT_FALSE(fs::exists(dir / "G" / "temp.bak"));
}
#endif

// The default built-in patch step stores what the launch pipeline reads; a block
// with too few fields or a game folder that is not one plain name changes nothing.
TEST(UpdateFlow, ClientPatchesAreStoredForTheLaunchAndStayInsideTheGameFolder) {
  test::TempDir dir;
  UpdateServices updates(default_update_settings());
  ClientBuildInput in;
  // The values f0 to f25 carry their own index, so "f23" in client_ini_name below shows that it
  // comes from index 23.
  for (int i = 0; i < 26; ++i) in.fields.push_back("f" + std::to_string(i));
  in.data_file = std::pair<std::string, Bytes>{"m.dat", "D"};
  in.part3 = "P3";
  const auto client = build_client("MZ", in);
  ASSERT_TRUE(client);
  UpdateTarget target;
  target.launcher_dir = dir.path();

  // Tried first, while nothing is stored, so that empty fields prove the refusal. Joined to the
  // launcher folder, ".." would put m.dat into the parent's data folder.
  target.game_folder = "..";
  apply_client_patches(updates, target, *client);
  EXPECT_FALSE(updates.builtin_patches().fields);
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "data" / "m.dat"));

  target.game_folder = "G";
  apply_client_patches(updates, target, *client);
  // A copy taken before the last call, which must leave the stored fields equal to it.
  const BuiltinPatchState stored = updates.builtin_patches();
  ASSERT_TRUE(stored.fields);
  EXPECT_EQ(stored.fields->client_ini_name, "f23");
  EXPECT_EQ(stored.lib_prefix.substr(0, 2), "P3");
  EXPECT_EQ(read_file(dir / "G" / "data" / "m.dat"), "D");

  apply_client_patches(updates, target, "MZ without a block");
  EXPECT_EQ(updates.builtin_patches().fields->all, stored.fields->all);
}

TEST(UpdateFlow, ClientPatchesKeepToTheUpdateSettingsLimits) {
  test::TempDir dir;
  auto doc = SettingsDocument::parse(R"({"block_max_plugins": 1})").value();
  UpdateServices updates(read_update_settings(doc).value());
  ClientBuildInput in;
  for (int i = 0; i < 26; ++i) in.fields.push_back("f" + std::to_string(i));
  in.plugins = {{"a.dll", "A"}, {"b.dll", "B"}};
  UpdateTarget target;
  target.launcher_dir = dir.path();
  target.game_folder = "G";
  apply_client_patches(updates, target, build_client("MZ", in).value());
  EXPECT_FALSE(updates.builtin_patches().fields);  // refused whole: nothing stored
  EXPECT_FALSE(fs::exists(dir / "G"));
}

}  // namespace
}  // namespace quorvix
