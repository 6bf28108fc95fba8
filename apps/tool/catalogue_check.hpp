#pragma once
// What the launcher will refuse or show oddly in an operator's game rows.
#include <string>
#include <vector>

#include "catalogue/game_entry.hpp"

namespace quorvix::tool {

struct CatalogueFinding {
  std::string id;  // the row's id (GBK), as the row gives it
  // True when the row will not work at all (the game cannot be chosen,
  // installed or started); false when it works, but oddly (a name cut short,
  // a list source that is never used).
  bool breaks = false;
  std::string reason;  // UTF-8, one line
};

// One finding per problem, rows in their order. `no_gbk_fields` names, per row
// (same index as `games`), the fields whose text had no GBK form when read.
std::vector<CatalogueFinding> check_catalogue_rows(const std::vector<GameEntry>& games,
                                                   const std::vector<std::vector<std::string>>& no_gbk_fields = {});

}  // namespace quorvix::tool
