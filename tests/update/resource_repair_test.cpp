#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/dispatch.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/worker.hpp"
#include "support/test_support.hpp"
#include "ui/events.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"
#include "ui/window_model.hpp"
#include "update/resource_repair.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The file two levels down makes the deletion work through subfolders; a plain remove of a
// non-empty folder would fail.
void make_game(const fs::path& g) {
  fs::create_directories(g / "data" / "deep");
  write_file_atomic(g / "Client.exe", "MZ");
  write_file_atomic(g / "data" / "deep" / "x.bin", "x");
}

TEST(ResourceRepair, NamesThatAreNotOnePlainFolderAreRefused) {
  for (const char* name : {"..", ".", "a/b", "a\\b", "/", "\\", "C:", "C:\\", "../launcher", "x\x01"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    // The tree is made anew for each name, so a deletion caused by one name cannot affect the next
    // round.
    make_game(dir / "launcher" / "game");
    EXPECT_FALSE(is_repairable_game_folder(name));
    EXPECT_EQ(delete_game_folder(dir / "launcher", name).result, RepairResult::refused);
    EXPECT_TRUE(fs::exists(dir / "launcher" / "game" / "data" / "deep" / "x.bin"));
  }
  // An empty name gives its own result, no_game, rather than refused, even with a launcher folder
  // that does not exist.
  EXPECT_EQ(delete_game_folder("/nonexistent", "").result, RepairResult::no_game);
  // Names are passed as GBK bytes, so bytes outside ASCII must be accepted.
  EXPECT_TRUE(is_repairable_game_folder(utf8_to_gbk("传奇")));
}

TEST(ResourceRepair, DeletesTheWholeFolderButNeverFollowsALink) {
  test::TempDir dir;
  const fs::path launcher = dir / "launcher";
  const fs::path game = launcher / gbk_path(utf8_to_gbk("传奇"));
  make_game(game);
  fs::create_directories(dir / "outside");
  // This file can be reached through the link inside the game folder. It is lost if the deletion
  // descends into the link instead of removing the link itself.
  write_file_atomic(dir / "outside" / "keep.txt", "keep");
  std::error_code link_error;
  fs::create_directory_symlink(dir / "outside", game / "link", link_error);
#ifdef _WIN32
  if (link_error)
    GTEST_SKIP() << "wine makes no folder links (" << link_error.message() << "); the Linux build checks this";
#endif
  ASSERT_FALSE(link_error) << link_error.message();
  write_file_atomic(launcher / "sibling.txt", "s");

  const RepairOutcome r = delete_game_folder(launcher, utf8_to_gbk("传奇"));
  EXPECT_EQ(r.result, RepairResult::deleted);
  EXPECT_EQ(r.left, 0);
  EXPECT_FALSE(fs::exists(game));
  EXPECT_EQ(read_file(dir / "outside" / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(launcher / "sibling.txt"));
  // Nothing there any more is not a failure.
  EXPECT_EQ(delete_game_folder(launcher, utf8_to_gbk("传奇")).left, 0);
}

TEST(ResourceRepair, TheButtonDeletesOnTheWorkerAndReportsOnTheUiThread) {
  test::TempDir dir;
  make_game(dir / "game");
  ui::WindowSet windows;
  ui::EventBus events;
  ManualDispatcher dispatcher;
  SupersedingWorker worker;  // after the dispatcher: joined first
  std::string folder;
  std::vector<std::string> shown;
  std::vector<bool> enabled_at_message;
  ui::WindowModel& main = windows.get(std::string(ui::kMainWindow));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> removals{0};
  std::thread::id remover;
  RepairBinding b;
  b.launcher_dir = dir.path();
  b.game_folder = [&] { return folder; };
  b.show_message = [&](const std::string& m) {
    shown.push_back(m);
    enabled_at_message.push_back(main.control(kRepairButton)->enabled);
  };
  b.worker = &worker;
  b.dispatcher = &dispatcher;
  b.remove = [&](const fs::path& d, const std::string& f, std::stop_token stop) {
    ++removals;
    remover = std::this_thread::get_id();
    released.wait_for(std::chrono::seconds(20));  // bounded: a deletion on the UI thread would hang the click
    return delete_game_folder(d, f, stop);
  };
  bind_resource_repair(events, main, std::move(b));
  const ui::Event click{ui::EventKind::click, std::string(ui::kMainWindow), kRepairButton};

  events.emit(click);  // no current game: answered at once, nothing started
  EXPECT_EQ(shown, std::vector<std::string>{ui::text(ui::Text::repair_no_game)});
  EXPECT_EQ(removals, 0);

  folder = "game";
  events.emit(click);  // returns while the deletion waits on the worker
  EXPECT_FALSE(main.control(kRepairButton)->enabled);
  events.emit(click);  // a second click while it runs does nothing
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "game"));

  release.set_value();
  for (int i = 0; i < 500 && dispatcher.size() == 0; ++i) dispatcher.wait_for_work(10);
  ASSERT_EQ(dispatcher.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "game"));  // deleted on the worker
  EXPECT_EQ(shown.size(), 1u);             // the result waits for the UI thread
  EXPECT_FALSE(main.control(kRepairButton)->enabled);
  dispatcher.run_pending();
  EXPECT_EQ(shown.back(), ui::text(ui::Text::repair_done));
  EXPECT_EQ(enabled_at_message.back(), false);  // the message comes before the button is enabled again
  EXPECT_TRUE(main.control(kRepairButton)->enabled);
  EXPECT_EQ(removals, 1);
  EXPECT_NE(remover, std::this_thread::get_id());
}

TEST(ResourceRepair, WithoutAWorkerARefusedNameStillEndsWithTheCompletionMessage) {
  test::TempDir dir;
  make_game(dir / "launcher" / "game");
  ui::WindowSet windows;
  ui::EventBus events;
  std::vector<std::string> shown;
  ui::WindowModel& main = windows.get(std::string(ui::kMainWindow));
  RepairBinding b;
  b.launcher_dir = dir / "launcher";
  b.game_folder = [] { return std::string(".."); };
  b.show_message = [&](const std::string& m) { shown.push_back(m); };
  bind_resource_repair(events, main, std::move(b));
  events.emit({ui::EventKind::click, std::string(ui::kMainWindow), kRepairButton});
  EXPECT_EQ(shown, std::vector<std::string>{ui::text(ui::Text::repair_done)});
  EXPECT_TRUE(fs::exists(dir / "launcher" / "game" / "data" / "deep" / "x.bin"));
  EXPECT_TRUE(main.control(kRepairButton)->enabled);
}

}  // namespace
}  // namespace quorvix
