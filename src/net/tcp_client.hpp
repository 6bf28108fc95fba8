#pragma once
// A plain TCP client with a synchronous connect and event delivery on its own
// network thread: one receive event per arrival of data, one close event when the
// connection ends. Used for the list request and the login-server link.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvix {

// Operation codes of the close event.
enum class TcpOperation : int { unknown = 0, connect = 2, send = 3, receive = 4, close = 5 };

struct TcpClientEvents {
  // Network thread. The bytes of one arrival; the view is valid during the call.
  std::function<void(std::string_view bytes)> on_receive;
  // Network thread, at most once. `operation` 5 (close) means an orderly close by
  // the peer; other codes report an error during that operation, with its code.
  // Not called for a stop() requested by the owner.
  std::function<void(int operation, int error_code)> on_close;
};

class TcpClient {
 public:
  static constexpr int kSocketBufferSize = 4 * 1024 * 1024;
  static constexpr int kDefaultConnectTimeoutMs = 10000;

  virtual ~TcpClient() = default;
  // Caller's thread; blocks until the connection stands or has failed (bounded
  // by the connect timeout). Bound to any local address and port.
  virtual bool start(const std::string& host, int port) = 0;
  // Any thread. Queues the bytes in one write; false when not connected.
  virtual bool send(std::string_view bytes) = 0;
  virtual bool is_connected() const = 0;
  // Any thread except the client's own callbacks. Closes the connection and joins
  // the network thread; no event is delivered after it returns.
  virtual void stop() = 0;
};

// Creates a client (nullptr when it cannot be created).
std::unique_ptr<TcpClient> create_tcp_client(TcpClientEvents events,
                                             int connect_timeout_ms = TcpClient::kDefaultConnectTimeoutMs);

// The factory the behaviour code takes, so tests can make creation fail.
using TcpClientFactory = std::function<std::unique_ptr<TcpClient>(TcpClientEvents)>;
TcpClientFactory default_tcp_client_factory();

}  // namespace quorvix
