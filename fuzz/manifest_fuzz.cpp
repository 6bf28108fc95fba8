// The update manifest (files.json) comes from the update service. Any text reads
// without crashing; a text that is not a JSON object reads as all empty; and the
// eight values read back the same from a manifest written from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const quorvix::UpdateManifest m = quorvix::parse_update_manifest(text);
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if ((parsed.is_discarded() || !parsed.is_object()) && m != quorvix::UpdateManifest{}) std::abort();

  // Values read from JSON are UTF-8, so they write back without replacement.
  const nlohmann::json again = {
      {"updatetime", "1"},
      {"load_dll_md5", m.load_dll_md5},
      {"load_dll_downurl", m.load_dll_downurl},
      {"lumquorvix_dll_md5", m.lumquorvix_dll_md5},
      {"lumquorvix_dll_downurl", m.lumquorvix_dll_downurl},
      {"boxInterface_dll_md5", m.boxinterface_dll_md5},
      {"boxInterface_dll_downurl", m.boxinterface_dll_downurl},
      {"newgomclient_dat_md5", m.newgomclient_dat_md5},
      {"newgomclient_dat_downurl", m.newgomclient_dat_downurl},
  };
  if (quorvix::parse_update_manifest(again.dump()) != m) std::abort();
  return 0;
}
