#pragma once
// A server on 127.0.0.1 for the fuzzers of response handling: every connection
// gets the same bytes. It reads the request head (up to a blank line, at most
// 64 KiB, at most one second), writes the response, closes its sending side
// and reads until the client closes (again at most one second), so that the
// client never meets a reset for data it left unread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace quorvix::fuzz {

class RawResponseServer {
 public:
  RawResponseServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawResponseServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  RawResponseServer(const RawResponseServer&) = delete;
  RawResponseServer& operator=(const RawResponseServer&) = delete;

  int port() const { return port_; }
  std::string address(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void set_response(std::string bytes) {
    std::lock_guard lock(mu_);
    response_ = std::move(bytes);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      timeval limit{1, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      std::string response;
      {
        std::lock_guard lock(mu_);
        response = response_;
      }
      for (size_t sent = 0; sent < response.size();) {
        const ssize_t n = ::send(peer, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::shutdown(peer, SHUT_WR);
      while (::recv(peer, buf, sizeof buf, 0) > 0) {
      }
      ::close(peer);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string response_;
  std::thread thread_;
};

}  // namespace quorvix::fuzz
