#pragma once
// A testbed web service on loopback (HTTP and HTTPS), shared by a test suite,
// with the recorder cleared before each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core.hpp"
#include "web_service.hpp"

namespace quorvix::test {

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

}  // namespace quorvix::test
