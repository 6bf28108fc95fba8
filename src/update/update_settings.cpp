#include "update/update_settings.hpp"

namespace quorvix {

UpdateSettings default_update_settings() {
  return UpdateSettings{"update.quorvix.example", "QVXRPCKY"};
}

tl::expected<UpdateSettings, std::string> read_update_settings(SettingsDocument& doc) {
  UpdateSettings s = default_update_settings();
  doc.text("update_host", s.update_host);
  doc.text("rpc_secret", s.rpc_secret);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
