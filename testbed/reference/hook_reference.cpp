// Reference build of the message hook library "Quorvix.dll" for the testbed (a
// shared object under that name). Init opens its own TCP connection to the
// login server on a thread of its own and reports "连接服务器成功！" or
// "服务器连接失败！" through the message callback; the same thread then reads the
// server's replies (closed_wire.hpp) and reports each one, and reports
// "服务器连接失败！" when the server closes the link. HookProcessMsgBegin sends one
// request; UnInit closes the link and waits for the thread. Init while a link is
// open closes that one first.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "closed_wire.hpp"
#include "interfaces/closed_abi.hpp"

#ifdef _WIN32
#define QV_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace quorvix;

// The few socket calls that differ between the systems. A socket is kept as an
// intptr_t (a SOCKET on Windows, a descriptor on Linux); -1 is none.
#ifdef _WIN32
using Socket = intptr_t;
SOCKET native(Socket s) {
  return static_cast<SOCKET>(s);
}
bool sockets_ready() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}
Socket open_socket(int family) {
  const SOCKET s = ::socket(family, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? -1 : static_cast<Socket>(s);
}
void set_blocking(Socket s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  ::ioctlsocket(native(s), FIONBIO, &non_blocking);
}
bool connect_pending() {
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
int wait_writable(Socket s, int ms) {
  WSAPOLLFD p{native(s), POLLWRNORM, 0};
  return ::WSAPoll(&p, 1, ms);
}
int socket_error(Socket s) {
  int err = 0;
  int len = sizeof err;
  ::getsockopt(native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  return err;
}
int64_t receive(Socket s, char* data, size_t size) {
  return ::recv(native(s), data, static_cast<int>(size), 0);
}
int64_t send_some(Socket s, const char* data, size_t size) {
  return ::send(native(s), data, static_cast<int>(size), 0);
}
void shut_down(Socket s) {
  ::shutdown(native(s), SD_BOTH);
}
void close_socket(Socket s) {
  ::closesocket(native(s));
}
#else
using Socket = intptr_t;
int native(Socket s) {
  return static_cast<int>(s);
}
bool sockets_ready() {
  return true;
}
Socket open_socket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
void set_blocking(Socket s, bool blocking) {
  const int fd = native(s);
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
bool connect_pending() {
  return errno == EINPROGRESS;
}
int wait_writable(Socket s, int ms) {
  pollfd p{native(s), POLLOUT, 0};
  return ::poll(&p, 1, ms);
}
int socket_error(Socket s) {
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(native(s), SOL_SOCKET, SO_ERROR, &err, &len);
  return err;
}
int64_t receive(Socket s, char* data, size_t size) {
  return ::recv(native(s), data, size, 0);
}
int64_t send_some(Socket s, const char* data, size_t size) {
  return ::send(native(s), data, size, MSG_NOSIGNAL);
}
void shut_down(Socket s) {
  ::shutdown(native(s), SHUT_RDWR);
}
void close_socket(Socket s) {
  ::close(native(s));
}
#endif

// GBK texts of the two link messages.
constexpr char kConnected[] = "\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xB3\xC9\xB9\xA6\xA3\xA1";
constexpr char kFailed[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xA3\xA1";
constexpr int kConnectLimitMs = 5000;

struct Link {
  std::atomic<bool> closing{false};
  std::atomic<Socket> fd{-1};
  std::atomic<bool> connected{false};
  QvHookMessageFn on_message = nullptr;
  std::thread reader;
};

std::mutex link_mu;  // guards `current` and the sends
std::unique_ptr<Link>& current() {
  static auto* l = new std::unique_ptr<Link>;  // never destroyed: the reader may run during exit
  return *l;
}

void report(const Link& link, std::string_view message, const std::string& extra = {}) {
  if (link.on_message) link.on_message(static_cast<int32_t>(message.size()), message.data(), 0, extra.c_str(), 0);
}

Socket connect_to(Link& link, const std::string& host, int port) {
  if (!sockets_ready()) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
  const Socket fd = open_socket(found->ai_family);
  if (fd < 0) {
    ::freeaddrinfo(found);
    return -1;
  }
  link.fd = fd;
  set_blocking(fd, false);
  int rc = ::connect(native(fd), found->ai_addr, static_cast<int>(found->ai_addrlen));
  ::freeaddrinfo(found);
  if (rc != 0 && !connect_pending()) return -1;
  // Waits in short steps so UnInit can end a connect that hangs.
  for (int waited = 0; rc != 0 && waited < kConnectLimitMs && !link.closing; waited += 100) {
    if (wait_writable(fd, 100) > 0) {
      if (socket_error(fd) != 0) return -1;
      rc = 0;
    }
  }
  if (rc != 0 || link.closing) return -1;
  set_blocking(fd, true);
  return fd;
}

void run_link(Link* link, const std::string& host, int port) {
  if (connect_to(*link, host, port) < 0) {
    if (!link->closing) report(*link, kFailed);
    return;
  }
  link->connected = true;
  report(*link, kConnected);
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const int64_t n = receive(link->fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = buffer.find('!')) != std::string::npos;) {
      const size_t start = buffer.rfind("#$", end);
      if (start != std::string::npos)
        if (auto reply = wire::read_hook_reply(std::string_view(buffer).substr(start + 2, end - start - 2)))
          report(*link, reply->message, reply->extra);
      buffer.erase(0, end + 1);
    }
    if (buffer.size() > (16u << 20)) buffer.clear();  // a reply that never ends
  }
  if (!link->closing) report(*link, kFailed);
}

void close_current() {
  std::unique_ptr<Link> old;
  {
    std::lock_guard lock(link_mu);
    old = std::move(current());
  }
  if (!old) return;
  old->closing = true;
  if (old->fd >= 0) shut_down(old->fd);
  if (old->reader.joinable()) old->reader.join();
  if (old->fd >= 0) close_socket(old->fd);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL Init(const char* host, int32_t host_length, int32_t port,
                                           QvHookMessageFn on_message) {
  close_current();
  if (!host || host_length < 0) return 0;
  auto link = std::make_unique<Link>();
  link->on_message = on_message;
  Link* raw = link.get();
  raw->reader = std::thread(run_link, raw, std::string(host, static_cast<size_t>(host_length)), port);
  std::lock_guard lock(link_mu);
  current() = std::move(link);
  return 1;
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT int32_t QUORVIX_CLOSED_CALL HookProcessMsgBegin(const char* text, int32_t length, int32_t kind) {
  if (!text || length < 0) return 0;
  const std::string frame = wire::hook_request(kind, std::string_view(text, static_cast<size_t>(length)));
  std::lock_guard lock(link_mu);
  const auto& link = current();
  if (!link || !link->connected || link->closing) return 0;
  size_t sent = 0;
  while (sent < frame.size()) {
    const int64_t n = send_some(link->fd, frame.data() + sent, frame.size() - sent);
    if (n <= 0) return 0;
    sent += static_cast<size_t>(n);
  }
  return 1;
}

// NOLINTNEXTLINE(readability-identifier-naming): the export names the launcher looks up
QV_EXPORT void QUORVIX_CLOSED_CALL UnInit() {
  close_current();
}
