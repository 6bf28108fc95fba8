/*
 * Tests the deletion of a game folder below the launcher folder, first by calling the functions
 * directly and then through clicks on the repair button. Each test builds its own small game tree
 * in a temporary folder and looks at the disk afterwards, so a wrong deletion shows even when the
 * returned result looks right.
 */
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/gbk.hpp"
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

TEST(ResourceRepair, ButtonShowsItsMessagesAndDeletesOnlyWithACurrentGame) {
  test::TempDir dir;
  make_game(dir / "game");
  ui::WindowSet windows;
  ui::EventBus events;
  // The callback captures this by reference, so assigning it between clicks changes the current
  // game without binding again.
  std::string folder;
  std::vector<std::string> shown;
  std::vector<bool> enabled_while_deleting;
  ui::WindowModel& main = windows.get(std::string(ui::kMainWindow));
  bind_resource_repair(events, main,
                       {dir.path(), [&] { return folder; },
                        [&](const std::string& m) {
                          shown.push_back(m);
                          // Samples the button at the moment a message is shown, because after
                          // emit returns it is already enabled again.
                          enabled_while_deleting.push_back(main.control(kRepairButton)->enabled);
                        }});
  const ui::Event click{ui::EventKind::click, std::string(ui::kMainWindow), kRepairButton};

  events.emit(click);
  EXPECT_EQ(shown, std::vector<std::string>{ui::text(ui::Text::repair_no_game)});
  EXPECT_TRUE(fs::exists(dir / "game"));

  folder = "game";
  events.emit(click);
  EXPECT_FALSE(fs::exists(dir / "game"));
  EXPECT_EQ(shown.back(), ui::text(ui::Text::repair_done));
  EXPECT_FALSE(enabled_while_deleting.back());  // the message comes before the button is enabled again
  EXPECT_TRUE(main.control(kRepairButton)->enabled);

  // A refused name still ends with the completion message and deletes nothing.
  folder = "..";
  events.emit(click);
  EXPECT_EQ(shown.back(), ui::text(ui::Text::repair_done));
  // From dir.path() the name ".." leads to its parent, so the temporary folder itself would be
  // gone if the name were followed.
  EXPECT_TRUE(fs::exists(dir.path()));
}

}  // namespace
}  // namespace quorvix
