#pragma once
// Resource repair: the main window's "_资源修复" button deletes the current
// game's whole folder, so the next launch fetches the client again.
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/dispatch.hpp"
#include "base/worker.hpp"

#include "ui/events.hpp"
#include "ui/form.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

inline constexpr const char* kRepairButton = ui::main_controls::kRepairButton;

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
// removed (a running game's file) stays and the walk goes on. A stop request
// ends the walk early (what is left stays).
RepairOutcome delete_game_folder(const std::filesystem::path& launcher_dir, std::string_view game_folder_gbk,
                                 std::stop_token stop = {});

struct RepairBinding {
  std::filesystem::path launcher_dir;
  std::function<std::string()> game_folder;              // current game's folder, GBK; UI thread
  std::function<void(const std::string&)> show_message;  // the launcher's message window; UI thread
  // Where the deletion runs and how its end comes back to the UI thread. Both
  // set: on the worker (one repair at a time). Either missing: on the caller's
  // thread, blocking it (tools and tests without a UI thread).
  SupersedingWorker* worker = nullptr;
  Dispatcher* dispatcher = nullptr;
  // The deletion itself (default delete_game_folder); runs on the worker.
  std::function<RepairOutcome(const std::filesystem::path&, const std::string&, std::stop_token)> remove;
};

// Registers the button's click handler (UI thread). Without a current game it
// shows "请先选择游戏后再进行修复...". Otherwise it disables the button and
// starts the deletion on the worker, and returns: the window stays live, the
// disabled button shows the repair is running and a second click does nothing.
// When the deletion has ended, on the UI thread: "资源修复完成..." (in every
// case), then the button is enabled again.
void bind_resource_repair(ui::EventBus& events, ui::WindowModel& main_window, RepairBinding binding);

}  // namespace quorvix
