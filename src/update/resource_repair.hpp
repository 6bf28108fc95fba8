#pragma once
// Resource repair: the main window's "_资源修复" button deletes the current
// game's whole folder, so the next launch fetches the client again.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

inline constexpr const char* kRepairButton = "_资源修复";

// A game folder that may be deleted: one plain folder name (GBK) under the
// launcher folder. Empty, ".", "..", a name with a separator or a drive, and
// anything that does not convert to a file name are refused, so the joined path
// can never be the launcher folder, a root or a place outside.
bool is_repairable_game_folder(std::string_view game_folder_gbk);

enum class RepairResult {
  no_game,  // game_folder empty: nothing done
  refused,  // the name fails the check above: nothing deleted
  deleted,  // the folder was walked; `left` entries could not be removed
};

struct RepairOutcome {
  RepairResult result = RepairResult::no_game;
  int left = 0;
};

// Deletes launcher_dir / game_folder: files first, sub-folders depth-first, then
// the folder itself. Links are removed, never followed. An entry that cannot be
// removed (a running game's file) stays and the walk goes on.
RepairOutcome delete_game_folder(const std::filesystem::path& launcher_dir, std::string_view game_folder_gbk);

struct RepairBinding {
  std::filesystem::path launcher_dir;
  std::function<std::string()> game_folder;              // current game's folder, GBK
  std::function<void(const std::string&)> show_message;  // the launcher's message window
};

// Registers the button's click handler. UI thread: the deletion blocks the
// window until it is done, with the button disabled meanwhile. Messages:
// "请先选择游戏后再进行修复..." without a current game, otherwise "资源修复完成..."
// in every case.
void bind_resource_repair(ui::EventBus& events, ui::WindowModel& main_window, RepairBinding binding);

}  // namespace quorvix
