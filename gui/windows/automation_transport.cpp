// The automation channel on Windows: Unix sockets do not exist under wine and a
// named pipe cannot be reached from a Linux driver, so the channel listens on a
// random loopback TCP port. Any local account can connect to a port; what
// admits a peer is the random token in the address file, which only the user
// can read.
#include <winsock2.h>
// After winsock2.h.
#include <sddl.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "automation_transport.hpp"
#include "base/system.hpp"

namespace quorvix::gui {

namespace fs = std::filesystem;

namespace {

constexpr size_t kTokenBytes = 32;
// The first line only carries the token: a peer that sends more, or nothing
// within the time, is not waited for.
constexpr size_t kMaxTokenLine = 512;
constexpr DWORD kTokenWaitMs = 10000;

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Equal texts, in a time that does not tell how much of a guess was right.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string system_error_text(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// A connection with its socket in event mode, so that a read can wait for data
// and for shutdown at once (closing a socket under a blocked call is a race).
class TcpConnection final : public AutomationConnection {
 public:
  TcpConnection(SOCKET s, std::string token)
      : s_(s),
        token_(std::move(token)),
        net_event_(::WSACreateEvent()),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ::WSAEventSelect(s_, net_event_, FD_READ | FD_WRITE | FD_CLOSE);
  }
  ~TcpConnection() override {
    ::closesocket(s_);
    ::WSACloseEvent(net_event_);
    ::CloseHandle(stop_);
  }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  std::string admit() override {
    const DWORD deadline = ::GetTickCount() + kTokenWaitMs;
    std::string line;
    char chunk[256];
    for (;;) {
      const size_t eol = line.find('\n');
      if (eol != std::string::npos) {
        pending_ = line.substr(eol + 1);
        line.resize(eol);
        break;
      }
      if (line.size() > kMaxTokenLine) return "no token";
      const DWORD now = ::GetTickCount();
      const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
      const long n = receive(chunk, sizeof(chunk), left);
      if (n <= 0) return "no token";
      line.append(chunk, static_cast<size_t>(n));
    }
    const auto hello = nlohmann::json::parse(line, nullptr, false);
    const auto it = hello.is_object() ? hello.find("token") : hello.end();
    if (!hello.is_object() || it == hello.end() || !it->is_string() || !same_secret(it->get<std::string>(), token_))
      return "no token";
    write_all("{\"ok\":true}\n");
    return {};
  }

  long read(char* buf, size_t size) override {
    if (!pending_.empty()) {
      const size_t n = std::min(size, pending_.size());
      pending_.copy(buf, n);
      pending_.erase(0, n);
      return static_cast<long>(n);
    }
    return receive(buf, size, INFINITE);
  }

  void write_all(std::string_view out) override {
    size_t sent = 0;
    while (sent < out.size()) {
      const int chunk = static_cast<int>(std::min<size_t>(out.size() - sent, 1 << 20));
      const int w = ::send(s_, out.data() + sent, chunk, 0);
      if (w > 0) {
        sent += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && wait(INFINITE)) continue;
      break;
    }
  }

  void shutdown() override { ::SetEvent(stop_); }

 private:
  // Bytes within `ms`; 0 at the end, on shutdown or when the time ran out.
  long receive(char* buf, size_t size, DWORD ms) {
    for (;;) {
      const int n = ::recv(s_, buf, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
      if (n >= 0) return n;
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
      if (!wait(ms)) return 0;
    }
  }

  // True when the socket has news; false on shutdown or when the time ran out.
  bool wait(DWORD ms) {
    if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return false;
    HANDLE handles[2] = {net_event_, stop_};
    if (::WaitForMultipleObjects(2, handles, FALSE, ms) != WAIT_OBJECT_0) return false;
    WSANETWORKEVENTS news{};
    ::WSAEnumNetworkEvents(s_, net_event_, &news);  // resets the event
    return true;
  }

  SOCKET s_;
  std::string token_;
  std::string pending_;  // read past the token line, handed out first
  WSAEVENT net_event_;
  HANDLE stop_;
};

class TcpListener final : public AutomationListener {
 public:
  TcpListener(SOCKET s, std::string token, fs::path file)
      : s_(s),
        token_(std::move(token)),
        file_(std::move(file)),
        accept_event_(::WSACreateEvent()),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ::WSAEventSelect(s_, accept_event_, FD_ACCEPT);
  }
  ~TcpListener() override {
    ::closesocket(s_);
    ::WSACloseEvent(accept_event_);
    ::CloseHandle(stop_);
  }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::unique_ptr<AutomationConnection> accept() override {
    for (;;) {
      if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return nullptr;
      const SOCKET client = ::accept(s_, nullptr, nullptr);
      if (client != INVALID_SOCKET) {
        // An accepted socket inherits the listener's event selection; the
        // connection chooses its own.
        ::WSAEventSelect(client, nullptr, 0);
        return std::make_unique<TcpConnection>(client, token_);
      }
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAEINTR) return nullptr;
      HANDLE handles[2] = {accept_event_, stop_};
      if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return nullptr;
      WSANETWORKEVENTS news{};
      ::WSAEnumNetworkEvents(s_, accept_event_, &news);
    }
  }

  void shutdown() override { ::SetEvent(stop_); }

  void remove_endpoint() override {
    std::error_code ec;
    fs::remove(file_, ec);
  }

 private:
  SOCKET s_;
  std::string token_;
  fs::path file_;
  WSAEVENT accept_event_;
  HANDLE stop_;
};

// An access list that admits the calling user alone, in the form a new file
// takes; null when the user cannot be told.
PSECURITY_DESCRIPTOR user_only_descriptor() {
  HANDLE process_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &process_token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(process_token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  PSECURITY_DESCRIPTOR sd = nullptr;
  LPWSTR sid = nullptr;
  if (size > 0 && ::GetTokenInformation(process_token, TokenUser, buf.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
    // Protected (no inherited entries), full access for the user only.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
      sd = nullptr;
    ::LocalFree(sid);
  }
  ::CloseHandle(process_token);
  return sd;
}

// Creates `file` holding `bytes`, readable by the user alone; an existing file
// or link there is neither replaced nor followed. 0 or the system's error code;
// nothing is left on failure.
DWORD create_private_file(const fs::path& file, std::string_view bytes) {
  PSECURITY_DESCRIPTOR sd = user_only_descriptor();
  if (!sd) return ERROR_INVALID_SECURITY_DESCR;
  SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD create_error = ::GetLastError();
  ::LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) return create_error;
  size_t written = 0;
  DWORD write_error = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 30));
    if (!::WriteFile(h, bytes.data() + written, chunk, &n, nullptr) || n == 0) {
      write_error = ::GetLastError();
      break;
    }
    written += n;
  }
  if (!::CloseHandle(h) && write_error == 0) write_error = ::GetLastError();
  if (written != bytes.size() || write_error != 0) {
    ::DeleteFileW(file.c_str());
    return write_error != 0 ? write_error : ERROR_WRITE_FAULT;
  }
  return 0;
}

bool already_there(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

bool ensure_winsock() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

std::unique_ptr<AutomationListener> open_automation_listener(const std::string& address) {
  if (address.empty()) {
    std::fprintf(stderr, "quorvix: automation address file not named\n");
    return nullptr;
  }
  const std::optional<std::string> secret = system_random_bytes(kTokenBytes);
  if (!secret || !ensure_winsock()) {
    std::fprintf(stderr, "quorvix: automation channel: no random token or no sockets\n");
    return nullptr;
  }
  const std::string token = hex_of(*secret);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  // Exclusive: no other program may bind the same port beside ours.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the system picks a free port at random
  int len = sizeof(addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(s, 8) != 0) {
    std::fprintf(stderr, "quorvix: automation channel: cannot listen on loopback (error %d)\n", ::WSAGetLastError());
    ::closesocket(s);
    return nullptr;
  }
  const nlohmann::json file_content{{"port", ::ntohs(addr.sin_port)}, {"token", token}};
  const fs::path file(address);
  if (const DWORD error = create_private_file(file, file_content.dump() + "\n"); error != 0) {
    std::fprintf(stderr, "quorvix: automation address file %s: %s; channel not opened\n", address.c_str(),
                 already_there(error) ? "exists (left alone)" : system_error_text(error).c_str());
    ::closesocket(s);
    return nullptr;
  }
  return std::make_unique<TcpListener>(s, token, file);
}

std::string write_new_file(const std::string& path, std::string_view bytes) {
  const DWORD error = create_private_file(fs::path(path), bytes);
  if (error == 0) return {};
  if (already_there(error))
    return "will not replace " + path + " (only a new file, or a file in QUORVIX_AUTOMATION_SHOTS)";
  return "cannot write " + path + ": " + system_error_text(error);
}

}  // namespace quorvix::gui
