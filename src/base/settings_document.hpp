#pragma once
// SettingsDocument: the settings file of a build, parsed once. Each subsystem
// reads its own keys from it through the typed readers below; every reader
// records its key as known, whether or not the file holds it, so that after all
// sections have been read the keys nobody asked for are the file's mistakes
// (a misspelt key must not be silently ignored).
//
// Every reader leaves `out` unchanged when the key is absent and reports a clear
// message (naming the key) when the value has the wrong type or range; the
// document also keeps the first such message (status()), so a section reader can
// read all its keys and check once. Texts are
// UTF-8 in the file; text() converts them to GBK, path() keeps them as they are.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace quorvix {

// A settings error, ready to show: "settings file X: db_port: ...".
using SettingsStatus = tl::expected<void, std::string>;

class SettingsDocument {
 public:
  // An empty document: every key keeps its default.
  SettingsDocument() = default;
  // Parses JSON text; the top level must be an object.
  static tl::expected<SettingsDocument, std::string> parse(std::string_view json_text);
  // Reads and parses a file. A missing, unreadable or non-regular file (a
  // folder, a device) is an error, never an exception.
  static tl::expected<SettingsDocument, std::string> load(const std::filesystem::path& file);

  // The settings of `base` with those of `top` applied over them key by key:
  // a setting of `top` replaces the same setting of `base` in any of its forms
  // (setting_stem). `base` must be a JSON object.
  static SettingsDocument layered(const nlohmann::json& base, const SettingsDocument& top);
  // The document's values as parsed.
  const nlohmann::json& values() const { return json_; }

  bool contains(const std::string& key);                               // records the key as known
  SettingsStatus text(const std::string& key, std::string& out);       // UTF-8 -> GBK
  SettingsStatus path(const std::string& key, std::string& out);       // UTF-8, unchanged
  SettingsStatus hex_bytes(const std::string& key, std::string& out);  // hex digits -> bytes
  // A whole number in [min, max]; floats, booleans and texts are refused.
  SettingsStatus integer(const std::string& key, int64_t min, int64_t max, int64_t& out);
  template <class Int>
  SettingsStatus integer(const std::string& key, int64_t min, int64_t max, Int& out) {
    int64_t v = static_cast<int64_t>(out);
    auto r = integer(key, min, max, v);
    if (r) out = static_cast<Int>(v);
    return r;
  }
  // true or false; numbers and texts are refused.
  SettingsStatus boolean(const std::string& key, bool& out);
  SettingsStatus path_list(const std::string& key, std::vector<std::string>& out);
  // An object of whole numbers in [min, max].
  SettingsStatus integer_map(const std::string& key, int64_t min, int64_t max, std::map<std::string, int64_t>& out);

  // The first reader error so far, or success.
  SettingsStatus status() const;

  // Every key a reader asked for.
  const std::set<std::string>& known_keys() const { return known_; }
  // Keys of the file that no reader asked for, sorted.
  std::vector<std::string> unknown_keys() const;
  // "" when every key of the file is known, else a message naming them.
  SettingsStatus check_all_known() const;

 private:
  const nlohmann::json* find(const std::string& key);
  SettingsStatus fail(const std::string& key, const std::string& what);

  nlohmann::json json_ = nlohmann::json::object();
  std::set<std::string> known_;
  std::string first_error_;
};

// The setting a key names: `name`, `name_hex` and `name_enc_hex` are one
// setting given in different forms.
std::string_view setting_stem(std::string_view key);

// A cipher key given as a text (`name`) or in hex (`name_hex`).
SettingsStatus read_key_setting(SettingsDocument& doc, const std::string& name, std::string& key);
// A DES-enciphered value given as ciphertext (`name_enc_hex`) or as plain text
// (`name`), which is enciphered under `key`; read the key first.
SettingsStatus read_enciphered_setting(SettingsDocument& doc, const std::string& name, const std::string& key,
                                       std::string& enc);

// The compiled-in defaults are written as hex literals: their bytes.
std::string setting_bytes(std::string_view hex_text);
// The plain value of an enciphered setting; empty when it is empty or does not
// decipher under `key`.
std::string decipher_setting(const std::string& key, const std::string& enc);

}  // namespace quorvix
