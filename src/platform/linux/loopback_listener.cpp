// Loopback listeners on Linux: the kernel's socket tables (/proc/net/tcp, tcp6)
// name each listening socket's inode; a process's open sockets are the
// "socket:[inode]" links of /proc/<pid>/fd.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/linux/linux_platform.hpp"

namespace quorvix {

namespace {

// The tables list the listening sockets first; a machine with very many
// connections is read this far and no further.
constexpr int kMaxTableLines = 1'000'000;
constexpr int kMaxFds = 1 << 16;
constexpr const char* kListenState = "0A";

bool parse_hex32(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0') return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The local address of a table line, as the kernel prints it: the address's
// 32-bit words in host order, then ":" and the port. True when a connection to
// 127.0.0.1:port would reach a socket bound there.
bool takes_loopback(const std::string& local, int port, bool v6) {
  const size_t colon = local.find(':');
  if (colon == std::string::npos) return false;
  uint32_t p = 0;
  if (!parse_hex32(local.substr(colon + 1), p) || static_cast<int>(p) != port) return false;
  const std::string addr = local.substr(0, colon);
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (!v6) {
    uint32_t a = 0;
    return addr.size() == 8 && parse_hex32(addr, a) && (a == loopback || a == htonl(INADDR_ANY));
  }
  if (addr.size() != 32) return false;
  std::array<uint32_t, 4> w{};
  for (size_t i = 0; i < 4; ++i)
    if (!parse_hex32(addr.substr(i * 8, 8), w[i])) return false;
  const bool any = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
  const bool mapped = w[0] == 0 && w[1] == 0 && w[2] == htonl(0xFFFF) && w[3] == loopback;
  return any || mapped;
}

// Inodes of the listeners that take 127.0.0.1:port; false when the table cannot be read.
bool listeners_of(const char* table, int port, bool v6, std::set<std::string>& inodes) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the heading
  for (int n = 0; n < kMaxTableLines && std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (state == kListenState && takes_loopback(local, port, v6)) inodes.insert(inode);
  }
  return true;
}

// The inodes of the sockets `pid` holds open (none when its folder cannot be read).
std::set<std::string> sockets_of(int pid) {
  std::set<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec);
  int n = 0;
  for (; !ec && it != fs::directory_iterator() && n < kMaxFds; it.increment(ec), ++n) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.starts_with("socket:[") && target.ends_with("]"))
      out.insert(target.substr(8, target.size() - 9));
  }
  return out;
}

}  // namespace

ListenerOwner LinuxPlatform::listener_owned_by(int port, int pid) {
  if (port <= 0 || port > 65535 || pid <= 0) return ListenerOwner::unknown;
  std::set<std::string> listeners;
  if (!listeners_of("/proc/net/tcp", port, false, listeners)) return ListenerOwner::unknown;
  listeners_of("/proc/net/tcp6", port, true, listeners);  // absent without IPv6
  if (listeners.empty()) return ListenerOwner::none;
  const std::set<std::string> own = sockets_of(pid);
  // A socket this process holds as well (a child inherits what was not closed on
  // exec) is not the child's own: the connection could go to either.
  const std::set<std::string> ours = pid == ::getpid() ? std::set<std::string>{} : sockets_of(::getpid());
  for (const std::string& inode : listeners)
    if (!own.contains(inode) || ours.contains(inode)) return ListenerOwner::foreign;
  return ListenerOwner::owned;
}

bool LinuxPlatform::loopback_port_free(int port) {
  if (port <= 0 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A connection of an earlier engine still closing does not hold the port; a
  // listener or a bound socket does.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

}  // namespace quorvix
