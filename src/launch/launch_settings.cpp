/*
 * Fills a LaunchSettings from the settings document and returns it, or returns the document's
 * error after all three keys were read.
 */
#include "launch/launch_settings.hpp"

namespace quorvix {

tl::expected<LaunchSettings, std::string> read_launch_settings(SettingsDocument& doc) {
  LaunchSettings s;
  doc.integer("package_key", 0, 255, s.package_key);
  doc.text("client_start_argument", s.client_start_argument);
  doc.path("carried_client_dir", s.carried_client_dir);
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
