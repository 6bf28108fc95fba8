#include "app/launch_services.hpp"

#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "base/gbk.hpp"
#include "base/system.hpp"
#include "ui/texts.hpp"

namespace quorvix {

LaunchServices::LaunchServices(Launcher& launcher, BoxInterface& box)
    : launcher_(launcher),
      flow_(launcher),
      game_interface_(box),
      view_(launcher),
      login_(launcher.servers().login_link()),
      inputs_(launcher.catalogue().catalogue(), launcher.catalogue().local_db(), launcher.servers().tree(),
              launcher.servers().login_link(), launcher.updates(), launcher.main_window()),
      lists_(launcher.servers().tree(), launcher.servers().retrieval(), launcher.catalogue().catalogue()),
      lookups_(launcher.catalogue().local_db(), launcher.servers().http(), launcher.dispatcher()),
      // The launch took the login link's buttons away; back from the client, the
      // player's server is checked again so that it can be played or changed at once.
      watch_(launcher.platform(), launcher.timers(), static_cast<int>(current_process_id()),
             [&launcher] {
               if (launcher.front_end()) launcher.front_end()->raise_window(std::string(ui::kMainWindow));
               launcher.servers().tree().reselect_kept();
             }),
      selector_(GameSelectionNeeds{launcher.platform(), launcher.timers(), launcher.main_window(),
                                   launcher.catalogue().catalogue(), flow_, view_, login_, lists_, lookups_,
                                   gbk_path(launcher.facts().launcher_dir)}),
      pipeline_(LaunchNeeds{launcher.platform(), launcher.dispatcher(), launcher.timers(), launcher.main_window(), flow_,
                            game_interface_, watch_, view_, login_, inputs_, launcher.settings().launch,
                            launcher.facts().launcher_dir, current_process_id()}) {}

LaunchServices::~LaunchServices() = default;

void LaunchServices::bind() {
  ui::EventBus& events = launcher_.events();
  // A page that chooses a game under a folder name the launcher refuses gets
  // nothing done, and the player is told the game cannot be chosen.
  events.on_webcmd([this](const ui::WebCmdArgs& args) {
    if (selector_.select_game(args) == SelectResult::refused)
      launcher_.show_message(ui::text(ui::Text::game_cannot_be_chosen));
  });
  events.on(ui::EventKind::click, std::string(ui::kMainWindow), ui::main_controls::kStartButton,
            [this](const ui::Event&) { pipeline_.start_game(); });
}

}  // namespace quorvix
