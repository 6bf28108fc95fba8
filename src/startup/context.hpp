#pragma once
// LauncherContext: the process-wide state shared by the subsystems. Texts are GBK.
// Subsystems keep their own state in their own records; this holds what several of
// them read. Fields of the current game and the catalogue are written by the
// start-up worker and the UI thread under `game_mutex`.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvix {

// One row of the operator's game list: fifteen text fields, `id` to `isshow`.
struct GameEntry {
  std::string id, gamename, showname, introduce, opentime, webhome, serverlist, gamedata;
  std::string icon, orderby, bgimage, m2, updateurl, serverlist2, isshow;
};

struct HomeGame {
  std::string id, folder, serverlist, serverlist2, gamedata;
  int m2 = 0;
};

struct LauncherContext {
  // Start-up.
  std::string launcher_dir;  // folder of the running executable, with a trailing separator
  std::string exe_name;      // file name of the running executable
  std::string uid;
  std::string default_game_id;
  std::string install_folder;

  // Main window set-up.
  std::string instance_key;
  std::string db_host, db_user, db_password, db_name;
  int32_t db_port = 3306;
  std::string web_base;
  bool before_first_selection = true;
  bool catalogue_opened = false;
  bool navigation_pending = true;
  std::string skin_library_path;

  // Current game and catalogue (guarded by game_mutex).
  mutable std::mutex game_mutex;
  std::string game_folder;
  std::string game_id, game_serverlist, game_serverlist2, game_data;
  int32_t game_m2 = 0;
  HomeGame home_game;
  std::vector<GameEntry> game_list;
  std::optional<int64_t> catalogue_refreshed_at;
  std::string catalogue_url;
  bool realname_required = false;
  std::string realname_api_url, agreement_url, privacy_url, support_url;
  std::vector<std::string> realname_regions;
};

}  // namespace quorvix
