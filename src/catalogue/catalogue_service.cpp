/*
 * Keeps the game selection behind a shared pointer to const and changes it by swapping that
 * pointer. Readers hold mu_ just long enough to copy the pointer. Both writers take writers_
 * before mu_, and this order must stay the same in each.
 */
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

void CatalogueService::open_connection() {
  connection_.db_host = settings_.db_host();
  connection_.db_user = settings_.db_user();
  connection_.db_password = settings_.db_password();
  connection_.db_name = settings_.db_name();
  connection_.db_port = settings_.db_port;
  connection_.web_base = settings_.web_prefix() + connection_.db_host;
}

}  // namespace quorvix
