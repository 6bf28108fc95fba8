#pragma once
// The event loop of a TCP service on loopback: one io_context on its own thread
// and one acceptor on 127.0.0.1. A service's state derives from it and adds its
// sessions and accept loop.
#include <asio.hpp>

#include <cstdint>
#include <optional>
#include <thread>

namespace quorvix::testbed {

struct LoopbackLoop {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  uint16_t port = 0;

  // Binds and listens on 127.0.0.1:port (0 = any free port). False when it cannot.
  bool listen(uint16_t wanted) {
    try {
      asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), wanted);
      acceptor.open(ep.protocol());
      acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
      acceptor.bind(ep);
      acceptor.listen();
      port = acceptor.local_endpoint().port();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Runs the loop on its own thread until join().
  void run() {
    guard_.emplace(asio::make_work_guard(io));
    thread_ = std::thread([this] { io.run(); });
  }
  bool running() const { return thread_.joinable(); }
  // Stops the loop and waits for its thread (after the service closed its sockets).
  void join() {
    guard_.reset();
    io.stop();
    thread_.join();
  }

 private:
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::thread thread_;
};

}  // namespace quorvix::testbed
