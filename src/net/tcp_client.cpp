/*
 * Connects to a TCP server on the caller's thread, then hands the same io_context to a background
 * thread for reads, writes and callbacks. start() runs the context until the connect ends,
 * restarts it, queues the first read and launches the thread. send() posts its bytes, so only
 * handlers touch the output queue and it needs no mutex. Failed reads and writes meet in finish(),
 * while stop() halts the context and joins the thread.
 */
#include "net/tcp_client.hpp"

#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvix {

namespace {

using asio::ip::tcp;

class AsioTcpClient final : public TcpClient {
 public:
  AsioTcpClient(TcpClientEvents events, int timeout_ms) : events_(std::move(events)), timeout_ms_(timeout_ms) {}
  ~AsioTcpClient() override { stop(); }

  bool start(const std::string& host, int port) override {
    std::lock_guard lock(start_mu_);
    if (started_ || port <= 0 || port > 65535 || host.empty()) return false;
    try {
      tcp::resolver resolver(io_);
      asio::error_code ec;
      auto endpoints = resolver.resolve(host, std::to_string(port), ec);
      if (ec) return false;

      bool done = false;
      asio::error_code connect_ec = asio::error::timed_out;
      asio::steady_timer timer(io_, std::chrono::milliseconds(timeout_ms_));
      asio::async_connect(socket_, endpoints, [&](const asio::error_code& e, const tcp::endpoint&) {
        connect_ec = e;
        done = true;
        timer.cancel();
      });
      // Expiry closes the socket, which ends the pending connect with an error. A cancelled wait
      // arrives with an error code, and done covers a timer that had already expired when the
      // connect finished.
      timer.async_wait([&](const asio::error_code& e) {
        if (!e && !done) socket_.close();
      });
      io_.run();
      // run() returned for lack of work and left the context stopped; without restart() the
      // thread's run() would return at once.
      io_.restart();
      if (connect_ec || !socket_.is_open()) {
        socket_.close(ec);
        return false;
      }
      socket_.set_option(asio::socket_base::receive_buffer_size(kSocketBufferSize), ec);
      socket_.set_option(asio::socket_base::send_buffer_size(kSocketBufferSize), ec);
      socket_.set_option(tcp::no_delay(true), ec);
    } catch (const std::exception&) {
      return false;
    }
    connected_ = true;
    started_ = true;
    guard_.emplace(asio::make_work_guard(io_));
    read_next();
    thread_ = std::thread([this] {
      try {
        io_.run();
      } catch (const std::exception&) {
      }
    });
    return true;
  }

  bool send(std::string_view bytes) override {
    if (!connected_) return false;
    asio::post(io_, [this, data = std::string(bytes)]() mutable {
      if (!connected_) return;
      out_.push_back(std::move(data));
      // A size of 1 means no write is running. With three quick sends, the first starts the write
      // and the other two wait for write_next() to reach them, so writes never overlap.
      if (out_.size() == 1) write_next();
    });
    return true;
  }

  bool is_connected() const override { return connected_; }

  void stop() override {
    std::lock_guard lock(start_mu_);
    if (!started_) return;
    stopping_ = true;
    guard_.reset();
    io_.stop();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // misuse from a callback: never deadlock
      else
        thread_.join();
    }
    asio::error_code ec;
    socket_.close(ec);
    connected_ = false;
    started_ = false;
  }

 private:
  void read_next() {
    socket_.async_read_some(asio::buffer(in_), [this](const asio::error_code& ec, size_t n) {
      if (stopping_) return;
      if (!ec) {
        if (n > 0 && events_.on_receive) events_.on_receive(std::string_view(in_.data(), n));
        // in_ is reused, so the next read starts only after on_receive has returned.
        read_next();
        return;
      }
      if (ec == asio::error::eof)
        finish(static_cast<int>(TcpOperation::close), 0);
      else
        finish(static_cast<int>(TcpOperation::receive), ec.value());
    });
  }

  void write_next() {
    asio::async_write(socket_, asio::buffer(out_.front()), [this](const asio::error_code& ec, size_t) {
      if (stopping_) return;
      if (ec) {
        out_.clear();
        finish(static_cast<int>(TcpOperation::send), ec.value());
        return;
      }
      // The front string backs the running write and may go only now that it has completed.
      out_.pop_front();
      if (!out_.empty()) write_next();
    });
  }

  void finish(int op, int err) {
    // After a send error the closed socket also fails the pending read; the exchange makes that
    // second call return here.
    if (!connected_.exchange(false)) return;
    asio::error_code ec;
    socket_.close(ec);
    if (events_.on_close && !stopping_) events_.on_close(op, err);
  }

  TcpClientEvents events_;
  int timeout_ms_;
  asio::io_context io_;
  // Built from io_, so it must stay declared after it.
  tcp::socket socket_{io_};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::array<char, 65536> in_{};
  std::deque<std::string> out_;
  std::thread thread_;
  std::mutex start_mu_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopping_{false};
  bool started_ = false;
};

}  // namespace

std::unique_ptr<TcpClient> create_tcp_client(TcpClientEvents events, int connect_timeout_ms) {
  try {
    return std::make_unique<AsioTcpClient>(std::move(events), connect_timeout_ms);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TcpClientFactory default_tcp_client_factory() {
  return [](TcpClientEvents ev) { return create_tcp_client(std::move(ev)); };
}

}  // namespace quorvix
