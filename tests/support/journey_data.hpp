#pragma once
// What the two journey tests (the headless one and the one under Xvfb) serve:
// the operator's list, the update manifest and the client's data block.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

#include "app/app_settings.hpp"
#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix::test {

// The bytes the testbed's generated bodies carry ('a'..'z' repeating).
inline std::string pattern_bytes(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// A GBK list, marked as a plain list for this build, with one group and the
// one server `server` whose login server listens on `login_port`.
inline std::string journey_list(const std::string& server, const std::string& login_port) {
  return "[Setup]\r\nKey=journey\r\n;" + AppSettings{}.lists.markers().plain + "\r\n" +
         utf8_to_gbk("1,1=电信专区|" + server + "|x|127.0.0.1|" + login_port + "|1|127.0.0.1|" + login_port) + "\r\n";
}

// files.json naming the component at `component_url`: `size` pattern bytes.
inline nlohmann::json journey_manifest(const std::string& component_url, size_t size) {
  return {{"updatetime", "2026-12-15"},
          {"load_dll_md5", ascii_upper(md5_hex(pattern_bytes(size)))},
          {"load_dll_downurl", component_url}};
}

// The client's data block: the settings file it reads ("mir.ini") and its
// display values (windowed, 32 bits).
inline nlohmann::json journey_client_fields() {
  nlohmann::json fields = nlohmann::json::array();
  for (int i = 0; i < 26; ++i) fields.push_back("0");
  fields[16] = "1";
  fields[19] = "32";
  fields[23] = "mir.ini";
  return fields;
}

}  // namespace quorvix::test
