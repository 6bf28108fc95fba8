/*
 * Builds the catalogue settings in two layers: built-in defaults, then whatever the settings
 * document supplies on top. The connection values stay enciphered in the struct. The accessors
 * decipher them with conn_key on each call and cache nothing, so key and ciphertexts must match
 * when an accessor runs.
 */
#include "catalogue/catalogue_settings.hpp"

namespace quorvix {
CatalogueSettings default_catalogue_settings() {
  CatalogueSettings s;
  s.conn_key = "qvx";
  s.db_host_enc = setting_bytes("43ee8d14165b38106623f7c5b732f575");  // 127.0.0.1
  s.db_user_enc = setting_bytes("1637713288d06103eb4d6bbbf30c81ef");  // quorvix_reader
  s.db_password_enc = setting_bytes("5cd16d00afa89b70416da561717a09acf696088bed6f8358");
  s.db_name_enc = setting_bytes("1637713288d06103b0735c3c9216c00e");  // quorvix_catalog
  s.web_prefix_enc = setting_bytes("d593907592d93a8d");               // http://
  s.db_port = 3306;
  s.lookup_start_page = "http://ip.quorvix.example/";
  return s;
}

std::string CatalogueSettings::db_host() const {
  return decipher_setting(conn_key, db_host_enc);
}
std::string CatalogueSettings::db_user() const {
  return decipher_setting(conn_key, db_user_enc);
}
std::string CatalogueSettings::db_password() const {
  return decipher_setting(conn_key, db_password_enc);
}
std::string CatalogueSettings::db_name() const {
  return decipher_setting(conn_key, db_name_enc);
}
std::string CatalogueSettings::web_prefix() const {
  return decipher_setting(conn_key, web_prefix_enc);
}

tl::expected<CatalogueSettings, std::string> read_catalogue_settings(SettingsDocument& doc) {
  CatalogueSettings s = default_catalogue_settings();
  // The key first: plain values are enciphered under the final key.
  read_key_setting(doc, "conn_key", s.conn_key);
  // Each pair ties a document key to the address of the field it fills in s, so the loop writes
  // straight into the result.
  for (auto [name, field] : {std::pair{"db_host", &s.db_host_enc},
                             {"db_user", &s.db_user_enc},
                             {"db_password", &s.db_password_enc},
                             {"db_name", &s.db_name_enc},
                             {"web_prefix", &s.web_prefix_enc}})
    read_enciphered_setting(doc, name, s.conn_key, *field);
  doc.integer("db_port", 1, 65535, s.db_port);
  doc.text("lookup_start_page", s.lookup_start_page);
  doc.text("stats_script_url", s.stats_script_url);
  // The document's status is checked once, after the last read. On failure the partly filled s is
  // dropped and the caller gets just the error text.
  if (auto r = doc.status(); !r) return tl::unexpected(r.error());
  return s;
}

}  // namespace quorvix
