#pragma once
// The game selection of a WebCmd call, as far as the server tree needs it: the
// chosen game becomes current, its name goes to the game-name label, its
// server list is fetched from its sources, and the home button is enabled when
// it is not the home game. UI thread.
#include "ui/events.hpp"

namespace quorvix {

class Launcher;

// Arguments as the page passes them: gamename, id, serverlist, gamedata, m2,
// serverlist2 (GBK). A name that is not a plain folder name is refused.
void select_game_from_page(Launcher& launcher, const ui::WebCmdArgs& args);

}  // namespace quorvix
