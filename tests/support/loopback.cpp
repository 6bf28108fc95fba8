#include "support/loopback.hpp"

#include <algorithm>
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
  serve(false);
}

void LoopbackListener::record_each_connection() {
  serve(true);
}

std::string LoopbackListener::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

void LoopbackListener::serve(bool record) {
  if (closer_.joinable()) return;
  // Non-blocking accepts and reads polled in short steps, so the destructor's
  // stop is seen within one step (closing a socket does not wake a blocked
  // accept everywhere).
  state_->acceptor.non_blocking(true);
  closer_ = std::thread([this, record] {
    constexpr size_t kMaxRecorded = size_t{1} << 20;
    constexpr int kQuietSteps = 50;  // 500 ms without a byte ends a connection
    while (!stop_) {
      asio::error_code ec;
      tcp::socket peer = state_->acceptor.accept(ec);
      if (ec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      peer.non_blocking(true, ec);
      for (int quiet = 0; record && !stop_ && quiet < kQuietSteps;) {
        char buf[4096];
        const size_t n = peer.read_some(asio::buffer(buf), ec);
        if (ec == asio::error::would_block) {
          ++quiet;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        if (ec) break;
        quiet = 0;
        std::lock_guard lock(mu_);
        received_.append(buf, std::min(n, kMaxRecorded - std::min(kMaxRecorded, received_.size())));
      }
      peer.close(ec);
    }
  });
}

}  // namespace quorvix::test
