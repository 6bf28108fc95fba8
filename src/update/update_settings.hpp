#pragma once
// The update section of the build settings: the update service host (manifest
// at /files.json over https, then http) and the download engine's RPC secret.
#include <string>

#include "base/settings_document.hpp"

namespace quorvix {

struct UpdateSettings {
  std::string update_host;
  std::string rpc_secret;
  // Ed25519 public key (32 bytes) that launcher copies must be signed with;
  // empty: copies are installed without a signature check.
  std::string update_public_key;
};

UpdateSettings default_update_settings();
// Keys: update_host, rpc_secret, update_public_key (64 hex digits or "").
tl::expected<UpdateSettings, std::string> read_update_settings(SettingsDocument& doc);

}  // namespace quorvix
