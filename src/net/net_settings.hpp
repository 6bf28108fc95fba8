#pragma once
// The network section of the build settings: the certificate authority file of
// HTTPS ("" = the system store) and the cap on a response body held in memory.
#include <cstdint>
#include <string>

#include "base/settings_document.hpp"
#include "net/http.hpp"

namespace quorvix {

struct NetSettings {
  std::string ca_file;  // a path, UTF-8
  // Largest body a request keeps in memory unless it names a cap of its own
  // (catalogue replies, the update manifest, engine replies, ...).
  int64_t http_max_body = kDefaultMaxBodyBytes;
};

// Keys: ca_file, http_max_body (1 KiB .. 1 TiB).
tl::expected<NetSettings, std::string> read_net_settings(SettingsDocument& doc);

// The HTTP engine's configuration from the section.
HttpConfig http_config(const NetSettings& settings);

}  // namespace quorvix
