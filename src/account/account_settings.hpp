#pragma once
// The account section of the build settings: the fillers of account registration.
#include <string>

#include "base/settings_document.hpp"

namespace quorvix {

struct AccountSettings {
  std::string email_filler;       // GBK
  std::string hook_email_filler;  // GBK
};

AccountSettings default_account_settings();
// Keys: email_filler, hook_email_filler.
tl::expected<AccountSettings, std::string> read_account_settings(SettingsDocument& doc);

}  // namespace quorvix
