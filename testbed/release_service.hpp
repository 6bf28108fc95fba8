#pragma once
// The testbed's release files: game clients carrying a data block (built with the
// same code as `quorvix-tool client build`), patch archives, and launcher copies
// with detached Ed25519 signatures, served over HTTP and HTTPS from memory.
//
// Scenario part ("release"):
//   "http_port", "https_port": fixed ports (default: free ones)
//   "signing_key_hex": private key (64 hex digits; default: a fixed test key)
//   "clients": [{"path": "/c/Client.exe", "program": "<text>", "fields": [26+ texts],
//       "bind_zip": {"<entry>": "<text>", ...}, "data_file": {"name": "..", "text": ".."},
//       "plugins": {"<name>": "<text>", ...}, "part3": "..", "part4": "..", "key": 60,
//       "trailer": false}]
//   "patches": [{"path": "/p/patch.zip", "entries": {"<entry>": "<text>", ...}}]
//   "launchers": [{"path": "/l/quorvix.exe", "text": "<bytes as text>",
//       "version": "1.2" (default: this build's version),
//       "signature": "valid" | "wrong" | "unversioned" | "none"}]
//       ("valid": <path>.sig is served for that version; "unversioned": the older
//       form of the file, the bare signature of the bytes)
// Texts are UTF-8; names and field texts are written as GBK. ports() also
// carries "public_key_hex", the key a launcher must be given to accept the copies.
#include <httplib.h>

#include <map>

#include "core.hpp"
#include "fronted_server.hpp"

namespace quorvix::testbed {

class ReleaseService final : public Service {
 public:
  ReleaseService() = default;
  ~ReleaseService() override { stop(); }

  std::string start(const nlohmann::json& config, const ServiceContext& context) override;
  void stop() override;
  nlohmann::json ports() const override;

  // The served bytes by path (for tests to compare with).
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  std::string prepare(const nlohmann::json& config);

  std::map<std::string, std::string> files_;
  std::string public_key_hex_;
  FrontedServer server_;
};

// A ZIP archive (deflated) of the entries, names written as given.
std::string make_zip_archive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace quorvix::testbed
