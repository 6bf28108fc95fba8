#pragma once
// The catalogue section of the build settings: the enciphered connection
// settings of the operator's database and web address prefix, the public address
// lookup start page and the statistics script placed into generated pages.
#include <cstdint>
#include <string>

#include "base/settings_document.hpp"

namespace quorvix {

struct CatalogueSettings {
  // DES ciphertexts under the three-byte conn_key (16 bytes each, 24 for the
  // password); the web address prefix likewise.
  std::string conn_key;
  std::string db_host_enc, db_user_enc, db_password_enc, db_name_enc, web_prefix_enc;
  int32_t db_port = 3306;
  std::string lookup_start_page;
  std::string stats_script_url;

  // Deciphered values (empty when they do not decipher).
  std::string db_host() const;
  std::string db_user() const;
  std::string db_password() const;
  std::string db_name() const;
  std::string web_prefix() const;
};

CatalogueSettings default_catalogue_settings();
// Keys: conn_key(_hex); db_host, db_user, db_password, db_name, web_prefix (plain,
// or *_enc_hex); db_port (1..65535); lookup_start_page; stats_script_url.
tl::expected<CatalogueSettings, std::string> read_catalogue_settings(SettingsDocument& doc);

}  // namespace quorvix
