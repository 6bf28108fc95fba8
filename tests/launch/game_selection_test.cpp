#include "launch/game_selection.hpp"

#include <gtest/gtest.h>

#include "launch/display_settings.hpp"
#include "launch/game_folder.hpp"
#include "launch_fakes.hpp"
#include "support/test_support.hpp"
#include "ui/form.hpp"

namespace quorvix {
namespace {

using test::write_text;
using Args = std::array<std::string, 6>;

// The server list and the look-ups of a selection: each call in `log`, the
// answers set by the test.
class FakeSelectionPeers : public SelectionLists, public SelectionLookups {
 public:
  FakeSelectionPeers(std::vector<std::string>& log, const CatalogueService& catalogue)
      : log_(log), catalogue_(catalogue) {}
  void begin_new_selection() override { log_.push_back("new selection"); }
  void fetch_server_list() override { log_.push_back("fetch " + catalogue_.selection()->current.serverlist); }
  bool list_arrived() override { return arrived; }
  void resume_refresh() override { log_.push_back("resume refresh"); }
  bool is_favourite(const std::string& id) override { return id == "8"; }
  void probe_content_length(const std::string& url, std::function<void(int64_t)> done) override {
    log_.push_back("probe " + url);
    done(announced_size);
  }

  bool arrived = false;
  int64_t announced_size = 5;

 private:
  std::vector<std::string>& log_;
  const CatalogueService& catalogue_;
};

class GameSelectionTest : public ::testing::Test {
 protected:
  GameSelectionTest() {
    catalogue.make_default_game(CurrentGame{"home", "1", "", "", "", 0});
    selector = std::make_unique<GameSelector>(
        GameSelectionNeeds{platform, timers, main(), catalogue, updates, view, view, peers, peers, launcher_dir});
  }
  ui::WindowModel& main() { return windows.get(std::string(ui::kMainWindow)); }
  const CurrentGame& current() {
    snapshot = catalogue.selection();
    return snapshot->current;
  }

  test::TempDir tmp;
  std::filesystem::path launcher_dir = tmp / "launcher";
  test::FakePlatform platform{tmp.path()};
  FakeClock clock;
  TimerService timers{clock};
  ui::WindowSet windows;
  CatalogueService catalogue{default_catalogue_settings()};
  test::FakeUpdates updates;
  test::RecordingView view;
  std::vector<std::string>& log = view.log;
  FakeSelectionPeers peers{log, catalogue};
  bool& list_arrived = peers.arrived;
  std::shared_ptr<const GameSelection> snapshot;
  std::unique_ptr<GameSelector> selector;
};

TEST_F(GameSelectionTest, AFolderFromOutsideIsRefusedBeforeAnyStep) {
  main().set_enabled(ui::main_controls::kStartButton, true);
  const CurrentGame before = current();
  using namespace std::string_literals;
  // Mode 3: a plain name would start the program named after it.
  for (const std::string& folder :
       {"../evil"s, "a/b"s, ".."s, ""s, "\\\\host\\share"s, "nul\0byte"s, "nul"s, "..."s, "game."s, "x\x81"s, "a?b"s}) {
    EXPECT_EQ(selector->select_game(Args{folder, "9", "http://l", "http://d", "3", ""}), SelectResult::refused);
  }
  advance_timers(clock, timers, 5000);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(platform.started.empty());
  EXPECT_EQ(updates.windows_opened, 0);
  EXPECT_EQ(current(), before);
  EXPECT_TRUE(catalogue.selection()->before_first_selection);
  EXPECT_TRUE(main().control(ui::main_controls::kStartButton)->enabled);
  EXPECT_FALSE(std::filesystem::exists(launcher_dir));
}

TEST_F(GameSelectionTest, ANewGameRunsEveryStepInOrderAndFetchesItsList) {
  main().set_enabled("_注册帐号", true);
  EXPECT_EQ(selector->select_game(Args{"mir", "8", "http://p", "http://data", "1", "http://b"}),
            SelectResult::reloaded);
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect", "new selection", "status 7", "fetch http://p"}));
  EXPECT_FALSE(catalogue.selection()->before_first_selection);
  EXPECT_EQ(current(), (CurrentGame{"mir", "8", "http://p", "http://b", "http://data", 1}));
  for (const char* b : {"_注册帐号", "_密码找回", "_修改密码", "_开始游戏"}) EXPECT_FALSE(main().control(b)->enabled);
  EXPECT_TRUE(main().control("图形按钮4")->enabled);  // not the home game
  EXPECT_EQ(main().control("_游戏名称")->text, "mir");
  EXPECT_EQ(main().control("图形按钮7")->tag, 1);
  EXPECT_EQ(main().control("图形按钮7")->picture, "favourite_on");

  log.clear();
  selector->select_game(Args{"home", "1", "http://h", "", "0", ""});
  EXPECT_FALSE(main().control("图形按钮4")->enabled);  // the home game
  EXPECT_EQ(main().control("图形按钮7")->tag, 0);
}

TEST_F(GameSelectionTest, TheSameGameReloadsOnlyWithANonZeroMode) {
  selector->select_game(Args{"mir", "8", "http://p", "", "0", ""});
  list_arrived = true;
  log.clear();
  EXPECT_EQ(selector->select_game(Args{"other", "8", "http://q", "", "0", ""}), SelectResult::settings);
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect", "new selection", "status 7", "resume refresh"}));
  EXPECT_EQ(current().folder, "other");  // the folder is taken even without a reload
  EXPECT_EQ(current().serverlist, "http://p");
  log.clear();
  EXPECT_EQ(selector->select_game(Args{"mir", "8", "http://q", "", "2", ""}), SelectResult::reloaded);
  EXPECT_EQ(log.back(), "fetch http://q");
}

// Every selection stops the running list fetch. Choosing the current game again
// keeps a list that has reached the tree, and fetches again one that had not:
// otherwise a click while the list is on its way leaves the tree empty.
TEST_F(GameSelectionTest, TheSameGameAgainKeepsItsListOrFetchesItAgain) {
  const std::vector<std::string> common = {"disconnect", "new selection", "status 7"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = common;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    std::string current_mode, mode, source;
    bool arrived;
    SelectResult result;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      // Mode 0 keeps the game: the list stays, only its refresh runs on ...
      {"0", "0", "http://p", true, SelectResult::settings, with({"resume refresh"})},
      // ... or the fetch the selection stopped starts again.
      {"0", "0", "http://p", false, SelectResult::settings, with({"fetch http://p"})},
      {"1", "0", "http://p", false, SelectResult::settings, with({"fetch http://p"})},
      // A game without a list source, or one started by its own program, has no list to fetch.
      {"0", "0", "", false, SelectResult::settings, common},
      {"3", "0", "http://p", false, SelectResult::settings, common},
      // Modes 1 and 2 reload the game and fetch its list whatever the tree holds.
      {"1", "1", "http://p", true, SelectResult::reloaded, with({"fetch http://p"})},
      {"2", "2", "http://p", false, SelectResult::reloaded, with({"fetch http://p"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("current mode " + c.current_mode + ", mode " + c.mode + ", source " + c.source +
                 (c.arrived ? ", list arrived" : ", list on its way"));
    selector->select_game(Args{"other", "2", "http://o", "", "1", ""});
    selector->select_game(Args{"mir", "8", c.source, "", c.current_mode, ""});
    list_arrived = c.arrived;
    log.clear();
    EXPECT_EQ(selector->select_game(Args{"mir", "8", c.source, "", c.mode, ""}), c.result);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(GameSelectionTest, DisplaySettingsComeFromTheGamesSettingsFile) {
  struct Case {
    std::string ini;
    int64_t tag;
    int selection;
  };
  // The last case shows that section and key names are matched without regard to case:
  // windowmode=0 gives tag 0, where an unread key would have given the default of 1.
  const Case cases[] = {
      {"[Settings]\r\nWindowMode=1\r\nScreenMode=5\r\n", 1, 5},
      {"[Settings]\r\nWindowMode=2\r\n", 0, 2},  // not exactly "1": empty box; ScreenMode defaults to 2
      {"[Other]\r\n", 1, 2},                     // defaults
      {"[settings]\r\nwindowmode=0\r\nScreenMode=18\r\n", 0, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    // Resets both controls so that values left by the previous case cannot pass for this one's.
    set_window_mode(main(), false);
    main().set_selection(kResolutionList, 0);
    write_text(launcher_dir / "g" / "GameOfMir.ini", c.ini);
    // Id "1" is already current and the mode is 0, so this takes the path without a reload. The
    // settings are still read, from the newly given folder.
    selector->select_game(Args{"g", "1", "", "", "0", ""});
    EXPECT_EQ(main().control(kWindowModeBox)->tag, c.tag);
    EXPECT_EQ(main().control(kWindowModeBox)->picture, c.tag ? "window_mode_on" : "window_mode_off");
    EXPECT_EQ(main().control(kResolutionList)->selection, c.selection);
  }
  EXPECT_EQ(display_choice(main()).resolution, "1920 X 1080");
  EXPECT_EQ(main().control(kResolutionList)->items.size(), static_cast<size_t>(kResolutionCount));
  // Without a file the controls keep their state.
  selector->select_game(Args{"nofile", "1", "", "", "0", ""});
  // A missing file differs from a file without the keys: the latter would have set the default, 2.
  EXPECT_EQ(main().control(kResolutionList)->selection, 18);
}

TEST_F(GameSelectionTest, AGameWithItsOwnProgramIsStartedAndItsShortcutRemoved) {
  const auto program = launcher_dir / "solo" / "solo.exe";
  write_text(program, "12345");  // the announced size
  // The fake desktop's shortcuts are text files holding their target. Only b.lnk is both a .lnk
  // file and aimed at the program, so a removal that ignored either condition would also take
  // a.lnk or c.txt.
  write_text(tmp / "Desktop" / "a.lnk", (tmp / "elsewhere.exe").string());
  write_text(tmp / "Desktop" / "b.lnk", program.string());
  write_text(tmp / "Desktop" / "c.txt", program.string());

  selector->select_game(Args{"solo", "30", "", "http://d/solo.exe", "3", ""});
  EXPECT_TRUE(main().control(ui::main_controls::kTreeCover)->visible);
  EXPECT_EQ(current().id, "30");
  EXPECT_TRUE(platform.started.empty());
  // 499 ms and then 1 ms pin the delay at exactly 500 ms.
  advance_timers(clock, timers, 499);
  EXPECT_TRUE(platform.started.empty());
  advance_timers(clock, timers, 1);
  // The id changes to "0" once the start runs, so a later choice of game "30" is again a new game
  // and not a repeat.
  EXPECT_EQ(current().id, "0");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].program, program);
  EXPECT_TRUE(platform.started[0].args.empty());
  EXPECT_EQ(platform.started[0].working_dir, launcher_dir / "solo");
  EXPECT_EQ(updates.windows_opened, 0);
  EXPECT_EQ(log.back(), "minimise");
  for (const char* f : {"Data/Prguse2.wzl", "Data/Prguse2.wzx", "Map", "Wav"})
    EXPECT_TRUE(std::filesystem::exists(launcher_dir / "solo" / f)) << f;
  EXPECT_EQ(selector->game_program_path(), program);

  // Counted from the start of the program: the shortcut goes at 2000 ms, not earlier.
  advance_timers(clock, timers, 1999);
  EXPECT_TRUE(std::filesystem::exists(tmp / "Desktop" / "b.lnk"));
  advance_timers(clock, timers, 1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "Desktop" / "b.lnk"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "Desktop" / "a.lnk"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "Desktop" / "c.txt"));

  // The id was forgotten, so the same game starts again.
  selector->select_game(Args{"solo", "30", "", "http://d/solo.exe", "3", ""});
  advance_timers(clock, timers, 500);
  EXPECT_EQ(platform.started.size(), 2u);
}

TEST_F(GameSelectionTest, AMissingOrChangedProgramGoesThroughTheUpdateWindowFirst) {
  updates.auto_close = false;
  selector->select_game(Args{"solo", "30", "", "http://d/solo.exe", "4", ""});
  advance_timers(clock, timers, 500);
  EXPECT_EQ(updates.windows_opened, 1);  // missing program
  EXPECT_TRUE(platform.started.empty());
  write_text(launcher_dir / "solo" / "solo.exe", "old");  // 3 bytes, 5 announced
  updates.close_window();
  EXPECT_EQ(log.back(), "probe http://d/solo.exe");
  EXPECT_EQ(updates.windows_opened, 2);  // sizes differ
  EXPECT_TRUE(platform.started.empty());
  updates.close_window();
  EXPECT_EQ(platform.started.size(), 1u);

  // Cancelled: the program is neither probed nor started.
  fs::remove(launcher_dir / "solo" / "solo.exe");
  selector->select_game(Args{"solo", "30", "", "http://d/solo.exe", "4", ""});
  advance_timers(clock, timers, 500);
  EXPECT_EQ(updates.windows_opened, 3);
  const size_t logged = log.size();
  updates.cancel_window();
  advance_timers(clock, timers, 5000);
  EXPECT_EQ(updates.windows_opened, 3);
  EXPECT_EQ(log.size(), logged);
  EXPECT_EQ(platform.started.size(), 1u);
}

TEST_F(GameSelectionTest, ANewerSelectionCancelsThePendingStart) {
  selector->select_game(Args{"solo", "30", "", "", "3", ""});
  selector->select_game(Args{"mir", "8", "http://p", "", "1", ""});
  advance_timers(clock, timers, 5000);
  EXPECT_TRUE(platform.started.empty());
  // A leftover start would also have set the id to "0", so this catches a timer that outlived its
  // selection.
  EXPECT_EQ(current().id, "8");
}

}  // namespace
}  // namespace quorvix
