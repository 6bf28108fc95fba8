// The update manifest (files.json) comes from the update service, in UTF-8 or
// with GBK bytes in its strings. Any text reads without crashing, and a UTF-8
// text reads as a JSON document does (non-text members as "", the last of two
// equal names counts, anything but an object as all empty). Eight values, the
// input's first eight NUL-separated pieces, read back as they are from a
// manifest a UTF-8 service writes of them (when they are UTF-8) and from one a
// GBK service writes (when they are GBK and the text is not also UTF-8: such a
// text reads as UTF-8).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/gbk.hpp"
#include "update/manifest.hpp"

namespace {

using quorvix::UpdateManifest;

struct Member {
  const char* key;
  std::string UpdateManifest::*field;
};
constexpr Member kMembers[] = {
    {"load_dll_md5", &UpdateManifest::load_dll_md5},
    {"load_dll_downurl", &UpdateManifest::load_dll_downurl},
    {"lumquorvix_dll_md5", &UpdateManifest::lumquorvix_dll_md5},
    {"lumquorvix_dll_downurl", &UpdateManifest::lumquorvix_dll_downurl},
    {"boxInterface_dll_md5", &UpdateManifest::boxinterface_dll_md5},
    {"boxInterface_dll_downurl", &UpdateManifest::boxinterface_dll_downurl},
    {"newgomclient_dat_md5", &UpdateManifest::newgomclient_dat_md5},
    {"newgomclient_dat_downurl", &UpdateManifest::newgomclient_dat_downurl},
};

// A JSON string of the value's bytes as a GBK service writes it: a double-byte
// character as its two bytes (its trail byte may be a '\'), '"' and '\'
// escaped, control bytes as \u escapes, every other byte as it is.
std::string gbk_json_string(const std::string& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const auto next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0;
    if (quorvix::is_gbk_lead(c) && next >= 0x40 && next <= 0xFE && next != 0x7F) {
      out += value.substr(i, 2);
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string manifest_of(const UpdateManifest& m, std::string (*write)(const std::string&)) {
  std::string text = R"({"updatetime":"1")";
  for (const Member& member : kMembers) text += std::string(",\"") + member.key + "\":" + write(m.*member.field);
  return text + "}";
}

std::string utf8_json_string(const std::string& value) {
  return nlohmann::json(value).dump();
}

bool is_utf8(const std::string& text) {
  return quorvix::convert_charset("UTF-8", "UTF-16LE", text).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const UpdateManifest m = quorvix::parse_update_manifest(text);

  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_discarded()) {
    UpdateManifest expected;
    if (doc.is_object())
      for (const Member& member : kMembers)
        if (auto it = doc.find(member.key); it != doc.end() && it->is_string())
          expected.*member.field = it->get<std::string>();
    if (m != expected) std::abort();
  }

  UpdateManifest values;
  bool all_utf8 = true, all_gbk = true;
  size_t start = 0;
  for (const Member& member : kMembers) {
    if (start > text.size()) break;
    const size_t end = std::min(text.find('\0', start), text.size());
    std::string& v = values.*member.field;
    v = text.substr(start, end - start);
    all_utf8 = all_utf8 && is_utf8(v);
    all_gbk = all_gbk && quorvix::try_gbk_to_utf8(v).has_value();
    start = end + 1;
  }
  if (all_utf8 && quorvix::parse_update_manifest(manifest_of(values, utf8_json_string)) != values) std::abort();
  if (all_gbk) {
    const std::string gbk_text = manifest_of(values, gbk_json_string);
    if (!is_utf8(gbk_text) && quorvix::parse_update_manifest(gbk_text) != values) std::abort();
  }
  return 0;
}
