#pragma once
// One row of the operator's game list: fifteen GBK texts, kept as read.
//
// Note for the composition root: startup/context.hpp still declares its own
// GameEntry with the same fields; it is to include this header instead.
#include <array>
#include <string>
#include <string_view>

namespace quorvix {

struct GameEntry {
  std::string id, gamename, showname, introduce, opentime, webhome, serverlist, gamedata;
  std::string icon, orderby, bgimage, m2, updateurl, serverlist2, isshow;
};

// The fields by their column (and JSON key) names, in row order, so readers of
// the remote table and of JSON files fill an entry by name.
struct GameEntryField {
  std::string_view name;
  std::string GameEntry::*member;
};

inline constexpr std::array<GameEntryField, 15> kGameEntryFields{{
    {"id", &GameEntry::id},
    {"gamename", &GameEntry::gamename},
    {"showname", &GameEntry::showname},
    {"introduce", &GameEntry::introduce},
    {"opentime", &GameEntry::opentime},
    {"webhome", &GameEntry::webhome},
    {"serverlist", &GameEntry::serverlist},
    {"gamedata", &GameEntry::gamedata},
    {"icon", &GameEntry::icon},
    {"orderby", &GameEntry::orderby},
    {"bgimage", &GameEntry::bgimage},
    {"m2", &GameEntry::m2},
    {"updateurl", &GameEntry::updateurl},
    {"serverlist2", &GameEntry::serverlist2},
    {"isshow", &GameEntry::isshow},
}};

}  // namespace quorvix
