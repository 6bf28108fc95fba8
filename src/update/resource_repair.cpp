/*
 * Deletes the current game's folder when the repair button is clicked. The handler asks the
 * binding for the folder name at each click; the name is then checked, joined to the launcher
 * folder and given to a recursive walk. File system failures are counted instead of thrown, so one
 * entry in use does not stop the rest.
 */
#include "update/resource_repair.hpp"

#include "ui/texts.hpp"
#include "update/safe_names.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// Removes everything below `dir` and then `dir`; counts what stays.
void remove_tree(const fs::path& dir, int& left) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Each entry has its own error code: `ec` controls the loop, and a failed removal stored there
    // would end the walk early.
    std::error_code e;
    // The status is that of the link itself, so a link to a folder takes the remove branch and is
    // not descended into.
    const auto st = it->symlink_status(e);
    if (!e && fs::is_directory(st)) {
      folders.push_back(it->path());
    } else if (!fs::remove(it->path(), e) || e) {
      ++left;
    }
  }
  if (ec) ++left;
  // Sub-folders wait until the listing is closed, so this level's files go first.
  for (const fs::path& f : folders) remove_tree(f, left);
  std::error_code e;
  // A folder that still holds something fails too: one locked file in game/data counts 3, for the
  // file, data and game.
  if (!fs::remove(dir, e) || e) ++left;
}

}  // namespace

bool is_repairable_game_folder(std::string_view game_folder_gbk) {
  return plain_name_path(game_folder_gbk).has_value();
}

RepairOutcome delete_game_folder(const fs::path& launcher_dir, std::string_view game_folder_gbk) {
  RepairOutcome out;
  if (game_folder_gbk.empty()) return out;
  const auto name = plain_name_path(game_folder_gbk);
  if (!name || launcher_dir.empty()) {
    out.result = RepairResult::refused;
    return out;
  }
  out.result = RepairResult::deleted;
  const fs::path folder = launcher_dir / *name;
  std::error_code ec;
  const auto st = fs::symlink_status(folder, ec);
  // A folder that does not exist ends as `deleted` with `left` at 0.
  if (ec || !fs::exists(st)) return out;
  // A game folder that is itself a link: the link goes, its target stays.
  if (!fs::is_directory(st)) {
    if (!fs::remove(folder, ec) || ec) out.left = 1;
    return out;
  }
  remove_tree(folder, out.left);
  return out;
}

void bind_resource_repair(ui::EventBus& events, ui::WindowModel& main_window, RepairBinding binding) {
  // The handler keeps a reference to the window, which must outlive the registration.
  // `show_message` must be set, while an unset `game_folder` is treated as no game.
  events.on(ui::EventKind::click, main_window.name(), kRepairButton,
            [&main_window, b = std::move(binding)](const ui::Event&) {
              const std::string folder = b.game_folder ? b.game_folder() : std::string();
              if (folder.empty()) {
                b.show_message(ui::text(ui::Text::repair_no_game));
                return;
              }
              main_window.set_enabled(kRepairButton, false);
              delete_game_folder(b.launcher_dir, folder);
              b.show_message(ui::text(ui::Text::repair_done));
              main_window.set_enabled(kRepairButton, true);
            });
}

}  // namespace quorvix
