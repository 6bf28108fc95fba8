#pragma once
#include <httplib.h>

#include <string>
#include <thread>

#include "core.hpp"

namespace quorvix::testbed {

// An HTTP service as the launcher meets it: a cpp-httplib server on a private
// loopback port, reached only through recording fronts — plain, and TLS when
// the scenario has an identity — so every request is recorded byte for byte
// whatever the scheme. The owner adds its routes to server() before start().
class FrontedServer {
 public:
  FrontedServer() = default;
  ~FrontedServer() { stop(); }
  FrontedServer(const FrontedServer&) = delete;
  FrontedServer& operator=(const FrontedServer&) = delete;

  httplib::Server& server() { return server_; }

  // Binds the backend, then the fronts on config's "http_port" / "https_port"
  // (0 or absent: a free port). `tls` false: no HTTPS front even when the
  // scenario has an identity. Returns what failed, "" on success; after a
  // failure stop() releases whatever was started.
  std::string start(const nlohmann::json& config, const ServiceContext& context, const std::string& service,
                    bool tls = true);
  // Fronts first: closing their relays ends any response still being written.
  void stop();

  int http_port() const { return http_.port(); }
  int https_port() const { return https_.port(); }
  // {"http": port} plus "https" when that front runs.
  nlohmann::json ports() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  SSL_CTX* tls_ctx_ = nullptr;
  RecordingFront http_;
  RecordingFront https_;
  bool started_ = false;
};

}  // namespace quorvix::testbed
