#pragma once
// The server list section of the build settings: the list markers (DES
// ciphertexts under list_marker_key), the RC4 key shared with the operator's list
// servers and the request scrambling constant.
#include <cstdint>
#include <string>

#include "base/settings_document.hpp"
#include "serverlist/list_transport.hpp"

namespace quorvix {

struct ListSettings {
  std::string list_marker_key;
  std::string plain_marker_enc;  // 16-byte ciphertext
  std::string wrap_start_enc;    // 8-byte ciphertext of a 7-byte marker
  std::string wrap_end_enc;
  std::string rc4_key;  // 8 bytes
  uint8_t scramble = 0;

  // The deciphered markers (empty ones where a ciphertext does not decipher).
  ListMarkers markers() const;
};

ListSettings default_list_settings();
// Keys: list_marker_key(_hex); list_plain_marker, list_wrap_start, list_wrap_end
// (plain, or *_enc_hex); list_rc4_key_hex; list_scramble (0..255).
tl::expected<ListSettings, std::string> read_list_settings(SettingsDocument& doc);

// The transport of these settings; the markers are deciphered each time they are
// needed, so the plain values never stay in memory longer than one unwrap.
ListTransport list_transport_from(const ListSettings& settings);

}  // namespace quorvix
