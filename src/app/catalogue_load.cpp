#include "app/catalogue_load.hpp"

#include <array>
#include <functional>

#include "app/browser_bridge.hpp"
#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "base/diag_log.hpp"
#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "catalogue/list_images.hpp"
#include "catalogue/web_catalogue.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// A reported size up to and including this many bytes never starts a self-update.
constexpr int64_t kSelfUpdateMinBytes = 50'000;
constexpr std::chrono::seconds kWebTimeout{15};

// The default game's name is its folder: one that is no plain folder name is
// never made current (nothing could be started from it).
bool default_game_plain(const std::string& gamename) {
  if (is_plain_folder_name(gamename)) return true;
  diag_log("catalogue", "default game refused: its name is no plain folder name");
  return false;
}

bool database_mode_load(Launcher& launcher) {
  CatalogueServices& cat = launcher.catalogue();
  // The mode and counts only: the connection settings never reach the log.
  if (!cat.refresher().refresh_catalogue(false)) {
    diag_log("catalogue", "database not read; web mode");
    return false;
  }
  cat.set_database_mode(true);
  write_list_images(cat.html_dir());

  const StartupFacts& facts = launcher.facts();
  const auto s = cat.catalogue().selection();
  diag_log("catalogue", "database mode, " + std::to_string(s->games.size()) + " games");
  const int wanted = c_atoi(facts.default_game_id);
  for (const GameEntry& e : s->games) {
    if (c_atoi(e.id) != wanted) continue;
    if (default_game_plain(e.gamename)) {
      cat.catalogue().make_default_game(
          CurrentGame{e.gamename, e.id, e.serverlist, e.serverlist2, e.gamedata, c_atoi(e.m2)});
      launcher.dispatcher().post(
          [&launcher, name = e.gamename] { launcher.main_window().set_text(ui::main_controls::kGameName, name); });
    }
    self_update_check(launcher, e.updateurl);
    break;
  }
  cat.catalogue().set_catalogue_url("file:///html\\games.html");
  return true;
}

std::string body_text(const Bytes& body) {
  return decode_utf8_text(body);
}

void web_mode_load(Launcher& launcher, std::stop_token stop) {
  CatalogueServices& cat = launcher.catalogue();
  const HttpClient& http = launcher.servers().http();
  const std::string& web = cat.catalogue().connection().web_base;
  const StartupFacts& facts = launcher.facts();
  cat.set_database_mode(false);

  const std::string url = web + "/defaultGame?gid=" + facts.default_game_id;
  auto request = [&] {
    HttpRequest r;
    r.url = url;
    r.timeout = kWebTimeout;
    r.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(kWebTimeout);
    r.stop = stop;
    return r;
  };
  const std::array<std::function<std::string()>, 3> routes{
      [&] { return body_text(http.page_fetch(request()).body); },
      [&] { return http.session_request(request()).text; },
      [&] { return body_text(http.plain_get(url).value_or(Bytes{})); },
  };
  const std::string text = fetch_default_game_text(routes, launcher.clock(), stop);
  if (stop.stop_requested()) return;
  diag_log("catalogue", text.empty() ? "web mode: no default game answer" : "web mode: default game answered");
  if (auto game = parse_default_game(text)) {
    if (default_game_plain(game->gamename)) {
      cat.catalogue().make_default_game(
          CurrentGame{game->gamename, game->id, game->serverlist, game->serverlist2, game->gamedata, game->m2});
      launcher.dispatcher().post([&launcher, name = game->gamename, m2 = game->m2] {
        launcher.main_window().set_text(ui::main_controls::kGameName, name);
        if (m2 > 1) launcher.main_window().set_enabled(ui::main_controls::kStartButton, true);
      });
    }
    self_update_check(launcher, game->updateurl);
  } else {
    launcher.dispatcher().post([&launcher] { launcher.show_message(ui::text(ui::Text::default_game_read_failed)); });
  }

  HttpRequest config_request;
  config_request.url = web + "/getconfig/" + facts.uid;
  config_request.timeout = kWebTimeout;
  config_request.stop = stop;
  if (auto config = parse_web_config(body_text(http.page_fetch(config_request).body))) {
    cat.catalogue().apply_configuration(CatalogueConfiguration{config->realname_required, config->realname_api_url,
                                                               std::nullopt, config->agreement_url, config->privacy_url,
                                                               config->support_url});
    if (config->notice)
      launcher.dispatcher().post([&launcher, notice = *config->notice] { launcher.notice().start(notice); });
  }
  cat.catalogue().set_catalogue_url(web + "/gamelist?id=" + facts.uid);
}

}  // namespace

bool self_update_check(Launcher& launcher, const std::string& launcher_url) {
  const StartupFacts& facts = launcher.facts();
  if (launcher.platform().exists(gbk_path(facts.launcher_dir) / "Demo.exe")) return false;
  if (launcher_url.size() <= 10) return false;
  const auto& start = launcher.catalogue().self_update();
  if (!start) return false;
  const HttpResult<int64_t> remote = launcher.servers().http().probe_content_length(launcher_url);
  std::error_code ec;
  const auto local = std::filesystem::file_size(gbk_path(facts.launcher_dir + facts.exe_name), ec);
  if (!remote || *remote <= kSelfUpdateMinBytes || (!ec && static_cast<int64_t>(local) == *remote)) return false;
  start(launcher_url);
  return true;
}

void load_catalogue_at_start(Launcher& launcher, std::stop_token stop) {
  // (The shell's file-association notice has no counterpart here.)
  if (!database_mode_load(launcher)) web_mode_load(launcher, stop);
  if (stop.stop_requested()) return;

  CatalogueServices& cat = launcher.catalogue();
  const CurrentGame game = cat.catalogue().selection()->current;
  // Display settings, timers and the favourite button: window work, in order.
  launcher.dispatcher().post([&launcher, game] {
    show_display_settings(launcher.main_window(), launcher.facts().launcher_dir, game.folder);
    if (BrowserBridge* bridge = launcher.catalogue().bridge()) bridge->start_timers();
    launcher.first_navigation().start(
        [&launcher] { return launcher.catalogue().catalogue().selection()->catalogue_url; },
        [&launcher](const std::string&) { launcher.catalogue().catalogue().set_navigation_pending(true); });
    show_favourite_state(launcher.main_window(), launcher.catalogue().local_db(), game.id);
  });

  // The first server-list fetch of the default game, on this thread. A game
  // without any list source (or no default game) has nothing to fetch.
  ListRetrieval& lists = launcher.servers().retrieval();
  if (!game.serverlist.empty() || !game.serverlist2.empty())
    lists.fetch_at_startup(ListSources{game.serverlist, game.serverlist2}, lists.current_run(stop));
  if (stop.stop_requested()) return;

  const StartupFacts& facts = launcher.facts();
  const auto bak = gbk_path(facts.launcher_dir + facts.exe_name + ".bak");
  if (launcher.platform().exists(bak)) launcher.platform().delete_file(bak);
}

}  // namespace quorvix
