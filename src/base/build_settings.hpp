#pragma once
// Settings of the build: the values a launcher carries for its operator stack.
// Compiled-in defaults; tests, the testbed and the demo replace them from a JSON
// file named by the environment variable QUORVIX_SETTINGS (keys: the member
// names below; byte values such as keys and ciphertexts are given in hex with a
// "_hex" suffix, texts in UTF-8). Secrets and keys stay here, never in code paths.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvix {

struct BuildSettings {
  // Launcher web site named in the start-up errors and behind the logo. GBK.
  std::string website_url;

  // Attached configuration marker: 88-byte DES ciphertext under a one-byte key.
  std::string marker_key;  // 1 byte
  std::string marker_enc;  // 88 bytes

  // Runtime files carried inside the launcher: RC4 under a one-byte key.
  std::string embed_key;  // 1 byte

  // Remote connection settings: DES ciphertexts under a three-byte key
  // (16 bytes each, 24 for the password); the web address prefix likewise.
  std::string conn_key;  // 3 bytes
  std::string db_host_enc, db_user_enc, db_password_enc, db_name_enc, web_prefix_enc;
  int db_port = 3306;

  // Update service host (manifest at /files.json over https, then http).
  std::string update_host;
  // Download engine RPC secret.
  std::string rpc_secret;
  // Public address lookup start page.
  std::string lookup_start_page;
  // Page-visit statistics script address placed into generated pages.
  std::string stats_script_url;

  // Server list transport: markers (16-byte DES ciphertexts under list_marker_key),
  // the RC4 key shared with list servers and the request scrambling constant.
  std::string list_marker_key;
  std::string list_plain_marker_enc;
  std::string list_wrap_start_enc;
  std::string list_wrap_end_enc;
  std::string list_rc4_key;  // 8 bytes
  uint8_t list_scramble = 0;
  // Limits of list fetches (bytes, milliseconds; each above 0): the largest
  // list after unpacking, the largest HTTP list body, and the overall deadline of
  // a list fetch and of every launcher-internal fetch without a longer limit.
  int64_t list_max_unpacked = 64ll << 20;
  int64_t list_max_body = 128ll << 20;  // a wrapped body is hex: two characters per packed byte
  int64_t fetch_deadline_ms = 30'000;

  // Account registration fillers.
  std::string email_filler;
  std::string hook_email_filler;

  // HTTP: certificate authority file ("" = system store).
  std::string ca_file;

  // Platform mapping on Linux.
  std::string windows_runner = "wine";                 // runs "MZ" programs
  std::vector<std::string> install_roots;              // "" = home folder only (plays C:)
  std::map<std::string, int64_t> free_space_override;  // root -> KiB (tests)
  std::string temp_dir;                                // "" = per-user runtime folder

  // Deciphered helpers (empty on failure).
  std::string marker() const;
  std::string db_host() const;
  std::string db_user() const;
  std::string db_password() const;
  std::string db_name() const;
  std::string web_prefix() const;
  std::string list_marker(const std::string& enc) const;
};

// The compiled-in defaults.
BuildSettings default_build_settings();

// Reads a JSON settings file over the defaults. Plain keys for the enciphered
// values are accepted and enciphered on load ("marker", "db_host", "db_user",
// "db_password", "db_name", "web_prefix", "list_plain_marker", "list_wrap_start",
// "list_wrap_end"). Returns an error text on a malformed file or wrong type.
struct SettingsResult {
  BuildSettings settings;
  std::string error;  // empty on success
};
SettingsResult load_build_settings(const std::filesystem::path& file);

// Defaults, replaced from $QUORVIX_SETTINGS when set.
SettingsResult build_settings_from_environment();

}  // namespace quorvix
