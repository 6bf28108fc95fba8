#pragma once
// The start-up section of the build settings: the web site named in start-up
// errors and behind the logo, the attached-configuration marker and the key of
// the runtime files carried inside the launcher.
#include <string>

#include "base/settings_document.hpp"

namespace quorvix {

struct StartupSettings {
  std::string website_url;  // GBK
  std::string marker_key;   // 1 byte
  std::string marker_enc;   // 88-byte DES ciphertext under marker_key
  std::string embed_key;    // 1 byte, RC4

  // The deciphered marker; empty when it does not decipher.
  std::string marker() const;
};

StartupSettings default_startup_settings();
// Keys: website_url, marker_key(_hex), marker / marker_enc_hex, embed_key(_hex).
tl::expected<StartupSettings, std::string> read_startup_settings(SettingsDocument& doc);

}  // namespace quorvix
