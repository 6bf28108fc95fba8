#include "catalogue/catalogue_service.hpp"

namespace quorvix {

CatalogueService::CatalogueService(CatalogueSettings settings)
    : settings_(std::move(settings)), selection_(std::make_shared<const GameSelection>()) {}

std::shared_ptr<const GameSelection> CatalogueService::selection() const {
  std::lock_guard lock(mu_);
  return selection_;
}

void CatalogueService::publish(GameSelection next) {
  auto fresh = std::make_shared<const GameSelection>(std::move(next));
  // Without this lock a publish could land between an update's copy and its swap, and be lost.
  std::lock_guard writer(writers_);
  std::lock_guard lock(mu_);
  selection_ = std::move(fresh);
}

void CatalogueService::update(const std::function<void(GameSelection&)>& change) {
  std::lock_guard writer(writers_);
  GameSelection next = *selection();
  change(next);
  auto fresh = std::make_shared<const GameSelection>(std::move(next));
  std::lock_guard lock(mu_);
  selection_ = std::move(fresh);
}

void CatalogueService::make_default_game(const CurrentGame& game) {
  update([&](GameSelection& s) {
    s.current = game;
    s.home_game = HomeGame{game.id, game.folder, game.serverlist, game.serverlist2, game.data, game.m2};
  });
}

void CatalogueService::select_home_game() {
  update([](GameSelection& s) {
    const HomeGame& h = s.home_game;
    s.current = CurrentGame{h.folder, h.id, h.serverlist, h.serverlist2, h.gamedata, h.m2};
  });
}

void CatalogueService::set_before_first_selection(bool before) {
  update([before](GameSelection& s) { s.before_first_selection = before; });
}

void CatalogueService::set_current_folder(const std::string& folder) {
  update([&](GameSelection& s) { s.current.folder = folder; });
}

void CatalogueService::select_game(const CurrentGame& game) {
  update([&](GameSelection& s) { s.current = game; });
}

void CatalogueService::forget_current_id() {
  update([](GameSelection& s) { s.current.id = "0"; });
}

void CatalogueService::set_catalogue_url(const std::string& url) {
  update([&](GameSelection& s) { s.catalogue_url = url; });
}

namespace {

void apply(const CatalogueConfiguration& config, GameSelection& s) {
  s.realname_required = config.realname_required;
  s.realname_api_url = config.realname_api_url;
  if (config.realname_regions) s.realname_regions = *config.realname_regions;
  if (config.agreement_url) s.agreement_url = *config.agreement_url;
  if (config.privacy_url) s.privacy_url = *config.privacy_url;
  if (config.support_url) s.support_url = *config.support_url;
}

}  // namespace

void CatalogueService::apply_configuration(const CatalogueConfiguration& config) {
  update([&](GameSelection& s) { apply(config, s); });
}

void CatalogueService::apply_refresh(std::vector<GameEntry> games, int64_t refreshed_at,
                                     const std::optional<CatalogueConfiguration>& config) {
  update([&](GameSelection& s) {
    s.games = std::move(games);
    s.refreshed_at = refreshed_at;
    if (config) apply(*config, s);
  });
}

void CatalogueService::open_connection() {
  connection_.db_host = settings_.db_host();
  connection_.db_user = settings_.db_user();
  connection_.db_password = settings_.db_password();
  connection_.db_name = settings_.db_name();
  connection_.db_port = settings_.db_port;
  connection_.web_base = settings_.web_prefix() + connection_.db_host;
}

}  // namespace quorvix
