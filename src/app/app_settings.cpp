/*
 * Builds the launcher's settings from the compiled-in defaults and an optional settings file. The
 * environment lookup picks the file, the loader opens it, and the reader passes one document
 * through each section in turn. The first error wins, and a failure yields no settings at all.
 */
#include "app/app_settings.hpp"

#include <cstdlib>

namespace quorvix {
namespace {

// Stores a section that was read, or keeps its defaults and records the error. An error already
// recorded is not overwritten, so the message names the first problem found.
template <class Section>
bool take(tl::expected<Section, std::string> read, Section& into, std::string& error) {
  if (!read) {
    if (error.empty()) error = read.error();
    return false;
  }
  into = std::move(*read);
  return true;
}

}  // namespace

tl::expected<AppSettings, std::string> read_app_settings(SettingsDocument& doc) {
  AppSettings s;
  std::string error;
  // Every section is read even after an error, so that the unknown-key check
  // below knows every key.
  take(read_startup_settings(doc), s.startup, error);
  take(read_catalogue_settings(doc), s.catalogue, error);
  take(read_list_settings(doc), s.lists, error);
  take(read_update_settings(doc), s.updates, error);
  take(read_account_settings(doc), s.accounts, error);
  take(read_net_settings(doc), s.net, error);
  take(read_platform_settings(doc), s.platform, error);
  take(read_launch_settings(doc), s.launch, error);
  if (auto r = doc.path("log_file", s.log_file); !r && error.empty()) error = r.error();
  if (!error.empty()) return tl::unexpected(error);
  // Must come after the last read, since a key counts as known once something has asked for it.
  if (auto known = doc.check_all_known(); !known) return tl::unexpected(known.error());
  return s;
}

tl::expected<AppSettings, std::string> load_app_settings(const std::filesystem::path& file) {
  auto doc = SettingsDocument::load(file);
  if (!doc) return tl::unexpected(doc.error());
  auto s = read_app_settings(*doc);
  if (!s) return tl::unexpected("settings file " + file.string() + ": " + s.error());
  return s;
}

tl::expected<AppSettings, std::string> app_settings_from_environment() {
  const char* file = std::getenv("QUORVIX_SETTINGS");
  // A variable set to nothing counts as unset.
  if (file == nullptr || *file == '\0') return AppSettings{};
  return load_app_settings(file);
}

}  // namespace quorvix
