/*
 * Puts a cpp-httplib server on a private loopback port and starts plain and optional TLS recording
 * fronts that relay to it.
 */
#include "fronted_server.hpp"

namespace quorvix::testbed {

std::string FrontedServer::start(const nlohmann::json& config, const ServiceContext& context,
                                 const std::string& service, bool tls) {
  const int backend = server_.bind_to_any_port("127.0.0.1");
  if (backend <= 0) return "cannot bind the service port";
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Set before the fronts start, so that stop() also cleans up when a later step fails.
  started_ = true;
  if (!http_.start(config.value("http_port", 0), backend, nullptr, context.recorder, service, "http"))
    return "cannot bind the http port";
  if (tls && context.tls) {
    tls_ctx_ = make_server_context(*context.tls);
    if (!tls_ctx_) return "cannot load the TLS identity";
    if (!https_.start(config.value("https_port", 0), backend, tls_ctx_, context.recorder, service, "https"))
      return "cannot bind the https port";
  }
  return {};
}

void FrontedServer::stop() {
  if (!started_) return;
  started_ = false;
  http_.stop();
  https_.stop();
  server_.stop();
  if (thread_.joinable()) thread_.join();
  // Freed after https_.stop() has joined the relays that use this context.
  if (tls_ctx_) SSL_CTX_free(tls_ctx_);
  tls_ctx_ = nullptr;
}

nlohmann::json FrontedServer::ports() const {
  nlohmann::json p = {{"http", http_.port()}};
  // The port stays 0 until the front has been bound, so a missing TLS front is left out.
  if (https_.port()) p["https"] = https_.port();
  return p;
}

}  // namespace quorvix::testbed
