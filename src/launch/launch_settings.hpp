#pragma once
// The launch section of the build settings: what the launcher shares with the
// game client it starts.
#include <cstdint>
#include <string>

#include "base/carried_files.hpp"
#include "base/settings_document.hpp"
#include "launch/start_records.hpp"

namespace quorvix {

struct LaunchSettings {
  // One-byte constant every byte of "Client.lib" is XORed with; the client
  // undoes it with the same value.
  uint8_t package_key = kDefaultPackageKey;
  // The fixed start argument of a mode-0 client ("Client.dat"), 16 characters
  // the client checks; GBK.
  std::string client_start_argument = "QVX-START-000000";
  // The files a mode-0 launch writes ("progress.bmp", "D3DX81ab.dll",
  // "Client.dat") as the personalised copy carries them; set from the copy's
  // carried block, never from a settings file.
  CarriedFiles carried;
  // Folder a file the copy does not carry is copied from, UTF-8; "" = the
  // "Client" folder beside the launcher.
  std::string carried_client_dir;
};

// Keys: package_key (0..255), client_start_argument, carried_client_dir.
tl::expected<LaunchSettings, std::string> read_launch_settings(SettingsDocument& doc);

}  // namespace quorvix
