/*
 * Starts from built-in fillers, offers each field to the settings document by key, then checks the
 * status once, so an error replaces the whole result.
 */
#include "account/account_settings.hpp"

namespace quorvix {

AccountSettings default_account_settings() {
  return AccountSettings{"quorvix.example", "qvx"};
}

tl::expected<AccountSettings, std::string> read_account_settings(SettingsDocument& doc) {
  AccountSettings s = default_account_settings();
  doc.text("email_filler", s.email_filler);
  doc.text("hook_email_filler", s.hook_email_filler);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
