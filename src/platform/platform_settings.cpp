#include "platform/platform_settings.hpp"

namespace quorvix {

tl::expected<PlatformSettings, std::string> read_platform_settings(SettingsDocument& doc) {
  PlatformSettings s;
  doc.path("windows_runner", s.windows_runner);
  doc.path("address_opener", s.address_opener);
  doc.path("handler_query", s.handler_query);
  doc.path_list("install_roots", s.install_roots);
  doc.integer_map("free_space_override", 0, INT64_MAX, s.free_space_override);
  doc.path("temp_dir", s.temp_dir);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
