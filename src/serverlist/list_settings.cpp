/*
 * Holds the built-in server list settings, lets a settings document override them and turns the
 * result into a transport. The markers stay enciphered through these steps, and markers()
 * deciphers them when the transport asks.
 */
#include "serverlist/list_settings.hpp"

namespace quorvix {
ListSettings default_list_settings() {
  ListSettings s;
  s.list_marker_key = "L";
  s.plain_marker_enc = setting_bytes("df4b873ec07215eecda2b7956f1546b4");  // #QVLIST#
  s.wrap_start_enc = setting_bytes("f03bec8aa2f3719e");                    // QVWRAP< (7 bytes)
  s.wrap_end_enc = setting_bytes("c26c7b610c6e56fc");                      // >QVWRAP
  s.rc4_key = "QvL1st8K";
  s.scramble = 0x5A;
  return s;
}

ListMarkers ListSettings::markers() const {
  return ListMarkers{decipher_setting(list_marker_key, plain_marker_enc),
                     decipher_setting(list_marker_key, wrap_start_enc),
                     decipher_setting(list_marker_key, wrap_end_enc)};
}

tl::expected<ListSettings, std::string> read_list_settings(SettingsDocument& doc) {
  ListSettings s = default_list_settings();
  // The key is read before the markers because the three calls below are passed the key as it
  // stands at that moment.
  read_key_setting(doc, "list_marker_key", s.list_marker_key);
  read_enciphered_setting(doc, "list_plain_marker", s.list_marker_key, s.plain_marker_enc);
  read_enciphered_setting(doc, "list_wrap_start", s.list_marker_key, s.wrap_start_enc);
  read_enciphered_setting(doc, "list_wrap_end", s.list_marker_key, s.wrap_end_enc);
  doc.hex_bytes("list_rc4_key_hex", s.rc4_key);
  doc.integer("list_scramble", 0, 255, s.scramble);
  constexpr int64_t kMax = int64_t{1} << 40;
  doc.integer("list_max_unpacked", 1, kMax, s.max_unpacked);
  doc.integer("list_max_body", 1, kMax, s.max_body);
  doc.integer("fetch_deadline_ms", 1, kMax, s.fetch_deadline_ms);
  // No read is checked on its own; the status after the last one decides whether the settings or
  // an error go back.
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

ListTransport list_transport_from(const ListSettings& settings) {
  ListTransport t;
  // The closure owns a copy of the settings, so the transport may outlive the object it was made
  // from.
  t.markers = [s = settings] { return s.markers(); };
  t.rc4_key = settings.rc4_key;
  t.scramble = settings.scramble;
  t.max_unpacked = static_cast<size_t>(settings.max_unpacked);
  return t;
}

}  // namespace quorvix
