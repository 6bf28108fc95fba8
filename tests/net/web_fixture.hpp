#pragma once
// A testbed web service on loopback (HTTP and HTTPS), shared by a test suite,
// with the recorder cleared before each test. On Windows the testbed is the Linux
// one in a process of its own (support/remote_testbed.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#ifdef _WIN32
#include "support/remote_testbed.hpp"
#else
#include <unistd.h>

#include "core.hpp"
#include "web_service.hpp"
#endif

namespace quorvix::test {

#ifdef _WIN32

class Web {
 public:
  explicit Web(const nlohmann::json& web_part) : bed_(nlohmann::json{{"web", web_part}}) {
    if (!bed_.error().empty()) ADD_FAILURE() << "testbed: " << bed_.error();
  }
  std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_port()) + path; }
  // Windows' TLS matches host names, not IP addresses, against the certificate.
  std::string https(const std::string& path) const {
    return "https://localhost:" + std::to_string(port("https")) + path;
  }
  int http_port() const { return port("http"); }
  std::string ca_file() const { return bed_.ports().value("ca_file", std::string()); }
  RemoteRecorder& recorder() { return bed_.recorder(); }
  const std::filesystem::path& dir() const { return bed_.dir(); }

 private:
  int port(const char* scheme) const {
    const nlohmann::json& ports = bed_.ports();
    return ports.is_object() && ports.contains("web") ? ports["web"].value(scheme, 0) : 0;
  }
  RemoteTestbed bed_;
};

#else

class Web {
 public:
  explicit Web(const nlohmann::json& web_part) {
    char tmpl[] = "/tmp/quorvix-net-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    bed_ = std::make_unique<testbed::Testbed>();
    std::string error = bed_->start(nlohmann::json{{"web", web_part}}, dir_, dir_ / "tls");
    if (!error.empty()) ADD_FAILURE() << "testbed: " << error;
    ports_ = bed_->ports();
  }
  ~Web() {
    bed_->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ports_["web"]["http"].get<int>()) + path;
  }
  std::string https(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(ports_["web"]["https"].get<int>()) + path;
  }
  int http_port() const { return ports_["web"]["http"].get<int>(); }
  std::string ca_file() const { return ports_["ca_file"].get<std::string>(); }
  testbed::Recorder& recorder() { return bed_->recorder(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<testbed::Testbed> bed_;
  nlohmann::json ports_;
};

#endif

}  // namespace quorvix::test
