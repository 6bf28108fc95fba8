#pragma once
// The update section of the build settings: the update service host (manifest
// at /files.json over https, then http) and the download engine.
#include <cstdint>
#include <string>

#include "base/settings_document.hpp"
#include "update/builtin_patches.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {

struct UpdateSettings {
  std::string update_host;   // may carry a port, used for https
  int update_http_port = 0;  // port of the http address (0: 80)
  // The download engine program (a name looked up in PATH, or a path) and the
  // time an engine transfer may go without progress before it counts as failed.
  std::string engine_program = "aria2c";
  int64_t engine_stall_seconds = 60;
  // Ed25519 public key (32 bytes) that launcher copies must be signed with;
  // empty: copies are installed without a signature check.
  std::string update_public_key;
  // A signed copy older than the running launcher is refused unless this is
  // set (an operator's deliberate rollback).
  bool allow_launcher_downgrade = false;
  // How long a started launcher copy must stay up before the launcher that
  // started it ends; one that ends sooner is removed and this one stays.
  int64_t launcher_start_check_seconds = 5;
  // What a client's data block and a patch archive may unpack to: entries per
  // archive, unpacked bytes per archive and per block, plug-ins per block, and
  // unpacked bytes per stored byte beyond the first 64 MiB.
  ZipLimits archive_limits{};
  BlockLimits block_limits{};
};

UpdateSettings default_update_settings();
// Keys: update_host, update_http_port (0..65535), engine_program, engine_stall_seconds (1..3600),
// update_public_key (64 hex digits or ""), allow_launcher_downgrade (true/false),
// launcher_start_check_seconds (0..60), zip_max_entries, zip_max_unpacked, block_max_unpacked,
// block_max_plugins, unpack_max_ratio. "rpc_secret" is accepted and ignored: every engine
// start makes its own secret, and files written for older builds still load.
tl::expected<UpdateSettings, std::string> read_update_settings(SettingsDocument& doc);

}  // namespace quorvix
