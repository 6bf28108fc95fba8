#pragma once
// select_game: the launcher's handler of the page's game-selection call (WebCmd
// with six texts: folder, id, primary list source, game data address, mode,
// backup list source). It makes the game current in the catalogue service,
// restores the display settings from the game's "GameOfMir.ini", and starts the
// server list fetch; a game of mode 3 or more has no list and is started by its
// own program, named after its folder.
//
// The folder comes from a page script, so it must be one plain folder name
// (is_plain_folder_name); anything else is refused before any step runs: no
// link is released, nothing changes, nothing is started or written.
//
// Waits ("after 500 ms", "after 2000 ms") are one-shot timers on the UI thread,
// and the update window is a continuation: the UI stays live and nothing spins
// an event loop. A newer selection cancels what an older one still had pending.
//
// Threads: every member runs on the UI thread; the ports are called there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/timers.hpp"
#include "catalogue/catalogue_service.hpp"
#include "launch/launch_ports.hpp"
#include "platform/platform.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

// The server list of the current game as a selection drives it.
class SelectionLists {
 public:
  virtual ~SelectionLists() = default;
  // What the game before still had going ends: the server check, the list
  // fetch and its refresh, the pending list text and the list reply buffer.
  virtual void begin_new_selection() = 0;
  // The list fetch of the current game started.
  virtual void fetch_server_list() = 0;
  // Whether the tree holds (or is parsing) a list fetched for the current game.
  virtual bool list_arrived() = 0;
  // The background refresh of the shown list is started again, if it asks for one.
  virtual void resume_refresh() = 0;
};

// What a selection looks up elsewhere: the favourites and the size a download announces.
class SelectionLookups {
 public:
  virtual ~SelectionLookups() = default;
  virtual bool is_favourite(const std::string& game_id) = 0;
  // The size `url` announces (HEAD); `done` (a completion) runs later on the UI
  // thread, with a negative size when it is unknown.
  virtual void probe_content_length(const std::string& url, std::function<void(int64_t)> done) = 0;
};

struct GameSelectionNeeds {
  Platform& platform;
  TimerService& timers;
  ui::WindowModel& main;
  CatalogueService& catalogue;
  LaunchUpdateFlow& updates;
  LaunchView& view;
  LoginControl& login;
  SelectionLists& lists;
  SelectionLookups& lookups;
  std::filesystem::path launcher_dir;
};

enum class SelectResult {
  refused,   // the folder is not one plain folder name: nothing happened
  settings,  // same game: the display settings were reloaded, its list kept or fetched again
  reloaded,  // the game was made current (and its list fetch or program started)
};

class GameSelector {
 public:
  static constexpr int64_t kProgramDelayMs = 500;
  static constexpr int64_t kShortcutDelayMs = 2000;

  explicit GameSelector(GameSelectionNeeds needs);
  ~GameSelector();
  GameSelector(const GameSelector&) = delete;
  GameSelector& operator=(const GameSelector&) = delete;

  SelectResult select_game(const std::array<std::string, 6>& args);

  // The program started for the last game of mode 3 or more.
  const std::filesystem::path& game_program_path() const { return game_program_path_; }

 private:
  void keep_or_refetch_list();
  void start_own_program(uint64_t generation);
  void after_update_window(uint64_t generation, const std::filesystem::path& program, bool probed);
  void run_program(const std::filesystem::path& program);
  // Runs fn once after ms unless a newer selection cancels it first (fn is the
  // timer's callback).
  void after(int64_t ms, std::function<void()> fn);
  void cancel_pending();

  GameSelectionNeeds n_;
  uint64_t generation_ = 0;
  std::vector<TimerId> pending_;
  std::filesystem::path game_program_path_;
};

}  // namespace quorvix
