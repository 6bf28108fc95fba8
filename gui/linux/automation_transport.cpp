// The automation channel on Linux: a Unix stream socket in a private folder,
// admitting peers of this user only.
#include "automation_transport.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quorvix::gui {

namespace fs = std::filesystem;

namespace {

class UnixConnection final : public AutomationConnection {
 public:
  // Takes ownership of the descriptor. The destructor closes it and copying is deleted, so it is
  // closed exactly once.
  explicit UnixConnection(int fd) : fd_(fd) {}
  ~UnixConnection() override { ::close(fd_); }
  UnixConnection(const UnixConnection&) = delete;
  UnixConnection& operator=(const UnixConnection&) = delete;

  // An empty result admits the peer; any other text is the reason for refusal. SO_PEERCRED gives
  // the credentials the kernel recorded for the other end, so the peer cannot claim a different
  // user. A failed query refuses too.
  std::string admit() override {
    ucred peer{};
    socklen_t len = sizeof(peer);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) return "another user";
    return {};
  }

  // Keeps the meaning of read(2): a positive count, 0 once the peer has finished sending, negative
  // on error. Only an interrupting signal is retried here.
  long read(char* buf, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  }

  void write_all(std::string_view out) override {
    size_t sent = 0;
    while (sent < out.size()) {
      // send may accept only part: if 4 of 10 bytes go, the next round sends 6 from offset 4.
      // MSG_NOSIGNAL turns a vanished peer into an error that ends the loop; without it SIGPIPE
      // would by default end the whole launcher.
      const ssize_t w = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
  }

  // Wakes a thread blocked in read, which then sees the end of the stream. The descriptor stays
  // open until the destructor, so its number cannot be reused under that thread.
  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
};

class UnixListener final : public AutomationListener {
 public:
  UnixListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~UnixListener() override { ::close(fd_); }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  std::unique_ptr<AutomationConnection> accept() override {
    for (;;) {
      // Close-on-exec is set in the same call, leaving no moment in which a program started by
      // another thread could inherit the connection.
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) return std::make_unique<UnixConnection>(client);
      // A signal, or a client that gave up while queued, must not stop the listener. Other errors
      // return nullptr, including the one accept reports after shutdown().
      if (errno != EINTR && errno != ECONNABORTED) return nullptr;
    }
  }

  void shutdown() override { ::shutdown(fd_, SHUT_RDWR); }

  // Removes only the name in the file system. The destructor does not do this, so the socket file
  // outlasts the listener unless this is called.
  void remove_endpoint() override { ::unlink(path_.c_str()); }

 private:
  int fd_;
  std::string path_;
};

// The socket's folder: made 0700 when missing; otherwise it must be a real
// folder (not a link) of this user that nobody else may enter, so that no other
// account can reach the socket, replace it, or watch it being made.
bool private_folder(const fs::path& dir) {
  struct stat st {};
  // EEXIST is tolerated because another process may make the folder between the two calls; the
  // check below judges whatever is there now.
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "quorvix: cannot make the automation folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  // Looks again, since the folder may be new. The 077 mask picks the group and other bits: 0750
  // leaves 050 and is refused, 0700 leaves 0.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    std::fprintf(stderr,
                 "quorvix: the automation folder %s must be a folder of yours that others cannot enter "
                 "(mode 0700); channel not opened\n",
                 dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<AutomationListener> open_automation_listener(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well, so the longest accepted path is one byte shorter than
  // sun_path.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    std::fprintf(stderr, "quorvix: automation socket path empty or too long\n");
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const fs::path dir = fs::path(path).parent_path();
  // A bare file name has no parent path, so the current folder has to pass the check instead.
  if (!private_folder(dir.empty() ? fs::path(".") : dir)) return nullptr;

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "quorvix: %s exists and is not a socket; left alone, channel not opened\n", path.c_str());
      return nullptr;
    }
    // A socket another running launcher listens on is left alone; a stale one
    // (nobody accepts) is replaced.
    if (const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
      // A connection succeeds only if some process is listening on the socket. A file left behind
      // by an ended process refuses it, and the name is then removed so that bind can create it
      // afresh.
      const bool taken = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      ::close(probe);
      if (taken) {
        std::fprintf(stderr, "quorvix: automation socket %s is in use\n", path.c_str());
        return nullptr;
      }
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // bind creates the socket file and fails if the name exists. The mode is narrowed before listen,
  // and until listen runs no client can connect.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    std::perror("quorvix: automation socket");
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UnixListener>(fd, path);
}

// Returns an empty string on success, otherwise a message for the requester.
std::string write_new_file(const std::string& path, std::string_view bytes) {
  // O_EXCL with O_CREAT makes the existence check and the creation one step, and fails on an
  // existing link as well.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return "will not replace " + path + " (only a new file, or a file in QUORVIX_AUTOMATION_SHOTS)";
    return "cannot create " + path + ": " + std::strerror(errno);
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // close can report a late write error, so it counts towards success. It runs here only when
  // every byte was written; the branch below closes in the other case, so the descriptor is never
  // closed twice.
  const bool ok = written == bytes.size() && ::close(fd) == 0;
  if (!ok) {
    if (written != bytes.size()) ::close(fd);
    ::unlink(path.c_str());
    return "cannot write " + path;
  }
  return {};
}

}  // namespace quorvix::gui
