#include "update/update_settings.hpp"

namespace quorvix {

UpdateSettings default_update_settings() {
  return UpdateSettings{"update.quorvix.example", "QVXRPCKY", ""};
}

tl::expected<UpdateSettings, std::string> read_update_settings(SettingsDocument& doc) {
  UpdateSettings s = default_update_settings();
  doc.text("update_host", s.update_host);
  doc.text("rpc_secret", s.rpc_secret);
  doc.hex_bytes("update_public_key", s.update_public_key);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  if (!s.update_public_key.empty() && s.update_public_key.size() != 32)
    return tl::unexpected(std::string("update_public_key: 64 hexadecimal digits (32 bytes) or empty"));
  return s;
}

}  // namespace quorvix
