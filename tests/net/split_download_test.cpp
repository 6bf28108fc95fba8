// download_to_file over several connections: a scripted server on loopback that
// answers byte ranges well, for another version of the file, for another range,
// not at all, or cut short.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http.hpp"

namespace quorvix {
namespace {

std::string read_all(const std::filesystem::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of one version of the file.
std::string version(char v, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(v + (i * 7 + i / 4096) % 23);
  return out;
}

enum class Ranges {
  answered,       // 206 with the range asked for, same version
  other_version,  // 206 with the range, but the bytes and the ETag of a newer version
  other_range,    // 206 naming a range that was not asked for
  ignored,        // 200 with the whole body
  cut,            // 206, half of the range, dropped once the first connection has gone
};

// One connection per request; the answers per `Ranges`. The full answer's
// headers are `full_headers` (Content-Length added).
class RangeServer {
 public:
  RangeServer(std::string body, Ranges ranges, std::string full_headers)
      : body_(std::move(body)), newer_(version('A', body_.size())), ranges_(ranges), headers_(std::move(full_headers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RangeServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : handlers_) t.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f.bin"; }
  // The Range and If-Range lines of every request, in arrival order ("" when none).
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handlers_.emplace_back([this, c] {
        handle(c);
        ::close(c);
      });
    }
  }

  // Reads one request head (bounded in size and time).
  static std::optional<std::string> read_head(int c) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      head.append(buf, static_cast<size_t>(n));
    }
    return head;
  }
  static std::string line_of(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + 2 + name.size() + 2;
    return head.substr(from, head.find("\r\n", from) - from);
  }
  static bool send_all(int c, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(c, data.data(), std::min<size_t>(data.size(), 65536), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void handle(int c) {
    const auto head = read_head(c);
    if (!head) return;
    const std::string range = line_of(*head, "Range");
    {
      std::lock_guard lock(mu_);
      asked_.push_back(range.empty() ? "" : range + "; " + line_of(*head, "If-Range"));
    }
    const std::string size = std::to_string(body_.size());
    if (range.empty() || ranges_ == Ranges::ignored) {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n" + headers_ + "\r\n");
      // Cut parts: half the body, so the first connection cannot end by itself.
      send_all(c, ranges_ == Ranges::cut && range.empty() ? std::string_view(body_).substr(0, body_.size() / 2)
                                                          : std::string_view(body_));  // fails once the client has gone
      if (range.empty()) {
        // The first connection has gone once the client closes it.
        char buf[4096];
        for (int i = 0; i < 100; ++i) {
          pollfd p{c, POLLIN, 0};
          if (::poll(&p, 1, 100) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) break;
        }
        std::lock_guard lock(mu_);
        first_gone_ = true;
      }
      cv_.notify_all();
      return;
    }
    // "Range: bytes=A-B"
    const size_t from = std::stoull(range.substr(range.find('=') + 1));
    const size_t to = std::stoull(range.substr(range.find('-') + 1)) + 1;
    const bool newer = ranges_ == Ranges::other_version;
    const size_t shift = ranges_ == Ranges::other_range ? 1 : 0;
    std::string reply = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(to - from) +
                        "\r\nContent-Range: bytes " + std::to_string(from + shift) + "-" +
                        std::to_string(to - 1 + shift) + "/" + size + "\r\nETag: " + (newer ? "\"v2\"" : "\"v1\"") +
                        "\r\n\r\n";
    const std::string_view bytes = std::string_view(newer ? newer_ : body_).substr(from, to - from);
    if (ranges_ != Ranges::cut) {
      send_all(c, reply);
      send_all(c, bytes);
      return;
    }
    send_all(c, reply);
    send_all(c, bytes.substr(0, bytes.size() / 2));
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return first_gone_; });
  }

  const std::string body_, newer_;
  const Ranges ranges_;
  const std::string headers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> handlers_;  // touched by the acceptor only, joined after it
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> asked_;
  bool first_gone_ = false;
};

constexpr size_t kSize = 3 * kDownloadWriteBlock + 12345;
const std::string kRangeable = "Accept-Ranges: bytes\r\nETag: \"v1\"\r\n";

class SplitDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvix-split-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Downloads from `server`; the file, what `written` saw and the last progress.
  struct Result {
    bool ok = false;
    HttpErrorKind why = HttpErrorKind::none;
    std::string file, written;
    int64_t last_so_far = -1;
  };
  Result fetch(RangeServer& server) {
    HttpConfig config;
    config.split_download_bytes = kSize / 2;
    HttpClient client(config);
    Result r;
    const auto target = dir_ / "f.bin";
    const auto got = client.download_to_file(
        server.url(), target,
        [&](const std::filesystem::path&, int64_t, int64_t so_far, int, int64_t, double) { r.last_so_far = so_far; },
        {}, [&](BytesView chunk) { r.written.append(chunk.data(), chunk.size()); });
    r.ok = got.has_value();
    if (!got) r.why = got.error().kind;
    r.file = read_all(target);
    return r;
  }
  std::filesystem::path dir_;
};

TEST_F(SplitDownload, ARangeableFileComesOverFourConnectionsInOrder) {
  const std::string body = version('a', kSize);
  RangeServer server(body, Ranges::answered, kRangeable);
  const Result r = fetch(server);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.file == body);
  EXPECT_TRUE(r.written == body);  // every byte to the digest, in file order
  EXPECT_EQ(r.last_so_far, static_cast<int64_t>(kSize));
  const size_t each = kSize / 4;
  std::vector<std::string> want = {""};
  for (size_t k = 1; k < 4; ++k)
    want.push_back("bytes=" + std::to_string(each * k) + "-" + std::to_string(k == 3 ? kSize - 1 : each * (k + 1) - 1) +
                   "; \"v1\"");
  std::vector<std::string> got = server.asked();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// A part that is not exactly its range of the first answer's version writes
// nothing: the first connection takes the rest, and the file is that version.
TEST_F(SplitDownload, APartOfAnythingElseIsNeverTaken) {
  const std::string body = version('a', kSize);
  for (Ranges ranges : {Ranges::other_version, Ranges::other_range, Ranges::ignored}) {
    SCOPED_TRACE(static_cast<int>(ranges));
    RangeServer server(body, ranges, kRangeable);
    const Result r = fetch(server);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.file == body);
    EXPECT_TRUE(r.written == body);
    EXPECT_EQ(server.asked().size(), 4u);
  }
}

// Without ranges of one known version there is one connection.
TEST_F(SplitDownload, OnlyRangesOfOneVersionSplit) {
  const std::string body = version('a', kSize);
  struct Case {
    std::string headers;
    size_t requests;
  } cases[] = {
      {"ETag: \"v1\"\r\n", 1},                                                               // no ranges
      {"Accept-Ranges: none\r\nETag: \"v1\"\r\n", 1},                                        // refused
      {"Accept-Ranges: bytes\r\n", 1},                                                       // no validator
      {"Accept-Ranges: bytes\r\nETag: W/\"v1\"\r\n", 1},                                     // weak only
      {"Accept-Ranges: bytes\r\nETag: W/\"v1\"\r\nLast-Modified: Sun, 03 Jan 2027\r\n", 4},  // the date then
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    RangeServer server(body, Ranges::answered, c.headers);
    const Result r = fetch(server);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.file == body);
    EXPECT_EQ(server.asked().size(), c.requests);
  }
}

// A part cut short once the first connection has stopped fails the download and
// leaves what a short transfer leaves: only the file's whole beginning.
TEST_F(SplitDownload, APartCutShortLeavesTheWholeBeginning) {
  const std::string body = version('a', kSize);
  RangeServer server(body, Ranges::cut, kRangeable);
  const Result r = fetch(server);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.why, HttpErrorKind::short_body);
  ASSERT_GE(r.file.size(), kSize / 4);
  EXPECT_LT(r.file.size(), kSize);
  EXPECT_TRUE(body.compare(0, r.file.size(), r.file) == 0);
}

}  // namespace
}  // namespace quorvix
