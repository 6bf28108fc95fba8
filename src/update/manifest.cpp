/*
 * Turns the served files.json into download tasks. The text is fetched with up to three requests
 * and parsed into digest and address pairs, and the pairs of one launch mode are then compared
 * with the files on disk. Fetch failures come back as code strings, while parsing reports no error
 * and just leaves values empty. No state is kept between the calls, so the caller hands the
 * fetched manifest on to the task step.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "net/http.hpp"

namespace quorvix {

namespace {

// Searched as plain text anywhere in a body, not as a JSON key, so an empty body or an error page
// without it moves the fetch on to its next attempt.
constexpr std::string_view kValidMark = "updatetime";

// The type is tested before get, which would throw on a number or null; the caller sees "" for
// both a missing and a mistyped member.
std::string member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string to_upper_hex(std::string hex) {
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}

}  // namespace

UpdateManifest parse_update_manifest(const std::string& text) {
  UpdateManifest m;
  // The body is taken as it is: no character-set conversion.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // Parsing runs with exceptions off, so malformed text arrives here as a discarded value instead
  // of a throw.
  if (j.is_discarded() || !j.is_object()) return m;
  m.load_dll_md5 = member(j, "load_dll_md5");
  m.load_dll_downurl = member(j, "load_dll_downurl");
  m.lumquorvix_dll_md5 = member(j, "lumquorvix_dll_md5");
  m.lumquorvix_dll_downurl = member(j, "lumquorvix_dll_downurl");
  m.boxinterface_dll_md5 = member(j, "boxInterface_dll_md5");
  m.boxinterface_dll_downurl = member(j, "boxInterface_dll_downurl");
  m.newgomclient_dat_md5 = member(j, "newgomclient_dat_md5");
  m.newgomclient_dat_downurl = member(j, "newgomclient_dat_downurl");
  return m;
}

ManifestAddresses manifest_addresses(const std::string& host, int http_port) {
  std::string bare = host;
  // "name:port" and "[v6]:port": the port is the part after the last ':' outside brackets.
  if (auto colon = bare.rfind(':'); colon != std::string::npos && bare.find(']', colon) == std::string::npos)
    bare.resize(colon);
  ManifestAddresses a;
  a.https = "https://" + host + "/files.json";
  a.http = "http://" + bare + (http_port > 0 ? ":" + std::to_string(http_port) : "") + "/files.json";
  return a;
}

tl::expected<UpdateManifest, std::string> fetch_update_manifest(const HttpClient& http,
                                                                const ManifestAddresses& where) {
  const std::string& https = where.https;
  const std::string& http_address = where.http;
  HttpRequest request;
  request.url = https;
  std::string text = http.page_fetch(request).body;
  if (text.find(kValidMark) == std::string::npos) text = http.url_fetch(https);
  if (text.find(kValidMark) == std::string::npos) text = http.plain_get(http_address);
  if (text.find(kValidMark) == std::string::npos) return tl::unexpected(std::string(kManifestUnreachable));
  UpdateManifest m = parse_update_manifest(text);
  // Only the Load.dll pair is required; the other six values may be empty in a successful result.
  if (m.load_dll_md5.empty() || m.load_dll_downurl.empty()) return tl::unexpected(std::string(kManifestIncomplete));
  return m;
}

std::string upper_file_md5(const std::filesystem::path& file) {
  std::optional<std::string> hex = md5_file_hex(file);
  // A missing file gets the digest of empty data, which differs from that of every non-empty
  // component, so it is queued for download.
  return to_upper_hex(hex ? *hex : md5_hex(""));
}

void add_component_tasks(int mode, const UpdateManifest& manifest, const std::filesystem::path& launcher_dir,
                         UpdateTaskList& tasks) {
  struct Component {
    const char* name;
    const std::string* md5;
    const std::string* url;
  };
  // The entries point into `manifest`, which outlives the list. A mode other than 0, 1 or 2 leaves
  // the list empty and adds no task.
  std::vector<Component> list;
  if (mode == 0) list = {{"Load.dll", &manifest.load_dll_md5, &manifest.load_dll_downurl}};
  if (mode == 1) list = {{"lumquorvix.dll", &manifest.lumquorvix_dll_md5, &manifest.lumquorvix_dll_downurl}};
  if (mode == 2)
    list = {{"BoxInterface.dll", &manifest.boxinterface_dll_md5, &manifest.boxinterface_dll_downurl},
            {"newGomClient.dat", &manifest.newgomclient_dat_md5, &manifest.newgomclient_dat_downurl}};
  const std::filesystem::path modules = launcher_dir / "Modules";
  for (const Component& c : list) {
    // The local digest is upper case, so a manifest digest in lower case counts as different even
    // when the contents match.
    if (upper_file_md5(modules / c.name) == *c.md5) continue;
    UpdateTask t;
    t.kind = static_cast<int>(UpdateKind::component);
    // Joining an empty name makes the folder text end in a separator.
    t.subdir = path_gbk(modules / "");
    t.name = c.name;
    t.md5 = *c.md5;
    t.url = *c.url;
    tasks.push_back(std::move(t));
  }
}

}  // namespace quorvix
