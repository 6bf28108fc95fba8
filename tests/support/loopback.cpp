#include "support/loopback.hpp"

#include <chrono>

#include <asio.hpp>

namespace quorvix::test {

using asio::ip::tcp;

namespace {
const tcp::endpoint kAnyLoopbackPort{asio::ip::make_address_v4("127.0.0.1"), 0};
}

int refused_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, kAnyLoopbackPort);
  return acceptor.local_endpoint().port();  // closed when the acceptor goes
}

struct LoopbackListener::State {
  asio::io_context io;
  tcp::acceptor acceptor{io, kAnyLoopbackPort};
};

LoopbackListener::LoopbackListener() : state_(std::make_unique<State>()) {
  port_ = state_->acceptor.local_endpoint().port();
}

LoopbackListener::~LoopbackListener() {
  stop_ = true;
  if (closer_.joinable()) closer_.join();
}

void LoopbackListener::close_each_connection() {
  if (closer_.joinable()) return;
  // Non-blocking accepts polled in short steps, so the destructor's stop is seen
  // within one step (closing a socket does not wake a blocked accept everywhere).
  state_->acceptor.non_blocking(true);
  closer_ = std::thread([this] {
    while (!stop_) {
      asio::error_code ec;
      tcp::socket peer = state_->acceptor.accept(ec);
      if (!ec) {
        peer.close(ec);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

}  // namespace quorvix::test
