#pragma once
// The platform section of the build settings: how the Linux platform maps the
// machine the launcher expects (the Windows-program runner, the folders that
// play the fixed drives, their free space in tests, the temporary folder).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/settings_document.hpp"

namespace quorvix {

struct PlatformSettings {
  std::string windows_runner = "wine";                 // runs "MZ" programs
  std::vector<std::string> install_roots;              // empty: the home folder only (plays C:)
  std::map<std::string, int64_t> free_space_override;  // root -> KiB, >= 0 (tests)
  std::string temp_dir;                                // "" = per-user runtime folder
  std::string address_opener;                          // "" = xdg-open
  std::string handler_query;                           // "" = xdg-mime (is a scheme handled?)
};

// Keys: windows_runner, install_roots, free_space_override, temp_dir, address_opener,
// handler_query. Paths and
// programs are UTF-8, as the file system names them.
tl::expected<PlatformSettings, std::string> read_platform_settings(SettingsDocument& doc);

}  // namespace quorvix
