/*
 * Turns the arguments of one page call into the current game, then brings the main window and the
 * server list in line with it.
 */
#include "app/interim_selection.hpp"

#include "app/browser_bridge.hpp"
#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "base/text.hpp"

namespace quorvix {

void select_game_from_page(Launcher& launcher, const ui::WebCmdArgs& args) {
  const std::string& name = args[0];
  // The name is also the game's folder: a page cannot point it elsewhere.
  if (!is_plain_folder_name(name)) return;
  CatalogueService& catalogue = launcher.catalogue().catalogue();
  catalogue.update([&](GameSelection& s) {
    // The page's order differs from the field order: args[5], the second list source, goes before
    // args[3].
    s.current = CurrentGame{name, args[1], args[2], args[5], args[3], c_atoi(args[4])};
    s.before_first_selection = false;
  });
  const auto s = catalogue.selection();
  ui::WindowModel& main = launcher.main_window();
  main.set_text("_游戏名称", name);
  // Ids are compared as numbers, so "07" and "7" count as the same game.
  main.set_enabled("图形按钮4", s->home_game.id.empty() || c_atoi(args[1]) != c_atoi(s->home_game.id));
  show_favourite_state(launcher, args[1]);
  show_display_settings(launcher, name);
  ListRetrieval& lists = launcher.servers().retrieval();
  lists.begin_new_selection();
  lists.start_fetch(ListSources{s->current.serverlist, s->current.serverlist2});
}

}  // namespace quorvix
