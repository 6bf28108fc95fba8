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
  // Limits of list fetches (bytes, milliseconds; each above 0): the largest
  // list after unpacking, the largest HTTP list body, and the overall deadline of
  // a list fetch and of every launcher-internal fetch without a longer limit.
  int64_t max_unpacked = int64_t{64} << 20;
  int64_t max_body = int64_t{128} << 20;  // a wrapped body is hex: two characters per packed byte
  int64_t fetch_deadline_ms = 30'000;

  // The deciphered markers (empty ones where a ciphertext does not decipher).
  ListMarkers markers() const;
};

ListSettings default_list_settings();
// Keys: list_marker_key(_hex); list_plain_marker, list_wrap_start, list_wrap_end
// (plain, or *_enc_hex); list_rc4_key_hex; list_scramble (0..255); list_max_unpacked,
// list_max_body, fetch_deadline_ms (whole numbers above 0).
tl::expected<ListSettings, std::string> read_list_settings(SettingsDocument& doc);

// The transport of these settings; the markers are deciphered each time they are
// needed, so the plain values never stay in memory longer than one unwrap.
ListTransport list_transport_from(const ListSettings& settings);

}  // namespace quorvix
