#pragma once
// The settings of the build, one section per subsystem. Every section has
// compiled-in defaults; tests, the testbed and the demo replace values from a
// JSON file named by the environment variable QUORVIX_SETTINGS (flat keys, see
// the README's settings table). Each subsystem reads its own keys; a key no
// section reads is an error, as is a value of the wrong type or range.
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "account/account_settings.hpp"
#include "base/settings_document.hpp"
#include "catalogue/catalogue_settings.hpp"
#include "launch/launch_settings.hpp"
#include "net/net_settings.hpp"
#include "platform/platform_settings.hpp"
#include "serverlist/list_settings.hpp"
#include "startup/carried.hpp"
#include "startup/startup_settings.hpp"
#include "update/update_settings.hpp"

namespace quorvix {

struct AppSettings {
  StartupSettings startup = default_startup_settings();
  CatalogueSettings catalogue = default_catalogue_settings();
  ListSettings lists = default_list_settings();
  UpdateSettings updates = default_update_settings();
  AccountSettings accounts = default_account_settings();
  NetSettings net;
  PlatformSettings platform;
  LaunchSettings launch;
  // The diagnostics log (UTF-8 path; empty: off). $QUORVIX_LOG takes precedence.
  std::string log_file;
};

// Why the launcher cannot start with its settings.
struct LauncherSettingsError {
  std::string message;   // for stderr, naming the file and the fault
  std::string box_text;  // GBK; the start-up box for the player, empty when the fault is not the copy's
};

// The settings a launcher starts with: the compiled-in defaults, then the
// settings its copy carries (read from attached_config_source(program)), then
// the file named by $QUORVIX_SETTINGS applied over them key by key. A damaged
// carried block, or carried settings that fail the checks, is an error: the
// launcher never starts half configured.
tl::expected<AppSettings, LauncherSettingsError> launcher_settings(const std::filesystem::path& program);

// Reads every section from the document, then refuses keys no section read.
tl::expected<AppSettings, std::string> read_app_settings(SettingsDocument& doc);
// The same from a file.
tl::expected<AppSettings, std::string> load_app_settings(const std::filesystem::path& file);
// The defaults, replaced from $QUORVIX_SETTINGS when it names a file.
tl::expected<AppSettings, std::string> app_settings_from_environment();

}  // namespace quorvix
