/*
 * Supplies the start-up settings: built-in defaults first, then the values read from a settings
 * document. The marker stays enciphered in the struct and is deciphered anew on each request.
 */
#include "startup/startup_settings.hpp"

#include "base/cipher.hpp"
#include "base/text.hpp"

namespace quorvix {

StartupSettings default_startup_settings() {
  StartupSettings s;
  s.website_url = "https://www.quorvix.example";
  s.marker_key = "Q";
  from_hex(
      "94a15a594ac28c8a91186a2618faf9251a19013dc72b7ae949a6a09d3ed2f605ae5f932d61945a49"
      "536db46bf093ed453af6212feed587ee18228b2f8e74115d94f1aa257992817dde157b15c57c2b28"
      "20cc592c4eb7fd61",
      s.marker_enc);
  s.embed_key = "E";
  return s;
}

std::string StartupSettings::marker() const {
  return decipher_setting(marker_key, marker_enc);
}

tl::expected<StartupSettings, std::string> read_startup_settings(SettingsDocument& doc) {
  StartupSettings s = default_startup_settings();
  doc.text("website_url", s.website_url);
  read_key_setting(doc, "marker_key", s.marker_key);
  read_key_setting(doc, "embed_key", s.embed_key);
  // Takes the key just read into s.marker_key, so this must stay below the marker_key line.
  read_enciphered_setting(doc, "marker", s.marker_key, s.marker_enc);
  // One check covers all the reads above; on an error the partly filled s is dropped.
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
