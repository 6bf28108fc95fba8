#include "net/net_settings.hpp"

namespace quorvix {

tl::expected<NetSettings, std::string> read_net_settings(SettingsDocument& doc) {
  NetSettings s;
  doc.path("ca_file", s.ca_file);
  doc.integer("http_max_body", int64_t{1} << 10, int64_t{1} << 40, s.http_max_body);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

HttpConfig http_config(const NetSettings& settings) {
  HttpConfig c;
  c.ca_file = settings.ca_file;
  c.max_body_bytes = settings.http_max_body;
  return c;
}

}  // namespace quorvix
