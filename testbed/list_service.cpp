/*
 * Serves a framed server list over loopback TCP and wraps that server as a scenario service. Every
 * accepted connection gets a session that reads a request, descrambles and records it, then sends
 * the reply piece by piece and either closes or reads again. Sessions run on the io thread, while
 * the configuration and the recorded requests are shared with callers under one mutex. The
 * scenario part merges the launcher's settings with the scenario's JSON into one configuration
 * before it starts the server.
 */
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include "list_service.hpp"

#include <asio.hpp>

#include <cstdlib>
#include <optional>
#include <thread>
#include "loopback_loop.hpp"

#include "base/cipher.hpp"
#include "base/packed.hpp"

namespace quorvix::testbed {

using asio::ip::tcp;

// mu guards config and requests, which callers reach from their own threads; connections is atomic
// and needs no lock.
struct ListService::Impl : LoopbackLoop {
  mutable std::mutex mu;
  ListServiceConfig config;
  std::vector<std::string> requests;
  std::atomic<int> connections{0};

  // Every pending handler holds a shared_ptr to its session, so the session lives while an
  // operation is outstanding and is freed once a handler returns without starting another.
  struct Session : std::enable_shared_from_this<Session> {
    Impl* owner;
    tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, 4096> in{};
    std::vector<std::string> out;
    size_t next = 0;
    int pause_ms = 0;
    bool close_after = false;

    // The timer takes its executor from the member socket, not from s, which is already moved
    // from; this relies on socket being declared before timer.
    Session(Impl* o, tcp::socket s) : owner(o), socket(std::move(s)), timer(socket.get_executor()) {}

    void read() {
      auto self = shared_from_this();
      socket.async_read_some(asio::buffer(in), [self](const asio::error_code& ec, size_t n) {
        if (ec) return;
        self->on_request(std::string(self->in.data(), n));
      });
    }

    // A request is whatever one read delivers, up to the 4096 bytes of the input buffer.
    void on_request(std::string bytes) {
      ListServiceConfig cfg;
      {
        std::lock_guard lock(owner->mu);
        // Working on a copy lets set_config run at any time: this request keeps the old settings
        // to its end and the next one sees the new.
        cfg = owner->config;
        // XOR undoes itself: with scramble 0x05 a "/" (0x2F) arrives as 0x2A and becomes 0x2F
        // again. A scramble of 0 leaves the bytes as they are.
        for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ cfg.scramble);
        owner->requests.push_back(bytes);
      }
      // Called after the lock is released, so the callback may use requests() or set_config()
      // without blocking on mu.
      if (cfg.on_request) cfg.on_request(bytes);
      // An unanswered request is still recorded and reported, and the connection stays open for
      // another.
      if (!cfg.respond || (!cfg.only_request.empty() && bytes != cfg.only_request)) {
        read();
        return;
      }
      std::string reply = cfg.raw_reply.empty() ? frame(cfg.payload, cfg.rc4_key) : cfg.raw_reply;
      size_t pos = 0;
      // Cuts the reply by the listed sizes, and the remainder becomes the last piece. A 20-byte
      // reply with chunks 8 and 4 goes out as 8, 4 and 8 bytes; sizes beyond the end are clipped
      // or ignored.
      for (size_t size : cfg.chunks) {
        if (pos >= reply.size()) break;
        size_t n = std::min(size, reply.size() - pos);
        out.push_back(reply.substr(pos, n));
        pos += n;
      }
      if (pos < reply.size()) out.push_back(reply.substr(pos));
      pause_ms = cfg.pause_ms;
      close_after = cfg.close_after_reply;
      next = 0;
      write_next();
    }

    // Sends out[next] and calls itself from the completion handler until the pieces run out. Only
    // then does it close or read again, so a session never handles a request while a reply is
    // under way.
    void write_next() {
      auto self = shared_from_this();
      if (next >= out.size()) {
        out.clear();
        if (close_after) {
          asio::error_code ec;
          socket.shutdown(tcp::socket::shutdown_both, ec);
          socket.close(ec);
          return;
        }
        read();
        return;
      }
      // The buffer only points into out[next], so out must not change until this write completes.
      asio::async_write(socket, asio::buffer(out[next]), [self](const asio::error_code& ec, size_t) {
        if (ec) return;
        ++self->next;
        // The pause falls between pieces only; nothing is delayed after the last one.
        if (self->pause_ms > 0 && self->next < self->out.size()) {
          self->timer.expires_after(std::chrono::milliseconds(self->pause_ms));
          self->timer.async_wait([self](const asio::error_code& e) {
            if (!e) self->write_next();
          });
        } else {
          self->write_next();
        }
      });
    }
  };

  // Each accepted connection queues the next accept. An error, such as the closed acceptor in
  // stop(), ends the chain.
  void accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket s) {
      if (ec) return;
      ++connections;
      std::make_shared<Session>(this, std::move(s))->read();
      accept();
    });
  }
};

ListService::ListService(ListServiceConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
}

ListService::~ListService() {
  stop();
}

// The first accept is queued before the loop runs, so the loop has work from its start.
bool ListService::start(uint16_t port) {
  if (!impl_->listen(port)) return false;
  impl_->accept();
  impl_->run();
  return true;
}

void ListService::stop() {
  if (!impl_->running()) return;
  // The acceptor belongs to the io thread once that runs, so the close is posted there instead of
  // racing the accept handler.
  asio::post(impl_->io, [this] {
    asio::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->join();
}

uint16_t ListService::port() const {
  return impl_->port;
}

void ListService::set_config(ListServiceConfig config) {
  std::lock_guard lock(impl_->mu);
  impl_->config = std::move(config);
}

std::vector<std::string> ListService::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

int ListService::connections() const {
  return impl_->connections.load();
}

// The payload is packed first and encrypted second, so a reader must decrypt before unpacking. The
// two markers stay outside the cipher, and RC4 keeps the length, which makes the frame 16 bytes
// longer than the packed payload.
std::string ListService::frame(const std::string& payload, const std::string& rc4_key) {
  return "AAABAAAB" + rc4(rc4_key, pack_data(payload)) + "55AA55AA";
}

}  // namespace quorvix::testbed

// ---- scenario service --------------------------------------------------------
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "core.hpp"
#include "serverlist/list_settings.hpp"

namespace quorvix::testbed {

namespace {

class ListTcpScenarioService final : public Service {
 public:
  std::string start(const nlohmann::json& config, const ServiceContext& context) override {
    try {
      // The launcher's settings file, when one is named: only its list section
      // matters here (the launcher itself checks the rest).
      ListSettings s = default_list_settings();
      if (const char* file = std::getenv("QUORVIX_SETTINGS"); file && *file) {
        auto doc = SettingsDocument::load(file);
        if (!doc) return "list_tcp: " + doc.error();
        auto read = read_list_settings(*doc);
        if (!read) return "list_tcp: " + read.error();
        s = std::move(*read);
      }
      const ListMarkers markers = s.markers();
      std::string list;
      if (config.contains("list")) list = utf8_to_gbk(config.at("list").get<std::string>());
      if (config.contains("list_file")) {
        auto bytes = read_file(context.scenario_dir / config.at("list_file").get<std::string>());
        if (!bytes) return "list_tcp: cannot read list_file";
        // A list_file replaces the text of "list" when both are given, and its bytes are taken
        // without conversion.
        list = *bytes;
      }
      const std::string& plain = markers.plain;
      // A list that already shows the plain marker is sent as it stands. With no plain marker
      // configured there is nothing to recognise, so the list is wrapped in every case.
      if (plain.empty() || list.find(plain) == std::string::npos) {
        list = markers.wrap_start + to_hex(pack_data(list)) + markers.wrap_end;
      }
      ListServiceConfig cfg;
      cfg.payload = list;
      cfg.rc4_key = s.rc4_key;
      cfg.scramble = s.scramble;
      cfg.chunks = config.value("chunks", std::vector<size_t>{});
      cfg.pause_ms = config.value("pause_ms", 0);
      cfg.respond = config.value("respond", true);
      cfg.close_after_reply = config.value("close_after_reply", false);
      cfg.only_request = config.value("only_request", std::string());
      // A test's own key, constant and bytes, for peers that must match it exactly.
      if (config.contains("rc4_key")) cfg.rc4_key = config.at("rc4_key").get<std::string>();
      if (config.contains("scramble")) cfg.scramble = config.at("scramble").get<uint8_t>();
      // Overwrites the payload chosen above, after the wrapping step, so these bytes are framed
      // exactly as given.
      if (config.contains("payload_hex") && !from_hex(config.at("payload_hex").get<std::string>(), cfg.payload))
        return "list_tcp: payload_hex is not hex";
      if (config.contains("reply_hex") && !from_hex(config.at("reply_hex").get<std::string>(), cfg.raw_reply))
        return "list_tcp: reply_hex is not hex";
      if (Recorder* recorder = context.recorder) {
        // Keeps the bare recorder pointer, so the recorder must outlive the running service.
        cfg.on_request = [recorder](const std::string& text) {
          RecordedRequest r;
          r.service = "list_tcp";
          r.scheme = "tcp";
          r.body = text;
          recorder->add(std::move(r));
        };
      }
      service_ = std::make_unique<ListService>(cfg);
      if (!service_->start(static_cast<uint16_t>(config.value("port", 0)))) return "list_tcp: cannot listen";
    } catch (const std::exception& e) {
      return std::string("list_tcp: ") + e.what();
    }
    return {};
  }
  void stop() override {
    if (service_) service_->stop();
  }
  nlohmann::json ports() const override { return {{"tcp", service_ ? service_->port() : 0}}; }

 private:
  std::unique_ptr<ListService> service_;
};

}  // namespace

std::unique_ptr<Service> make_list_tcp_service() {
  return std::make_unique<ListTcpScenarioService>();
}

}  // namespace quorvix::testbed
