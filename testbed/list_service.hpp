#pragma once
// The operator's TCP list server on loopback: reads one scrambled request per
// connection, records it, and answers with the framed reply ("AAABAAAB",
// RC4(packed payload), "55AA55AA"), optionally split into chunks with pauses.
// Self-contained: tests start it in-process on an ephemeral port.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvix::testbed {

struct ListServiceConfig {
  // What the launcher's unwrap sees: a list holding the plain marker, or a
  // wrapped body. Ignored when raw_reply is set.
  std::string payload;
  std::string rc4_key;         // 8 bytes shared with the launcher
  uint8_t scramble = 0;        // request XOR constant
  std::string raw_reply;       // sent as it is instead of a frame ("" = frame)
  std::vector<size_t> chunks;  // sizes of the first chunks; the rest goes last
  int pause_ms = 0;            // real pause between chunks
  bool respond = true;         // false: read the request and stay silent
  bool close_after_reply = false;
  // Only this request text is answered when set ("/list.txt"); others get nothing.
  std::string only_request;
  // Told each descrambled request as it arrives, on the service's thread.
  std::function<void(const std::string&)> on_request;
};

class ListService {
 public:
  explicit ListService(ListServiceConfig config);
  ~ListService();
  ListService(const ListService&) = delete;
  ListService& operator=(const ListService&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port). False when it cannot bind.
  bool start(uint16_t port = 0);
  void stop();
  uint16_t port() const;

  void set_config(ListServiceConfig config);
  // Descrambled request texts in arrival order.
  std::vector<std::string> requests() const;
  int connections() const;

  // The reply frame for a payload (also used by the tool).
  static std::string frame(const std::string& payload, const std::string& rc4_key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Service;
// The list service as a scenario service ("list_tcp"). Its part of the scenario:
//   "port": fixed port (default: a free one); "list": list text (UTF-8, written as
//   GBK) or "list_file": a GBK file (relative to the scenario); a list without the
//   plain marker is wrapped first; "chunks": [sizes], "pause_ms", "respond",
//   "close_after_reply", "only_request". Key, constant and markers are those of
//   the build's settings (QUORVIX_SETTINGS) unless "rc4_key" and "scramble" are
//   given; "payload_hex" is sent framed as it is (not wrapped), "reply_hex" as the
//   whole reply. Each request is recorded (scheme "tcp", the request text as the
//   body). Ports: {"tcp": port}.
std::unique_ptr<Service> make_list_tcp_service();

}  // namespace quorvix::testbed
