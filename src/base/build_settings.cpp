/*
 * Builds the settings in layers: compiled-in defaults first, then whatever a JSON file replaces.
 * Markers and connection values are held as DES ciphertext and deciphered anew on each accessor
 * call, so a key and the ciphertexts under it have to change together. Loading therefore settles
 * the keys before it enciphers plain values. A failure comes back as text beside settings that
 * keep the defaults plus whatever was applied before it.
 */
#include "base/build_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/cipher.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

std::string hex(std::string_view h) {
  std::string out;
  from_hex(h, out);
  return out;
}

std::string decipher(const std::string& key, const std::string& enc) {
  if (enc.empty()) return {};
  // A bad length or bad padding ends as an empty string, the same as having no ciphertext. A wrong
  // key usually shows up this way too, though its padding can pass by chance.
  return des_decrypt(key, enc).value_or(std::string());
}

}  // namespace

BuildSettings default_build_settings() {
  BuildSettings s;
  s.website_url = "https://www.quorvix.example";
  s.marker_key = "Q";
  s.marker_enc =
      hex("94a15a594ac28c8a91186a2618faf9251a19013dc72b7ae949a6a09d3ed2f605ae5f932d61945a49"
          "536db46bf093ed453af6212feed587ee18228b2f8e74115d94f1aa257992817dde157b15c57c2b28"
          "20cc592c4eb7fd61");
  s.embed_key = "E";
  s.conn_key = "qvx";
  // These four values and web_prefix_enc are ciphertext under conn_key; changing that key here
  // means enciphering all five again.
  s.db_host_enc = hex("43ee8d14165b38106623f7c5b732f575");  // 127.0.0.1
  s.db_user_enc = hex("1637713288d06103eb4d6bbbf30c81ef");  // quorvix_reader
  s.db_password_enc = hex("5cd16d00afa89b70416da561717a09acf696088bed6f8358");
  s.db_name_enc = hex("1637713288d06103b0735c3c9216c00e");  // quorvix_catalog
  // Seven characters plus one padding byte fill a single 8-byte block; a prefix of eight
  // characters would take 16 bytes, since padding is added even to a full block.
  s.web_prefix_enc = hex("d593907592d93a8d");               // http://
  s.db_port = 3306;
  s.update_host = "update.quorvix.example";
  s.rpc_secret = "QVXRPCKY";
  s.lookup_start_page = "http://ip.quorvix.example/";
  s.stats_script_url = "";
  s.list_marker_key = "L";
  s.list_plain_marker_enc = hex("df4b873ec07215eecda2b7956f1546b4");  // #QVLIST#
  s.list_wrap_start_enc = hex("f03bec8aa2f3719e");                    // QVWRAP< (7 bytes)
  s.list_wrap_end_enc = hex("c26c7b610c6e56fc");                      // >QVWRAP
  s.list_rc4_key = "QvL1st8K";
  s.list_scramble = 0x5A;
  s.email_filler = "quorvix.example";
  s.hook_email_filler = "qvx";
  return s;
}

std::string BuildSettings::marker() const {
  return decipher(marker_key, marker_enc);
}
std::string BuildSettings::db_host() const {
  return decipher(conn_key, db_host_enc);
}
std::string BuildSettings::db_user() const {
  return decipher(conn_key, db_user_enc);
}
std::string BuildSettings::db_password() const {
  return decipher(conn_key, db_password_enc);
}
std::string BuildSettings::db_name() const {
  return decipher(conn_key, db_name_enc);
}
std::string BuildSettings::web_prefix() const {
  return decipher(conn_key, web_prefix_enc);
}
// The caller passes the ciphertext, so one method serves the plain marker and both wrap markers,
// which share a key.
std::string BuildSettings::list_marker(const std::string& enc) const {
  return decipher(list_marker_key, enc);
}

SettingsResult load_build_settings(const std::filesystem::path& file) {
  SettingsResult r{default_build_settings(), {}};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    r.error = "cannot read settings file " + file.string();
    return r;
  }
  // The false argument turns parse exceptions off: a syntax error gives a discarded value, which
  // the next check catches together with valid JSON that is an array or a bare number.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    r.error = "settings file is not a JSON object: " + file.string();
    return r;
  }
  BuildSettings& s = r.settings;
  try {
    // An absent key leaves the field as it is; a value that is not a string throws and ends in the
    // catch below.
    auto text = [&](const char* key, std::string& field) {
      if (j.contains(key)) field = utf8_to_gbk(j.at(key).get<std::string>());
    };
    // Gives true for an absent key as well, so only bad hex stops the load here; a value that is
    // not a string throws instead.
    auto bytes = [&](const char* key, std::string& field) {
      std::string k = std::string(key) + "_hex";
      if (!j.contains(k)) return true;
      if (!from_hex(j.at(k).get<std::string>(), field)) {
        r.error = "bad hex in " + k;
        return false;
      }
      return true;
    };
    // Keys first: plain values below are enciphered under the final keys.
    text("marker_key", s.marker_key);
    text("embed_key", s.embed_key);
    text("conn_key", s.conn_key);
    text("list_marker_key", s.list_marker_key);
    // Runs after the text keys, so when a file gives both conn_key and conn_key_hex, the hex form
    // wins.
    for (auto [key, field] : std::initializer_list<std::pair<const char*, std::string*>>{
             {"marker_key", &s.marker_key},
             {"embed_key", &s.embed_key},
             {"conn_key", &s.conn_key},
             {"list_marker_key", &s.list_marker_key},
             {"marker_enc", &s.marker_enc},
             {"db_host_enc", &s.db_host_enc},
             {"db_user_enc", &s.db_user_enc},
             {"db_password_enc", &s.db_password_enc},
             {"db_name_enc", &s.db_name_enc},
             {"web_prefix_enc", &s.web_prefix_enc},
             {"list_plain_marker_enc", &s.list_plain_marker_enc},
             {"list_wrap_start_enc", &s.list_wrap_start_enc},
             {"list_wrap_end_enc", &s.list_wrap_end_enc},
             {"list_rc4_key", &s.list_rc4_key}}) {
      if (!bytes(key, *field)) return r;
    }
    // Comes after the hex pass, so the keys are final and a plain value wins over its ciphertext.
    // With a new conn_key and a plain db_user, db_user() deciphers correctly, while a db_name not
    // given anew is still the default ciphertext under the old key; a file that changes a key has
    // to supply the values under it too.
    for (auto [key, keyfield, field] : std::initializer_list<std::tuple<const char*, std::string*, std::string*>>{
             {"marker", &s.marker_key, &s.marker_enc},
             {"db_host", &s.conn_key, &s.db_host_enc},
             {"db_user", &s.conn_key, &s.db_user_enc},
             {"db_password", &s.conn_key, &s.db_password_enc},
             {"db_name", &s.conn_key, &s.db_name_enc},
             {"web_prefix", &s.conn_key, &s.web_prefix_enc},
             {"list_plain_marker", &s.list_marker_key, &s.list_plain_marker_enc},
             {"list_wrap_start", &s.list_marker_key, &s.list_wrap_start_enc},
             {"list_wrap_end", &s.list_marker_key, &s.list_wrap_end_enc}}) {
      if (j.contains(key)) *field = des_encrypt(*keyfield, utf8_to_gbk(j.at(key).get<std::string>()));
    }
    text("website_url", s.website_url);
    text("update_host", s.update_host);
    text("rpc_secret", s.rpc_secret);
    text("lookup_start_page", s.lookup_start_page);
    text("stats_script_url", s.stats_script_url);
    text("email_filler", s.email_filler);
    text("hook_email_filler", s.hook_email_filler);
    text("ca_file", s.ca_file);
    text("windows_runner", s.windows_runner);
    text("temp_dir", s.temp_dir);
    if (j.contains("db_port")) s.db_port = j.at("db_port").get<int>();
    if (j.contains("list_scramble")) s.list_scramble = static_cast<uint8_t>(j.at("list_scramble").get<int>());
    for (auto [key, field] :
         std::initializer_list<std::pair<const char*, int64_t*>>{{"list_max_unpacked", &s.list_max_unpacked},
                                                                 {"list_max_body", &s.list_max_body},
                                                                 {"fetch_deadline_ms", &s.fetch_deadline_ms}}) {
      if (!j.contains(key)) continue;
      const nlohmann::json& v = j.at(key);
      // The type is tested first because get would cut a fraction short, turning 1.5 into 1. A
      // number of 2^63 or more that still parses as an integer turns negative in the conversion
      // and fails the second test.
      if (!v.is_number_integer() || v.get<int64_t>() <= 0) {
        r.error = std::string("settings file: ") + key + " must be a whole number above 0";
        return r;
      }
      *field = v.get<int64_t>();
    }
    // Replaces the whole list; entries are not added to earlier ones.
    if (j.contains("install_roots")) s.install_roots = j.at("install_roots").get<std::vector<std::string>>();
    if (j.contains("free_space_override"))
      s.free_space_override = j.at("free_space_override").get<std::map<std::string, int64_t>>();
  } catch (const nlohmann::json::exception& e) {
    // Fields assigned before the throw stay replaced: a db_port of the wrong type still leaves the
    // new update_host in the result.
    r.error = std::string("settings file: ") + e.what();
  }
  return r;
}

SettingsResult build_settings_from_environment() {
  const char* file = std::getenv("QUORVIX_SETTINGS");
  // Unset and empty both mean plain defaults without an error, whereas a named file that cannot be
  // read gives the defaults with one.
  if (file == nullptr || *file == '\0') return {default_build_settings(), {}};
  return load_build_settings(file);
}

}  // namespace quorvix
