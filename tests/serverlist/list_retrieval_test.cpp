#include "serverlist/list_retrieval.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <latch>
#include <thread>

#include "base/cipher.hpp"
#include "base/packed.hpp"
#include "base/text.hpp"
#include "serverlist/list_http.hpp"
#include "support/eventually.hpp"

#ifdef _WIN32
#include "support/remote_peers.hpp"
#else
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "list_service.hpp"
#endif

namespace quorvix {
namespace {

// What a fetch gives when nothing answers.
HttpResult<std::string> unreachable() {
  HttpError error;
  error.kind = HttpErrorKind::connect_failed;
  return tl::unexpected(std::move(error));
}

// The list servers: in-process on Linux; on Windows the Linux testbed's, each in a
// process of its own, behind the same interface.
#ifdef _WIN32
using ListServer = test::RemoteListService;
#else
using ListServer = testbed::ListService;
#endif

using namespace std::chrono_literals;

const ListMarkers kMarkers{"#QVLIST#", "QVWRAP<", ">QVWRAP"};
const std::string kKey = "k8bytes!";
constexpr uint8_t kScramble = 0x5A;

// Real waits only for what happens on other threads and sockets.
using test::eventually;

#ifdef _WIN32

// The web service of the Linux testbed, serving the routes given so far; it is
// started again with every route at the first address asked after a new route.
class HttpPeer {
 public:
  void route(const std::string& path, const std::string& body) {
    pages_[path] = nlohmann::json{{"body_hex", to_hex(body)}, {"content_type", "text/plain"}};
    bed_.reset();
  }
  std::string url(const std::string& path) {
    if (!bed_) {
      bed_ = std::make_unique<test::RemoteTestbed>(nlohmann::json{{"web", {{"pages", pages_}}}});
      if (!bed_->error().empty()) ADD_FAILURE() << "testbed: " << bed_->error();
    }
    const nlohmann::json& ports = bed_->ports();
    const int port = ports.is_object() && ports.contains("web") ? ports["web"].value("http", 0) : 0;
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // A body sent one byte every 10 ms, far longer than any test waits for.
  std::string drip_url() { return url("/_t/slow?size=1000000&chunk=1&delay_ms=10"); }

 private:
  nlohmann::json pages_ = nlohmann::json::object();
  std::unique_ptr<test::RemoteTestbed> bed_;
};

#else

class HttpPeer {
 public:
  HttpPeer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    EXPECT_TRUE(eventually([&] { return server_.is_running(); }));
  }
  ~HttpPeer() {
    dripping_ = false;
    server_.stop();
    thread_.join();
  }
  void route(const std::string& path, std::string body) {
    server_.Get(path, [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Sends the route's body one byte every 10 ms, over and over, never ending.
  std::string drip_url() {
    server_.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (!dripping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const char c = static_cast<char>('a' + offset % 26);
        return sink.write(&c, 1);
      });
    });
    return url("/drip");
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> dripping_{true};
};

#endif

// Both routes GET the address from the peer; every address asked is recorded.
class PeerHttp final : public ListHttp {
 public:
  std::string normalise_url(const std::string& s) const override { return s; }
  HttpResult<std::string> page_fetch(const std::string& url, std::stop_token,
                                     std::chrono::milliseconds) const override {
    return get(url);
  }
  HttpResult<std::string> url_fetch(const std::string& url, std::stop_token, std::chrono::milliseconds) const override {
    return get(url);
  }
  std::vector<std::string> fetched() const {
    std::lock_guard lock(mu_);
    return fetched_;
  }

 private:
  HttpResult<std::string> get(const std::string& url) const {
    {
      std::lock_guard lock(mu_);
      fetched_.push_back(url);
    }
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return unreachable();
#ifdef _WIN32
    static HttpClient client;
    return ClientListHttp(client).page_fetch(url, {}, 2s);
#else
    size_t slash = url.find('/', prefix.size());
    httplib::Client client("127.0.0.1", std::stoi(url.substr(prefix.size(), slash - prefix.size())));
    client.set_connection_timeout(2);
    auto res = client.Get(slash == std::string::npos ? "/" : url.substr(slash));
    if (!res) return unreachable();
    return res->body;
#endif
  }

  mutable std::mutex mu_;
  mutable std::vector<std::string> fetched_;
};

// Counts what the retrieval tells; its refresh reads `sources`.
class RecordingOwner final : public ListRetrievalOwner {
 public:
  void fetch_started() override { ++started; }
  void list_stored() override { ++stored; }
  void client_create_failed() override { ++create_failures; }
  ListSources refresh_sources() override {
    std::lock_guard lock(mu_);
    return sources_;
  }
  void set_sources(ListSources s) {
    std::lock_guard lock(mu_);
    sources_ = std::move(s);
  }
  std::atomic<int> started{0}, stored{0}, create_failures{0};

 private:
  std::mutex mu_;
  ListSources sources_;
};

class ListRetrievalTest : public ::testing::Test {
 protected:
  ListRetrievalTest() {
    list_ = "[Setup]\r\nKey=a\r\n;" + kMarkers.plain + "\r\n1,1=G|S|x|h|1|0\r\n";
    bare_list_ = "1,1=Wrapped|S|x|h|1|0\r\n";
    http_.route("/plain", list_);
    http_.route("/wrapped", "junk before " + wrap_list_payload(bare_list_, kMarkers) + " after");
    http_.route("/nomarker", "hello");
    http_.route("/badhex", kMarkers.wrap_start + "zz" + kMarkers.wrap_end);
  }

  ListRetrievalConfig config() {
    ListRetrievalConfig c;
    c.clock = &clock_;
    c.transport = list_transport_plain(kMarkers, kKey, kScramble);
    return c;
  }

  // Runs a fetch on a worker, advancing the fake clock whenever it pauses. The
  // short real wait before each step lets socket threads (replies arriving in
  // pieces) keep pace with the fake time.
  // Advances the fake clock 100 ms whenever the fetch sleeps, after `real_step` of
  // real time. A reply that ends a wait wakes the sleeper at once, so a longer
  // step costs nothing when the peer answers; it only keeps a slow peer (a loaded
  // machine, a sanitizer build) from running out of fake time and being retried.
  bool run_fetch(ListRetrieval& r, const ListSources& sources,
                 std::chrono::milliseconds real_step = std::chrono::milliseconds(3)) {
    std::atomic<bool> done{false};
    bool delivered = false;
    std::jthread worker([&](std::stop_token st) {
      delivered = r.fetch_server_list(sources, r.current_run(st));
      done = true;
    });
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < end)
      if (clock_.wait_for_sleepers(1, 20)) {
        std::this_thread::sleep_for(real_step);
        clock_.advance(100);
      }
    worker.join();
    return delivered;
  }

  std::vector<std::string> fetched() const { return peer_.fetched(); }

  FakeClock clock_;
  HttpPeer http_;
  PeerHttp peer_;
  RecordingOwner owner_;
  std::string list_, bare_list_;
};

TEST_F(ListRetrievalTest, UnwrapRules) {
  EXPECT_EQ(unwrap_list_payload("x" + kMarkers.plain + "y", kMarkers), "x" + kMarkers.plain + "y");
  EXPECT_EQ(unwrap_list_payload(wrap_list_payload("abc", kMarkers), kMarkers), "abc");
  // Lower-case hex digits are accepted.
  std::string lower = kMarkers.wrap_start + to_hex(pack_data("abc"), false) + kMarkers.wrap_end;
  EXPECT_EQ(unwrap_list_payload(lower, kMarkers), "abc");
  for (const std::string& bad : std::vector<std::string>{
           std::string("hello"), kMarkers.wrap_start + "ABC" + kMarkers.wrap_end,
           kMarkers.wrap_start + "zz" + kMarkers.wrap_end, kMarkers.wrap_end + "00" + kMarkers.wrap_start,
           kMarkers.wrap_start + to_hex("not packed") + kMarkers.wrap_end,
           // the text ends at its first NUL
           kMarkers.wrap_start + std::string(1, '\0') + to_hex(pack_data("a")) + kMarkers.wrap_end})
    EXPECT_FALSE(unwrap_list_payload(bad, kMarkers)) << bad;
}

TEST_F(ListRetrievalTest, TcpSourceSyntax) {
  struct Case {
    std::string src;
    bool tcp;
    std::string host;
    int port;
    std::string path;
  } cases[] = {
      {"TCP:1.2.3.4:7000=list.txt", true, "1.2.3.4", 7000, "list.txt"},
      {"tcp:h:81=a=b", true, "h", 81, "b"},
      {"tcp:h:81", true, "h", 0, ""},
      {"tcp:h", true, "h", 0, ""},
      {"http://h/x", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_tcp_source(c.src), c.tcp) << c.src;
    if (!c.tcp) continue;
    auto t = parse_tcp_source(c.src);
    EXPECT_EQ(t.host, c.host) << c.src;
    EXPECT_EQ(t.port, c.port) << c.src;
    EXPECT_EQ(t.path, c.path) << c.src;
  }
}

TEST_F(ListRetrievalTest, HttpSources) {
  struct Case {
    std::string path;
    std::optional<std::string> delivered;
  } cases[] = {{"/plain", list_}, {"/wrapped", bare_list_}, {"/nomarker", std::nullopt}, {"/badhex", std::nullopt}};
  for (const auto& c : cases) {
    ListRetrieval r(config(), peer_, owner_);
    bool delivered = run_fetch(r, {http_.url(c.path), "null"});
    EXPECT_EQ(delivered, c.delivered.has_value()) << c.path;
    EXPECT_EQ(r.take_pending_list_text(), c.delivered.value_or("")) << c.path;
  }
  // Failing sources are tried three times, each by both HTTP routes.
  auto urls = fetched();
  EXPECT_EQ(std::count(urls.begin(), urls.end(), http_.url("/badhex")), 6);
  // The owner hears of every fetch (its loading picture) and of every stored list.
  EXPECT_EQ(owner_.started.load(), 4);
  EXPECT_EQ(owner_.stored.load(), 2);
}

// The first fetch falls back to the source as the catalogue wrote it; the
// refresh uses the normalised form for both routes.
TEST_F(ListRetrievalTest, OnlyTheFirstFetchFallsBackToTheSourceAsWritten) {
  // The page route fails, the second route delivers.
  struct Routes final : ListHttp {
    std::string normalise_url(const std::string& s) const override { return s + "#normalised"; }
    HttpResult<std::string> page_fetch(const std::string& url, std::stop_token,
                                       std::chrono::milliseconds) const override {
      asked.push_back("page " + url);
      return unreachable();
    }
    HttpResult<std::string> url_fetch(const std::string& url, std::stop_token,
                                      std::chrono::milliseconds) const override {
      asked.push_back("url " + url);
      return list;
    }
    std::string list;
    mutable std::vector<std::string> asked;  // one fetch at a time
  } routes;
  routes.list = list_;
  ListRetrieval r(config(), routes, owner_);
  const std::string src = "http://lists.example/l.txt";
  EXPECT_TRUE(run_fetch(r, {src, "null"}));
  EXPECT_EQ(r.take_pending_list_text(), list_);
  r.refresh_pass({src, "null"}, r.current_run());
  EXPECT_EQ(r.take_pending_list_text(), list_);
  const std::string normalised = src + "#normalised";
  EXPECT_EQ(routes.asked,
            (std::vector<std::string>{"page " + normalised, "url " + src, "page " + normalised, "url " + normalised}));
}

TEST_F(ListRetrievalTest, PrimaryFailsOverToBackupButNeverToAnUnsetOne) {
  {
    ListRetrieval r(config(), peer_, owner_);
    EXPECT_TRUE(run_fetch(r, {http_.url("/nomarker"), http_.url("/wrapped")}));
    EXPECT_TRUE(r.backup_done());
    EXPECT_EQ(r.take_pending_list_text(), bare_list_);
  }
  {
    // At start-up a game without a primary source goes straight to its backup.
    ListRetrieval r(config(), peer_, owner_);
    EXPECT_TRUE(r.fetch_at_startup({"", http_.url("/plain")}, r.current_run()));
    EXPECT_EQ(r.take_pending_list_text(), list_);
  }
  for (std::string unset : {"undefined", "null"}) {
    ListRetrieval r(config(), peer_, owner_);
    EXPECT_FALSE(run_fetch(r, {http_.url("/nomarker"), unset}));
    for (const auto& u : fetched()) EXPECT_NE(u, unset);
  }
}

TEST_F(ListRetrievalTest, TcpReplySplitOverChunksIsDecodedOnce) {
  testbed::ListServiceConfig cfg;
  cfg.payload = list_;
  cfg.rc4_key = kKey;
  cfg.scramble = kScramble;
  // The last chunk boundary falls inside the end marker.
  size_t frame = ListServer::frame(list_, kKey).size();
  cfg.chunks = {3, 9, frame - 3 - 9 - 4};
  cfg.pause_ms = 2;
  ListServer service(cfg);
  ASSERT_TRUE(service.start());
  ListRetrieval r(config(), peer_, owner_);
  std::string src = "TCP:127.0.0.1:" + std::to_string(service.port()) + "=list.txt";
  // One request only: the reply must never run out of fake time and be asked again.
  EXPECT_TRUE(run_fetch(r, {src, "null"}, 50ms));
  EXPECT_TRUE(r.primary_done());
  EXPECT_EQ(r.take_pending_list_text(), list_);
  EXPECT_EQ(service.requests(), std::vector<std::string>{"/list.txt"});
}

TEST_F(ListRetrievalTest, TcpBadRepliesDeliverNothing) {
  testbed::ListServiceConfig wrong_key;
  wrong_key.payload = list_;
  wrong_key.rc4_key = "otherkey";
  wrong_key.scramble = kScramble;
  testbed::ListServiceConfig garbage = wrong_key;
  garbage.raw_reply = std::string("AAABAAAB\x01\x02\x03", 11) + std::string(5000, 'x') + "55AA55AA";
  testbed::ListServiceConfig never_ends = wrong_key;
  never_ends.raw_reply = "AAABAAAB" + std::string(100000, 'y');
  testbed::ListServiceConfig silent = wrong_key;
  silent.respond = false;
  for (const auto& cfg : {wrong_key, garbage, never_ends, silent}) {
    ListServer service(cfg);
    ASSERT_TRUE(service.start());
    ListRetrieval r(config(), peer_, owner_);
    EXPECT_FALSE(run_fetch(r, {"tcp:127.0.0.1:" + std::to_string(service.port()) + "=l", "null"}));
    EXPECT_FALSE(r.has_pending_list_text());
    EXPECT_EQ(service.requests().size(), 3u);  // three attempts
  }
}

TEST_F(ListRetrievalTest, ReplyDecoderEdgeCases) {
  auto transport = list_transport_plain(kMarkers, kKey, kScramble);
  ListReplyDecoder d;
  std::string frame = ListServer::frame(list_, kKey);
  // A bad frame stays buffered until reset; an end marker alone triggers decoding
  // of everything buffered.
  EXPECT_FALSE(d.on_chunk("55AA55AA", transport));
  EXPECT_EQ(d.buffered(), 8u);
  d.reset();
  EXPECT_EQ(d.on_chunk(frame, transport), list_);
  EXPECT_EQ(d.buffered(), 0u);
  // A frame without a start marker decodes too (the first 8 bytes are dropped as they are).
  std::string odd = "XXXXXXXX" + frame.substr(8);
  EXPECT_EQ(d.on_chunk(odd, transport), list_);
  // Text after a NUL in the list is not delivered.
  std::string with_nul = list_ + std::string(1, '\0') + "tail";
  EXPECT_EQ(d.on_chunk(ListServer::frame(with_nul, kKey), transport), list_);
}

TEST_F(ListRetrievalTest, RefreshPrefixesOnlyAPathWithoutSlash) {
  testbed::ListServiceConfig cfg;
  cfg.payload = list_;
  cfg.rc4_key = kKey;
  cfg.scramble = kScramble;
  ListServer service(cfg);
  ASSERT_TRUE(service.start());
  ListRetrieval r(config(), peer_, owner_);
  std::string src = "tcp:127.0.0.1:" + std::to_string(service.port()) + "=/list.txt";
  r.refresh_pass({src, "null"}, r.current_run());
  EXPECT_EQ(r.take_pending_list_text(), list_);
  EXPECT_TRUE(run_fetch(r, {src, "null"}));
  EXPECT_EQ(service.requests(), (std::vector<std::string>{"/list.txt", "//list.txt"}));
}

TEST_F(ListRetrievalTest, NewerSelectionSupersedesARunningFetch) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a peer that holds its reply until the test releases it; the testbed in a process "
                  "of its own has none";
#else
  std::latch entered(1), release(1);
  http_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    entered.count_down();
    release.wait();
    res.set_content(list_, "text/plain");
  });
  ListRetrieval r(config(), peer_, owner_);
  auto old_run = r.current_run();
  std::jthread old([&] { r.fetch_server_list({http_.url("/slow"), "null"}, old_run); });
  entered.wait();

  r.begin_new_selection();
  r.start_fetch({http_.url("/wrapped"), "null"});
  ASSERT_TRUE(eventually([&] { return r.has_pending_list_text(); }));
  EXPECT_EQ(r.take_pending_list_text(), bare_list_);

  release.count_down();
  old.join();  // the old worker got its list and must not have delivered it
  EXPECT_FALSE(r.has_pending_list_text());
#endif
}

TEST_F(ListRetrievalTest, RefreshLoopRunsOnTheClockAndStopsOnSelection) {
  ListRetrieval r(config(), peer_, owner_);
  owner_.set_sources({http_.url("/plain"), "null"});
  r.set_refresh_seconds(60);
  r.start_refresh();
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(59'999);
  EXPECT_FALSE(r.has_pending_list_text());
  clock_.advance(1);
  ASSERT_TRUE(eventually([&] { return r.has_pending_list_text(); }));
  EXPECT_EQ(r.take_pending_list_text(), list_);
  // A second start while one runs does nothing; zero seconds is clamped, not a
  // busy loop; every pass reads the owner's sources afresh.
  r.set_refresh_seconds(0);
  owner_.set_sources({http_.url("/wrapped"), "null"});
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  r.start_refresh();
  clock_.advance(60'000);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  ASSERT_TRUE(eventually([&] { return r.has_pending_list_text(); }));
  EXPECT_EQ(r.take_pending_list_text(), bare_list_);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(ListRetrieval::kMinRefreshMs - 1);
  EXPECT_FALSE(r.has_pending_list_text());

  r.begin_new_selection();
  EXPECT_TRUE(eventually([&] { return !r.refresh_running(); }));
  clock_.advance(100'000);
  EXPECT_FALSE(r.has_pending_list_text());
}

TEST_F(ListRetrievalTest, ClientCreationFailureIsReported) {
  ListRetrievalConfig c = config();
  c.make_client = [](TcpClientEvents) { return std::unique_ptr<TcpClient>(); };
  ListRetrieval r(std::move(c), peer_, owner_);
  EXPECT_FALSE(run_fetch(r, {"tcp:127.0.0.1:9=l", "null"}));
  EXPECT_EQ(owner_.create_failures.load(), 3);
}

// One table for the request every fetch path sends to a "tcp:" source.
TEST(TcpListRequest, OneRuleForEveryPath) {
  using P = ListPath;
  struct Case {
    std::string source;
    P path;
    std::optional<std::string> request;  // nullopt: the source is not contacted
  } cases[] = {
      {"TCP:1.2.3.4:7000=list.txt", P::first_primary, "/list.txt"},
      {"tcp:h:7000=/list.txt", P::first_primary, "//list.txt"},
      {"tcp:h:7000=list.txt", P::first_backup, "/list.txt"},
      {"tcp:h:7000=/list.txt", P::first_backup, "//list.txt"},
      {"tcp:h:7000=list.txt", P::refresh_primary, "/list.txt"},
      {"tcp:h:7000=/list.txt", P::refresh_primary, "/list.txt"},
      {"tcp:h:7000=list.txt", P::refresh_backup, "list.txt"},
      {"tcp:h:7000=/list.txt", P::refresh_backup, "/list.txt"},
      {"tcp:h:7000=", P::first_primary, "/"},
      {"tcp:h:65535=l", P::refresh_backup, "l"},
  };
  for (const auto& c : cases) {
    auto got = tcp_list_request(c.source, c.path);
    ASSERT_TRUE(got.has_value()) << c.source;
    EXPECT_EQ(got->text, *c.request) << c.source << " path " << static_cast<int>(c.path);
    EXPECT_EQ(got->port, c.source.find("65535") != std::string::npos ? 65535 : 7000);
  }
  // No path contacts a missing host or a port that is no port.
  for (std::string bad : {"tcp:h:0=l", "tcp:h:-1=l", "tcp:h:70000=l", "tcp::7000=l", "tcp:h:7000", "tcp:h"})
    for (P path : {P::first_primary, P::first_backup, P::refresh_primary, P::refresh_backup})
      EXPECT_FALSE(tcp_list_request(bad, path)) << bad << " path " << static_cast<int>(path);
}

// A packed block of `zeros` zero bytes, deflated piece by piece so that building
// the bomb costs no more memory than the block itself.
std::string packed_zeros(uint64_t zeros, uint32_t declared) {
  std::string out;
  for (uint32_t v : {kPackedMark, declared})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  z_stream zs{};
  deflateInit(&zs, Z_BEST_SPEED);
  static const std::string piece(1 << 20, '\0');
  std::string buf(1 << 16, '\0');
  for (uint64_t left = zeros;;) {
    const uInt take = static_cast<uInt>(std::min<uint64_t>(left, piece.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs.avail_in = take;
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      out.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

// Packed data that declares more than the limit of a list, or inflates past it,
// is refused from either kind of source: a declared length above the limit
// before anything is inflated (the default limit here), a lying one when the
// output reaches the limit (a small limit set for the test).
TEST_F(ListRetrievalTest, DecompressionBombsDeliverNothing) {
  constexpr uint64_t kInflated = 16u << 20;
  constexpr size_t kSmallLimit = 4u << 20;
  const std::string stream = packed_zeros(kInflated, 0);
  auto declaring = [&](uint64_t declared) {
    std::string b = stream;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(declared >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    std::string bomb;
    size_t limit;
  } cases[] = {
      {"declares more than the default limit", declaring(kDefaultListMaxUnpacked + 1), kDefaultListMaxUnpacked},
      {"declares the largest length", declaring(0x7FFFFFFF), kDefaultListMaxUnpacked},
      {"declares the limit, inflates past it", declaring(kSmallLimit), kSmallLimit},
  };
  // Every route first: the web peer serves them all from one start.
  for (const Case& c : cases)
    http_.route("/bomb" + std::to_string(&c - cases), kMarkers.wrap_start + to_hex(c.bomb) + kMarkers.wrap_end);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testbed::ListServiceConfig cfg;
    cfg.raw_reply = std::string(kReplyStart) + rc4(kKey, c.bomb) + std::string(kReplyEnd);
    cfg.rc4_key = kKey;
    cfg.scramble = kScramble;
    ListServer service(cfg);
    ASSERT_TRUE(service.start());
    const std::string path = "/bomb" + std::to_string(&c - cases);
    for (const std::string& src : {"tcp:127.0.0.1:" + std::to_string(service.port()) + "=l", http_.url(path)}) {
      ListRetrievalConfig limited = config();
      limited.transport.max_unpacked = c.limit;
      ListRetrieval r(std::move(limited), peer_, owner_);
      EXPECT_FALSE(run_fetch(r, {src, "null"})) << src;
      EXPECT_FALSE(r.has_pending_list_text());
    }
  }
  // A frame within the limit still delivers.
  testbed::ListServiceConfig cfg;
  cfg.payload = list_;
  cfg.rc4_key = kKey;
  cfg.scramble = kScramble;
  ListServer service(cfg);
  ASSERT_TRUE(service.start());
  ListRetrieval r(config(), peer_, owner_);
  EXPECT_TRUE(run_fetch(r, {"tcp:127.0.0.1:" + std::to_string(service.port()) + "=l", "null"}));
}

#ifdef _WIN32

// A loopback port that accepts connections, reads a request and then never says a
// word: the testbed's list server told not to answer.
class SilentPeer {
 public:
  SilentPeer() : server_(silent_config()) { server_.start(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/list.txt"; }
  int port() const { return server_.port(); }
  // Connections whose request has arrived.
  size_t accepted() const { return server_.requests().size(); }

 private:
  static testbed::ListServiceConfig silent_config() {
    testbed::ListServiceConfig cfg;
    cfg.respond = false;
    return cfg;
  }
  ListServer server_;
};

#else

// A loopback port that accepts connections and then never says a word.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    acceptor_ = std::jthread([this](std::stop_token st) {
      while (!st.stop_requested()) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          std::lock_guard lock(mu_);
          held_.push_back(c);
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
  }
  ~SilentPeer() {
    acceptor_.request_stop();
    acceptor_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/list.txt"; }
  int port() const { return port_; }
  size_t accepted() const {
    std::lock_guard lock(mu_);
    return held_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<int> held_;
  std::jthread acceptor_;
};

#endif

// Hostile list servers hold a fetch no longer than its deadline and cannot make
// it keep a body past its cap: the real HTTP engine with small limits.
TEST_F(ListRetrievalTest, HostileHttpListServersAreBounded) {
  http_.route("/huge", list_ + std::string(1 << 20, ' '));
  SilentPeer silent;
  ASSERT_NE(silent.port(), 0);

  HttpClient client;
  const ClientListHttp limited(client, ListFetchLimits{64 << 10});
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {{"dripping", http_.drip_url()}, {"silent", silent.url()}, {"huge body", http_.url("/huge")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListRetrievalConfig c300 = config();
    c300.fetch_deadline = 300ms;
    ListRetrieval r(std::move(c300), limited, owner_);
    // The whole fetch ends with its 300 ms deadline (each transfer gets the time
    // left); without it the dripping and silent peers would hold it for ever.
    EXPECT_FALSE(run_fetch(r, {c.url, "null"}));
    EXPECT_FALSE(r.has_pending_list_text());
  }
  // Within its limits the same engine delivers.
  ListRetrieval r(config(), limited, owner_);
  EXPECT_TRUE(run_fetch(r, {http_.url("/plain"), "null"}));
}

// The deadline bounds the whole fetch, not each try: a silent TCP list server
// gets one 30-poll wait instead of three when the fetch has 1 s.
TEST_F(ListRetrievalTest, TheFetchDeadlineBoundsEveryTryTogether) {
  testbed::ListServiceConfig silent;
  silent.rc4_key = kKey;
  silent.scramble = kScramble;
  silent.respond = false;
  ListServer service(silent);
  ASSERT_TRUE(service.start());
  ListRetrievalConfig c = config();
  c.fetch_deadline = 1000ms;
  ListRetrieval r(std::move(c), peer_, owner_);
  const int64_t began = clock_.now_ms();
  EXPECT_FALSE(run_fetch(r, {"tcp:127.0.0.1:" + std::to_string(service.port()) + "=l", "null"}));
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_LE(clock_.now_ms() - began, 1100);
}

// A newer selection ends the older selection's transfer at once, not at its deadline.
TEST_F(ListRetrievalTest, ANewerSelectionCancelsTheOlderTransfer) {
  SilentPeer silent;
  HttpClient client;
  const ClientListHttp http(client);
  ListRetrieval r(config(), http, owner_);  // the default 30 s deadline
  r.start_fetch({silent.url(), "null"});
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }));  // the transfer is under way
  r.begin_new_selection();
  // Only the cancel can end the fetch this soon: the peer is silent and the
  // fetch deadline is 30 s.
  EXPECT_TRUE(eventually([&] { return !r.fetch_may_deliver(); }));
}

}  // namespace
}  // namespace quorvix
