#pragma once
// The update manifest files.json of the update service and the component tasks
// derived from it.
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "net/http.hpp"
#include "update/update_task.hpp"

namespace quorvix {

// The eight values read from files.json (GBK texts as served; a missing key is "").
struct UpdateManifest {
  std::string load_dll_md5, load_dll_downurl;
  std::string lumquorvix_dll_md5, lumquorvix_dll_downurl;
  std::string boxinterface_dll_md5, boxinterface_dll_downurl;
  std::string newgomclient_dat_md5, newgomclient_dat_downurl;
  bool operator==(const UpdateManifest&) const = default;
};

// Why fetch_update_manifest gave no manifest (the launch shows each as its code).
enum class ManifestErrorKind {
  unreachable,  // no route gave a body that holds "updatetime"
  incomplete,   // the mode-0 component (Load.dll) is not named
};
struct ManifestError {
  ManifestErrorKind kind = ManifestErrorKind::unreachable;
  HttpError last;  // what the last route tried gave (kind none: it answered)
};
// The launch code a failure is shown as: "0009" unreachable, "0010" incomplete.
std::string manifest_error_code(ManifestErrorKind kind);

// Reads the eight values from a manifest text that holds "updatetime", keeping
// the bytes of each value as served: UTF-8, or GBK (not valid UTF-8) in which
// case a \u escape is written in GBK too. A text that does not parse as a JSON
// object gives all values empty; members that are not strings read as "".
UpdateManifest parse_update_manifest(const std::string& text);

// The two addresses of files.json: https://host/files.json and
// http://host/files.json. `host` may carry a port, which applies to https; the
// http address uses `http_port` instead (0: the scheme's default).
struct ManifestAddresses {
  std::string https;
  std::string http;
};
ManifestAddresses manifest_addresses(const std::string& host, int http_port = 0);

// The https address with page_fetch, then with url_fetch, then the http address
// with plain_get; the first body that contains "updatetime" is parsed. A body
// over the client's cap is refused unread, like no answer.
tl::expected<UpdateManifest, ManifestError> fetch_update_manifest(const HttpClient& http,
                                                                  const ManifestAddresses& where);

// Appends a `component` task for every component of launch mode `mode` whose
// file under launcher_dir/Modules has an upper-case MD5 that differs
// (case-sensitively) from the manifest's digest. A missing file has the digest of
// empty data. `subdir` of the task is the Modules folder as GBK text with a
// trailing separator.
void add_component_tasks(int mode, const UpdateManifest& manifest, const std::filesystem::path& launcher_dir,
                         UpdateTaskList& tasks);

// The digest the component rule compares: upper-case hex MD5 of the file, or of
// empty data when it cannot be read.
std::string upper_file_md5(const std::filesystem::path& file);

}  // namespace quorvix
