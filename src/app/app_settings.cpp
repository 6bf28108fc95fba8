#include "app/app_settings.hpp"

#include <cstdlib>

#include "base/paths.hpp"
#include "startup/startup.hpp"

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

tl::expected<AppSettings, LauncherSettingsError> launcher_settings(const std::filesystem::path& program) {
  using Error = LauncherSettingsError;
  SettingsDocument env;
  std::string env_name;
  if (const char* file = std::getenv("QUORVIX_SETTINGS"); file != nullptr && *file != '\0') {
    auto doc = SettingsDocument::load(file);
    if (!doc) return tl::unexpected(Error{doc.error(), {}});
    env = std::move(*doc);
    env_name = file;
  }
  auto env_error = [&env_name](const std::string& what) {
    return tl::unexpected(Error{"settings file " + env_name + ": " + what, {}});
  };
  // The carried block is found with the marker of the build (and of
  // $QUORVIX_SETTINGS): a copy never carries its own.
  SettingsDocument env_only = env;
  auto own = read_app_settings(env_only);
  if (!own) return env_error(own.error());

  const std::filesystem::path source = attached_config_source(program);
  auto carried_error = [&](const std::string& what) {
    return tl::unexpected(Error{"carried settings of " + path_to_utf8(source) + ": " + what,
                                carried_block_error_message(own->startup.website_url)});
  };
  auto block = read_carried_block_file(source, own->startup.marker());
  if (!block) return carried_error(block.error());
  if (!*block) return std::move(*own);
  for (const auto& [key, value] : (*block)->settings.items())
    if (is_uncarriable_setting(key)) return carried_error("setting " + key + " cannot be carried");
  SettingsDocument carried_only = SettingsDocument::layered((*block)->settings, SettingsDocument());
  if (auto carried = read_app_settings(carried_only); !carried) return carried_error(carried.error());

  SettingsDocument merged = SettingsDocument::layered((*block)->settings, env);
  auto s = read_app_settings(merged);
  if (!s) return env_error(s.error());
  s->launch.carried = CarriedFiles(std::move((*block)->files), s->startup.embed_key);
  return std::move(*s);
}

}  // namespace quorvix
