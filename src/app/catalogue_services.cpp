#include "app/catalogue_services.hpp"

#include "base/gbk.hpp"
#include "catalogue/page_address.hpp"

namespace quorvix {

CatalogueServices::CatalogueServices(CatalogueSettings settings, const StartupFacts& facts, ui::EventBus& events)
    : catalogue_(std::move(settings)), facts_(facts), events_(events) {}

void CatalogueServices::open_local_db() {
  local_db_ = quorvix::open_local_db(gbk_path(facts_.launcher_dir));
}

std::string CatalogueServices::browser_address(const std::string& url_gbk) const {
  return page_address(url_gbk, facts_.launcher_dir);
}

}  // namespace quorvix
