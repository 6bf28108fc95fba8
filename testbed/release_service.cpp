#include "release_service.hpp"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdlib>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "update/builtin_patches.hpp"
#include "update/client_builder.hpp"
#include "update/signature.hpp"

namespace quorvix::testbed {
namespace {

// A fixed key so that scenarios and tests can name the public key up front.
constexpr const char* kDefaultSigningKey = "5e1f0c3a9b7d246e8f01a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7";

}  // namespace

// minizip writes to a named file, so the archive goes through a temporary one that is read back
// and removed. An empty result means that the file or the archive could not be created.
std::string make_zip_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // A writable array, because mkstemp replaces the X characters in place.
  char name[] = "/tmp/quorvix-testbed-zip-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return {};
  ::close(fd);
  zipFile z = zipOpen64(name, APPEND_STATUS_CREATE);
  if (!z) return {};
  for (const auto& [entry, bytes] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(z, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                          0);
    zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(z);
  }
  // zipClose writes the central directory, so the file is a complete archive only after this call.
  zipClose(z, nullptr);
  std::string out = read_file(name).value_or("");
  ::unlink(name);
  return out;
}

std::string ReleaseService::prepare(const nlohmann::json& config) {
  Bytes key;
  if (!from_hex(config.value("signing_key_hex", std::string(kDefaultSigningKey)), key) || key.size() != 32)
    return "signing_key_hex: 64 hexadecimal digits";
  public_key_hex_ = to_hex(public_key_of(key), false);

  const nlohmann::json clients = config.value("clients", nlohmann::json::array());
  const nlohmann::json patches = config.value("patches", nlohmann::json::array());
  const nlohmann::json launchers = config.value("launchers", nlohmann::json::array());
  for (const auto& c : clients) {
    ClientBuildInput in;
    for (const auto& f : c.at("fields")) in.fields.push_back(utf8_to_gbk(f.get<std::string>()));
    std::vector<std::pair<std::string, std::string>> zip_entries;
    const nlohmann::json bind_zip = c.value("bind_zip", nlohmann::json::object());
    for (const auto& [entry, text] : bind_zip.items())
      zip_entries.emplace_back(utf8_to_gbk(entry), text.get<std::string>());
    if (!zip_entries.empty()) in.bind_zip = make_zip_archive(zip_entries);
    if (c.contains("data_file"))
      in.data_file = {
          {utf8_to_gbk(c["data_file"].at("name").get<std::string>()), c["data_file"].at("text").get<std::string>()}};
    const nlohmann::json plugins = c.value("plugins", nlohmann::json::object());
    for (const auto& [name, text] : plugins.items())
      in.plugins.emplace_back(utf8_to_gbk(name), text.get<std::string>());
    in.part3 = c.value("part3", "");
    in.part4 = c.value("part4", "");
    in.key = static_cast<unsigned char>(c.value("key", 60));
    auto built = build_client(c.value("program", "MZ stand-in client"), in);
    if (!built) return "client " + c.value("path", "") + ": " + built.error();
    if (c.value("trailer", false)) *built += kClientTrailer;
    files_[c.at("path").get<std::string>()] = std::move(*built);
  }
  for (const auto& p : patches) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry, text] : p.at("entries").items())
      entries.emplace_back(utf8_to_gbk(entry), text.get<std::string>());
    files_[p.at("path").get<std::string>()] = make_zip_archive(entries);
  }
  for (const auto& l : launchers) {
    const std::string path = l.at("path").get<std::string>();
    const std::string bytes = l.value("text", "MZ launcher copy");
    files_[path] = bytes;
    const std::string how = l.value("signature", "valid");
    const std::string version = l.value("version", std::string(launcher_build_version()));
    if (!parse_launcher_version(version)) return "launcher " + path + ": version is one to four dotted numbers";
    if (how == "valid") {
      files_[path + ".sig"] = sign_launcher_copy(key, version, bytes);
    } else if (how == "wrong") {
      files_[path + ".sig"] = sign_launcher_copy(key, version, bytes + "something else");
    } else if (how == "unversioned") {
      files_[path + ".sig"] = sign_message(key, bytes);
    } else if (how != "none") {
      return "launcher " + path + ": signature is valid, wrong, unversioned or none";
    }
  }
  return {};
}

std::string ReleaseService::start(const nlohmann::json& config, const ServiceContext& context) {
  if (!config.is_object()) return "the release part must be an object";
  try {
    if (auto err = prepare(config); !err.empty()) return err;
  } catch (const std::exception& e) {
    return e.what();
  }
  // prepare() has finished with files_ before the server starts, so handler threads read the map
  // without a lock.
  server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
  return server_.start(config, context, "release");
}

void ReleaseService::stop() {
  server_.stop();
}

nlohmann::json ReleaseService::ports() const {
  nlohmann::json p = server_.ports();
  p["public_key_hex"] = public_key_hex_;
  return p;
}

}  // namespace quorvix::testbed
