#pragma once
// The network section of the build settings: the certificate authority file of
// HTTPS ("" = the system store).
#include <string>

#include "base/settings_document.hpp"

namespace quorvix {

struct NetSettings {
  std::string ca_file;  // a path, UTF-8
};

// Keys: ca_file.
tl::expected<NetSettings, std::string> read_net_settings(SettingsDocument& doc);

}  // namespace quorvix
