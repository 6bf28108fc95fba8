#include "app/launch_services.hpp"

#include "base/gbk.hpp"
#include "base/system.hpp"
#include "serverlist/server_tree.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {

LaunchServices::LaunchServices(const Needs& n)
    : events_(n.events),
      messages_(n.messages),
      flow_(n.updates, n.update_window, n.catalogue, n.http, n.dispatcher, gbk_path(n.launcher_dir)),
      game_interface_(n.box),
      view_(n.windows, n.messages, n.front_end, n.main_window_id),
      login_(n.login),
      inputs_(n.catalogue, n.local_db, n.tree, n.login, n.updates, n.windows.get(std::string(ui::kMainWindow))),
      lists_(n.tree, n.retrieval, n.catalogue),
      lookups_(n.local_db, n.http, n.dispatcher),
      // The launch took the login link's buttons away; back from the client, the
      // player's server is checked again so that it can be played or changed at once.
      watch_(n.platform, n.timers, static_cast<int>(current_process_id()),
             [front_end = n.front_end, &tree = n.tree] {
               if (front_end) front_end->raise_window(std::string(ui::kMainWindow));
               tree.reselect_kept();
             }),
      selector_(GameSelectionNeeds{n.platform, n.timers, n.windows.get(std::string(ui::kMainWindow)), n.catalogue,
                                   flow_, view_, login_, lists_, lookups_, gbk_path(n.launcher_dir)}),
      pipeline_(LaunchNeeds{n.platform, n.dispatcher, n.timers, n.windows.get(std::string(ui::kMainWindow)), flow_,
                            game_interface_, watch_, view_, login_, inputs_, n.settings, n.launcher_dir,
                            current_process_id()}) {}

// Defaulted here, where Flow is a complete type. Members go in reverse order of declaration: the
// pipeline and the selector before the watch and the flow they refer to, and alive_ before the
// probe worker.
LaunchServices::~LaunchServices() = default;

void LaunchServices::bind() {
  ui::EventBus& events = events_;
  // A page that chooses a game under a folder name the launcher refuses gets
  // nothing done, and the player is told the game cannot be chosen.
  events.on_webcmd([this](const ui::WebCmdArgs& args) {
    if (selector_.select_game(args) == SelectResult::refused)
      messages_.show_message(ui::text(ui::Text::game_cannot_be_chosen));
  });
  events.on(ui::EventKind::click, std::string(ui::kMainWindow), ui::main_controls::kStartButton,
            [this](const ui::Event&) { pipeline_.start_game(); });
}

}  // namespace quorvix
