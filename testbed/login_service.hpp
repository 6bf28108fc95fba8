#pragma once
// A login server on loopback for the launcher's login link: accepts connections,
// records the frames each connection sends ("#" digit payload "!"), can send bytes
// to a connection and can close connections in an orderly way on request.
// Self-contained: tests start it in-process on an ephemeral port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvix::testbed {

class AccountStore;

class LoginService {
 public:
  LoginService();
  ~LoginService();
  LoginService(const LoginService&) = delete;
  LoginService& operator=(const LoginService&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port). False when it cannot bind.
  bool start(uint16_t port = 0);
  void stop();
  uint16_t port() const;

  // Connections accepted so far, and those still open.
  int accepted() const;
  int open_connections() const;
  // Complete frames received on all connections, in arrival order.
  std::vector<std::string> frames() const;
  // Bytes received that do not (yet) form a frame.
  std::string partial() const;
  // Sends bytes to every open connection.
  void send_all(const std::string& bytes);
  // Closes every open connection in an orderly way (shutdown, close).
  void close_all();
  // Answers every account request frame from the store (mode 0, and the
  // reference libraries' requests of modes 1 and 2); without a store frames are
  // only recorded. Set before start().
  void set_accounts(std::shared_ptr<AccountStore> store);
  // Told each event on the service's thread: ("open", ""), ("close", ""),
  // ("frame", the frame). Set before start().
  using Observer = std::function<void(const std::string& event, const std::string& bytes)>;
  void set_observer(Observer observer);

  // Bounded real waits for the events above (the peer is on its own thread).
  bool wait_for_frames(size_t n, int timeout_ms) const;
  bool wait_for_open(int n, int timeout_ms) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Service;
// The login service as a scenario service ("login"): "port" fixed (default: a
// free one). Every event is recorded (scheme "tcp", the event as the request line,
// a frame as the body). "control": a file (relative to the scenario) that a test
// in another process appends lines to: "send <hex>" sends the bytes to every open
// connection, "close" closes them all; each line done is recorded as the event
// "done". Ports: {"tcp": port}.
std::unique_ptr<Service> make_login_service();

}  // namespace quorvix::testbed
