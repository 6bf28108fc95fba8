#include "app/catalogue_services.hpp"

#include "app/browser_bridge.hpp"
#include "base/gbk.hpp"
#include "catalogue/page_address.hpp"
#include "net/address_lookup.hpp"

namespace quorvix {

CatalogueServices::CatalogueServices(CatalogueSettings settings, const NetSettings& net, const StartupFacts& facts,
                                     ui::EventBus& events, Dispatcher& dispatcher, Clock& clock, SelfUpdate self_update,
                                     CatalogueRefresher::NoticeHandler on_notice)
    : catalogue_(std::move(settings)),
      facts_(facts),
      events_(events),
      lookup_http_(http_config(net), &clock),
      self_update_(std::move(self_update)) {
  CatalogueRefresher::Needs needs{catalogue_, clock, dispatcher, facts_.uid, html_dir(), {}, {}};
  needs.page_options.stats_script_url = catalogue_.settings().stats_script_url;
  needs.on_notice = std::move(on_notice);
  needs.lookup_region = [this] {
    return lookup_public_address(lookup_http_, catalogue_.settings().lookup_start_page).region;
  };
  refresher_ = std::make_unique<CatalogueRefresher>(std::move(needs));
}

CatalogueServices::~CatalogueServices() {
  refresher_.reset();  // joins a running read before the bridge and the database go
  bridge_.reset();
}

std::filesystem::path CatalogueServices::html_dir() const {
  return gbk_path(facts_.launcher_dir) / "html";
}

void CatalogueServices::open_local_db() {
  local_db_ = quorvix::open_local_db(gbk_path(facts_.launcher_dir));
}

std::string CatalogueServices::browser_address(const std::string& url_gbk) const {
  return page_address(url_gbk, facts_.launcher_dir);
}

void CatalogueServices::bind_browser(const BrowserBridge::Peers& peers) {
  if (bridge_) return;
  bridge_ = std::make_unique<BrowserBridge>(*this, peers);
  bridge_->bind(events_);
}

}  // namespace quorvix
