// Loopback listeners on Windows: the IP helper's TCP tables name the owning
// process of every listening socket. Owner 0 (the idle process, which owns no
// socket) is a table that cannot tell: wine's server holds every socket of its
// programs and names no owner.
#include <winsock2.h>
// After winsock2.h.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "platform/windows/windows_platform.hpp"

namespace quorvix {

namespace {

// The table of one address family's listeners with their owners; false when it
// cannot be read. The table may grow between the size query and the read.
bool listener_table(ULONG family, std::vector<unsigned char>& buf) {
  DWORD size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buf.resize(size);
    const DWORD rc = ::GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return true;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return false;
    size += 4096;
  }
  return false;
}

bool ensure_winsock() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

ListenerOwner WindowsPlatform::listener_owned_by(int port, int pid) {
  if (port <= 0 || port > 65535 || pid <= 0) return ListenerOwner::unknown;
  const auto want_port = static_cast<u_short>(port);
  const auto owner = static_cast<DWORD>(pid);
  bool seen = false, foreign = false, untold = false;
  std::vector<unsigned char> buf;
  if (!listener_table(AF_INET, buf)) return ListenerOwner::unknown;
  const auto* v4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
  for (DWORD i = 0; i < v4->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = v4->table[i];
    if (::ntohs(static_cast<u_short>(row.dwLocalPort)) != want_port) continue;
    if (row.dwLocalAddr != ::htonl(INADDR_LOOPBACK) && row.dwLocalAddr != ::htonl(INADDR_ANY)) continue;
    seen = true;
    untold = untold || row.dwOwningPid == 0;
    foreign = foreign || (row.dwOwningPid != 0 && row.dwOwningPid != owner);
  }
  // A dual-stack listener on :: takes IPv4 connections too.
  if (listener_table(AF_INET6, buf)) {
    static const unsigned char mapped_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    static const unsigned char any[16] = {};
    const auto* v6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buf.data());
    for (DWORD i = 0; i < v6->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = v6->table[i];
      if (::ntohs(static_cast<u_short>(row.dwLocalPort)) != want_port) continue;
      if (std::memcmp(row.ucLocalAddr, any, 16) != 0 && std::memcmp(row.ucLocalAddr, mapped_loopback, 16) != 0)
        continue;
      seen = true;
      untold = untold || row.dwOwningPid == 0;
      foreign = foreign || (row.dwOwningPid != 0 && row.dwOwningPid != owner);
    }
  }
  if (!seen) return ListenerOwner::none;
  if (foreign) return ListenerOwner::foreign;
  return untold ? ListenerOwner::unknown : ListenerOwner::owned;
}

bool WindowsPlatform::loopback_port_free(int port) {
  if (port <= 0 || port > 65535 || !ensure_winsock()) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // Exclusive: the bind fails while any other socket holds the port, a listener
  // on every address included.
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  const bool free = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::closesocket(s);
  return free;
}

}  // namespace quorvix
