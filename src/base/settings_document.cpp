#include "base/settings_document.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/cipher.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix {
namespace {

std::string describe(const nlohmann::json& v) {
  std::string s = v.dump();
  // Keeps a large list or object from flooding the message: a 41-byte dump becomes 43 bytes with
  // the dots.
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

// A whole JSON number as int64, or nothing (floats, values beyond int64, other
// types). JSON floats such as 1e300 or 3.0 never reach a conversion.
std::optional<int64_t> whole_number(const nlohmann::json& v) {
  // Tested first because is_number_integer() is also true for unsigned values. Without this branch
  // 9223372036854775808 would wrap to a negative number instead of being refused.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

}  // namespace

tl::expected<SettingsDocument, std::string> SettingsDocument::parse(std::string_view json_text) {
  SettingsDocument doc;
  // The final false turns exceptions off, so a syntax error comes back as a discarded value.
  doc.json_ = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (doc.json_.is_discarded()) return tl::unexpected(std::string("not valid JSON"));
  if (!doc.json_.is_object()) return tl::unexpected(std::string("not a JSON object"));
  return doc;
}

tl::expected<SettingsDocument, std::string> SettingsDocument::load(const std::filesystem::path& file) {
  const std::string name = "settings file " + file.string();
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // Tested before `ec`, since status() may set `ec` for a missing file too and this message is
  // clearer.
  if (status.type() == std::filesystem::file_type::not_found) return tl::unexpected(name + ": not found");
  if (ec) return tl::unexpected(name + ": cannot be read (" + ec.message() + ")");
  // Must come before the open: opening a FIFO would wait for a writer.
  if (!std::filesystem::is_regular_file(status)) return tl::unexpected(name + ": not a regular file");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // An empty file also ends here, because inserting no characters sets failbit on `text`.
  if (!in || !(text << in.rdbuf()) || in.bad()) return tl::unexpected(name + ": cannot be read");
  auto doc = parse(text.str());
  if (!doc) return tl::unexpected(name + ": " + doc.error());
  return doc;
}

SettingsDocument SettingsDocument::layered(const nlohmann::json& base, const SettingsDocument& top) {
  SettingsDocument doc;
  for (const auto& [key, value] : base.items()) {
    bool replaced = false;
    for (const auto& [top_key, top_value] : top.json_.items())
      replaced = replaced || setting_stem(top_key) == setting_stem(key);
    if (!replaced) doc.json_[key] = value;
  }
  for (const auto& [key, value] : top.json_.items()) doc.json_[key] = value;
  return doc;
}

// The pointer leads into json_ and holds only while the document lives unchanged. A key whose
// value is JSON null is found, so the typed readers refuse it as a wrong type rather than treat it
// as absent.
const nlohmann::json* SettingsDocument::find(const std::string& key) {
  known_.insert(key);
  auto it = json_.find(key);
  return it == json_.end() ? nullptr : &*it;
}

SettingsStatus SettingsDocument::fail(const std::string& key, const std::string& what) {
  std::string message = "setting " + key + ": " + what;
  // A later failure still returns its own message to its caller but does not replace the stored
  // one.
  if (first_error_.empty()) first_error_ = message;
  return tl::unexpected(std::move(message));
}

SettingsStatus SettingsDocument::status() const {
  if (first_error_.empty()) return {};
  return tl::unexpected(first_error_);
}

bool SettingsDocument::contains(const std::string& key) {
  return find(key) != nullptr;
}

SettingsStatus SettingsDocument::text(const std::string& key, std::string& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return fail(key, "expected a text, got " + describe(*v));
  auto gbk = try_utf8_to_gbk(v->get_ref<const std::string&>());
  if (!gbk) return fail(key, "text cannot be written in GBK");
  out = std::move(*gbk);
  return {};
}

SettingsStatus SettingsDocument::path(const std::string& key, std::string& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  if (!v->is_string()) return fail(key, "expected a text, got " + describe(*v));
  out = v->get<std::string>();
  return {};
}

SettingsStatus SettingsDocument::hex_bytes(const std::string& key, std::string& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  // from_hex clears its output on bad input, so it gets a local string and the caller's default
  // survives.
  std::string bytes;
  if (!v->is_string() || !from_hex(v->get_ref<const std::string&>(), bytes))
    return fail(key, "expected hexadecimal digits, got " + describe(*v));
  out = std::move(bytes);
  return {};
}

SettingsStatus SettingsDocument::integer(const std::string& key, int64_t min, int64_t max, int64_t& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  const auto n = whole_number(*v);
  // Both bounds are allowed: with 1 to 65535, 65535 passes while 0 and 65536 are refused. A value
  // of 3.0 is refused too, as whole_number gives nothing for it.
  if (!n || *n < min || *n > max)
    return fail(key, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got " +
                         describe(*v));
  out = *n;
  return {};
}

SettingsStatus SettingsDocument::boolean(const std::string& key, bool& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  if (!v->is_boolean()) return fail(key, "expected true or false, got " + describe(*v));
  out = v->get<bool>();
  return {};
}

SettingsStatus SettingsDocument::path_list(const std::string& key, std::vector<std::string>& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  if (!v->is_array()) return fail(key, "expected a list of texts, got " + describe(*v));
  // Collected apart so that a bad third item leaves `out` whole. On success the list replaces the
  // old content, and an empty array empties it.
  std::vector<std::string> list;
  for (const auto& item : *v) {
    if (!item.is_string()) return fail(key, "expected a list of texts, got " + describe(item));
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
  return {};
}

// Only the outer key is recorded in known_; member names are not checked against anything, and a
// bad member is reported as key.name.
SettingsStatus SettingsDocument::integer_map(const std::string& key, int64_t min, int64_t max,
                                             std::map<std::string, int64_t>& out) {
  const nlohmann::json* v = find(key);
  if (!v) return {};
  if (!v->is_object()) return fail(key, "expected an object, got " + describe(*v));
  std::map<std::string, int64_t> map;
  for (const auto& [name, value] : v->items()) {
    const auto n = whole_number(value);
    if (!n || *n < min || *n > max)
      return fail(key + "." + name, "expected a whole number from " + std::to_string(min) + " to " +
                                        std::to_string(max) + ", got " + describe(value));
    map[name] = *n;
  }
  out = std::move(map);
  return {};
}

std::vector<std::string> SettingsDocument::unknown_keys() const {
  std::vector<std::string> unknown;
  for (const auto& [key, value] : json_.items())
    if (!known_.count(key)) unknown.push_back(key);
  return unknown;  // nlohmann's object keeps its keys sorted
}

// Independent of first_error_: status() does not report unknown keys, and this does not report
// reader errors, so a caller needs both.
SettingsStatus SettingsDocument::check_all_known() const {
  const auto unknown = unknown_keys();
  if (unknown.empty()) return {};
  std::string names;
  for (const auto& k : unknown) names += (names.empty() ? "" : ", ") + k;
  return tl::unexpected("unknown setting" + std::string(unknown.size() > 1 ? "s " : " ") + names);
}

std::string_view setting_stem(std::string_view key) {
  for (std::string_view suffix : {std::string_view("_enc_hex"), std::string_view("_hex")})
    if (key.size() > suffix.size() && key.substr(key.size() - suffix.size()) == suffix)
      return key.substr(0, key.size() - suffix.size());
  return key;
}

// The hex form is read second and wins when the file holds both. With neither, `key` keeps its
// default.
SettingsStatus read_key_setting(SettingsDocument& doc, const std::string& name, std::string& key) {
  if (auto r = doc.text(name, key); !r) return r;
  return doc.hex_bytes(name + "_hex", key);
}

SettingsStatus read_enciphered_setting(SettingsDocument& doc, const std::string& name, const std::string& key,
                                       std::string& enc) {
  if (auto r = doc.hex_bytes(name + "_enc_hex", enc); !r) return r;
  std::string plain;
  // Without this check an absent `name` would leave `plain` empty, and the line below would
  // replace `enc` with the encryption of an empty text. When both forms are present, the plain one
  // wins.
  if (!doc.contains(name)) return {};
  if (auto r = doc.text(name, plain); !r) return r;
  enc = des_encrypt(key, plain);
  return {};
}

// Malformed hex gives an empty string, because from_hex clears its output when it fails.
std::string setting_bytes(std::string_view hex_text) {
  std::string out;
  from_hex(hex_text, out);
  return out;
}

std::string decipher_setting(const std::string& key, const std::string& enc) {
  if (enc.empty()) return {};
  return des_decrypt(key, enc).value_or(std::string());
}

}  // namespace quorvix
