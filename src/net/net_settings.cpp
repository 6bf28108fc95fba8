/*
 * Reads the ca_file setting and turns a document error into an unexpected result.
 */
#include "net/net_settings.hpp"

namespace quorvix {

tl::expected<NetSettings, std::string> read_net_settings(SettingsDocument& doc) {
  NetSettings s;
  doc.path("ca_file", s.ca_file);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
