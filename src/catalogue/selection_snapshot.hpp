#pragma once
// The selection snapshot: the catalogue and the current game as one immutable
// value (GameSelection), published whole by CatalogueService. Texts are GBK.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/game_entry.hpp"

namespace quorvix {

struct HomeGame {
  std::string id, folder, serverlist, serverlist2, gamedata;
  int32_t m2 = 0;
  bool operator==(const HomeGame&) const = default;
};

// The game the player has chosen (or the home game before any choice).
struct CurrentGame {
  std::string folder;
  std::string id, serverlist, serverlist2, data;
  int32_t m2 = 0;
  bool operator==(const CurrentGame&) const = default;
};

struct GameSelection {
  std::vector<GameEntry> games;
  HomeGame home_game;
  CurrentGame current;
  bool before_first_selection = true;   // no game has been chosen yet
  std::optional<int64_t> refreshed_at;  // clock ms of the last catalogue refresh
  std::string catalogue_url;
  bool realname_required = false;
  std::string realname_api_url, agreement_url, privacy_url, support_url;
  std::vector<std::string> realname_regions;
};

}  // namespace quorvix
