/*
 * Answers identity checks over HTTP on loopback by looking up the posted idcard and name pair in a
 * set read from the scenario. start() fills the set, registers the handler and binds, and only
 * then starts the listening thread, so handlers just read the set and need no lock. stop() ends
 * the listening and joins that thread.
 */
#include "realname_service.hpp"

#include <httplib.h>

#include <set>
#include <thread>
#include <utility>

#include "base/gbk.hpp"
#include "core.hpp"

namespace quorvix::testbed {

namespace {

class RealnameService final : public Service {
 public:
  std::string start(const nlohmann::json& config, const ServiceContext&) override {
    const std::string path = config.value("path", "/realname");
    if (auto a = config.find("accepted"); a != config.end() && a->is_array())
      for (const auto& e : *a) accepted_.insert({e.value("idcard", ""), e.value("name", "")});
    server_.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
      // The launcher sends GBK bytes; a UTF-8 body is taken as it is.
      std::string body = req.body;
      if (auto utf8 = try_gbk_to_utf8(req.body); utf8) body = *utf8;
      // With exceptions off, broken JSON gives a discarded value, which fails is_object() and gets
      // the 400 answer.
      const auto j = nlohmann::json::parse(body, nullptr, false);
      if (!j.is_object() || !j.contains("idcard") || !j.contains("name")) {
        res.status = 400;
        res.set_content(R"({"code":400,"msg":"bad request"})", "application/json");
        return;
      }
      // Both values must match one accepted entry exactly. A mismatch still leaves the HTTP status
      // alone; only "code" in the body becomes 500.
      const bool ok = accepted_.count({j.value("idcard", ""), j.value("name", "")}) > 0;
      nlohmann::json out = {{"code", ok ? 200 : 500}, {"msg", ok ? "认证成功" : "身份信息不匹配"}};
      res.set_content(out.dump(), "application/json; charset=utf-8");
    });
    // Binding here, before the thread exists, makes the port known when start() returns. A failed
    // fixed port becomes -1, so one check covers both ways of binding.
    port_ = config.value("port", 0)
                ? (server_.bind_to_port("127.0.0.1", config.value("port", 0)) ? config.value("port", 0) : -1)
                : server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return "realname: cannot bind";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return {};
  }
  void stop() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  nlohmann::json ports() const override { return {{"http", port_}}; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::set<std::pair<std::string, std::string>> accepted_;
};

}  // namespace

std::unique_ptr<Service> make_realname_service() {
  return std::make_unique<RealnameService>();
}

}  // namespace quorvix::testbed
