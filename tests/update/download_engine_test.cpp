#include "update/download_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/files.hpp"
#include "base/system.hpp"
#include "engine_program.hpp"
#include "net/http.hpp"
#include "net/web_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "update/update_worker.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

// The real platform with its temporary folder under `dir`.
SystemPlatformOptions scratch_options(const fs::path& dir) {
  SystemPlatformOptions o;
  o.temp_dir = dir / "tmp";
  return o;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(EngineWire, CommandLineKeepsTheSecretOffAndListensOnLoopback) {
  auto args = engine_arguments(21234, "/home/p/.cache/e.conf", 77, "/games/G/", "");
  for (const char* a : {"--rpc-listen-all=false", "--rpc-listen-port=21234", "--stop-with-process=77", "--dir=/games/G",
                        "--conf-path=/home/p/.cache/e.conf", "--max-tries=0", "--max-connection-per-server=15",
                        "--min-split-size=5M", "--split=10", "--max-concurrent-downloads=5", "--file-allocation=falloc",
                        "--continue=true", "--disable-ipv6=true", "--enable-rpc=true", "--rpc-allow-origin-all=true"})
    EXPECT_TRUE(contains(args, a)) << a;
  for (const std::string& a : args) EXPECT_EQ(a.find("rpc-secret"), std::string::npos) << a;
  EXPECT_TRUE(contains(engine_arguments(1, "c", 1, "/x", "/ca.pem"), "--ca-certificate=/ca.pem"));
}

// A release ships the engine beside the launcher: a bare name is looked for there
// first, then in PATH; a path is taken as it is.
TEST(EngineProgram, FoundBesideTheLauncherBeforePath) {
  test::TempDir dir;
#ifdef _WIN32
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  const fs::path beside = dir / "launcher", on_path = dir / "bin";
  fs::create_directories(beside);
  fs::create_directories(on_path);
  ASSERT_TRUE(write_file_atomic(beside / ("engine" + suffix), "x"));
  ASSERT_TRUE(write_file_atomic(on_path / ("engine" + suffix), "x"));
  ASSERT_TRUE(write_file_atomic(on_path / ("other" + suffix), "x"));
  const char* saved = std::getenv("PATH");
  const std::string old_path = saved ? saved : "";
  test::set_environment("PATH", on_path.string());
  struct Case {
    std::string program;
    fs::path beside;
    fs::path found;
  } cases[] = {
      {"engine", beside, beside / ("engine" + suffix)},
      {"engine", {}, on_path / ("engine" + suffix)},
      {"other", beside, on_path / ("other" + suffix)},
      {"missing", beside, {}},
      {(on_path / ("other" + suffix)).string(), beside, on_path / ("other" + suffix)},
      {(beside / "missing").string(), beside, {}},
      {"", beside, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_engine_program(c.program, c.beside), c.found) << c.program;
  test::set_environment("PATH", old_path);
}

TEST(EngineWire, MessagesKeepTheirMemberOrder) {
  EXPECT_EQ(
      add_uri_message("ABCDEFGH", "http://h/a b\"c"),
      R"({"jsonrpc":"2.0","id":1,"method":"aria2.addUri","params":["token:ABCDEFGH",["http://h/a b\"c"],{"out":"temp.bak"}]})");
  EXPECT_EQ(tell_status_message("ABCDEFGH", "2089b05ecca3d829"),
            R"({"jsonrpc":"2.0","id":1,"method":"aria2.tellStatus","params":["token:ABCDEFGH","2089b05ecca3d829"]})");
}

TEST(EngineWire, StatusRepliesGiveProgressAndEndStates) {
  struct Case {
    const char* reply;
    std::string status;
    int percent;
    bool end;
  } cases[] = {
      {R"({"result":{"status":"active","totalLength":"1024","completedLength":"512"}})", "active", 50, false},
      {R"({"result":{"status":"active","totalLength":"0","completedLength":"0"}})", "active", 0, false},
      {R"({"result":{"status":"removed","totalLength":"10","completedLength":"1"}})", "removed", 10, true},
      {R"({"result":{"status":"complete","totalLength":"3000000000","completedLength":"3000000000"}})", "complete", 100,
       true},
      {R"({"result":{"status":"waiting"}})", "waiting", 0, false},
      {R"({"result":{"status":"active","totalLength":"3","completedLength":"2999999999"}})", "active", INT_MAX, false},
      {R"({"error":{"code":1,"message":"Unauthorized"}})", "", 0, true},
      {"not json", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EngineStatus s = parse_tell_status(c.reply);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(status_percent(s), c.percent);
    EXPECT_EQ(is_end_state(s.status), c.end);
  }
  // 512 of 1024 is a 200-pixel bar.
  UpdateProgress p;
  apply_file_progress(p, status_percent(parse_tell_status(cases[0].reply)));
  EXPECT_EQ(p.file_px, 200);
  EXPECT_EQ(is_end_state("error"), true);
}

TEST(EngineWire, StreamedProgressIsShownAtMostEvery300Ms) {
  FakeClock clock;
  ProgressThrottle t(clock);
  EXPECT_FALSE(t.streamed(0, 10));  // nothing before the first byte
  EXPECT_FALSE(t.streamed(10, 0));  // nor below 1 %
  EXPECT_TRUE(t.streamed(10, 10));
  clock.advance(100);
  EXPECT_FALSE(t.streamed(11, 11));
  clock.advance(100);
  EXPECT_FALSE(t.streamed(12, 12));
  EXPECT_TRUE(t.streamed(100, 100));  // 100 % at once
  clock.advance(100);
  EXPECT_TRUE(t.streamed(13, 13));

  ProgressThrottle plain(clock);
  EXPECT_EQ(plain.plain(0, 500), -1);   // no length: nothing
  EXPECT_EQ(plain.plain(1000, 5), -1);  // 0 %
  EXPECT_EQ(plain.plain(1000, 500), 50);
  clock.advance(299);
  EXPECT_EQ(plain.plain(1000, 1000), -1);  // no special case for 100 %
}

// The real engine against the testbed's web service.
class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { web_ = new test::Web(nlohmann::json::object()); }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }
  void SetUp() override {
    if (!test::have_engine()) GTEST_SKIP() << "aria2c is not installed";
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "G");
  }

  DownloadEngine engine(DownloadRoute route, std::string sent_secret = {}, int64_t stall_ms = 60000) {
    DownloadEngineSettings s;
    s.rpc_secret = "QVXRPCKY";
    s.sent_secret = std::move(sent_secret);
    s.route = route;
    s.stall_ms = stall_ms;
    s.engine_program = test::engine_program();
    return DownloadEngine(http_, platform_, clock_, s);
  }
  static Bytes pattern(size_t n) {
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>('a' + i % 26);
    return b;
  }
  // The handed-over file's content; the file is gone afterwards, as when its
  // owner lets it go.
  static Bytes take(DownloadOutcome& out) {
    Bytes b = out.file.read();
    out.file.discard();
    return b;
  }
  bool folder_clean() {
    std::error_code ec;
    return !fs::exists(dir_ / "G" / "temp.bak", ec) && !fs::exists(dir_ / "G" / "temp.bak.aria2", ec) &&
           fs::is_empty(dir_ / "tmp", ec);
  }

  static test::Web* web_;
  test::TempDir dir_;
  SystemPlatform platform_{scratch_options(dir_.path())};
  SystemClock clock_;
  HttpClient http_;
};
test::Web* EngineTest::web_ = nullptr;

TEST_F(EngineTest, EngineFetchesIntoAFolderGivenWithATrailingSeparator) {
  DownloadEngine e = engine(DownloadRoute::engine);
  std::vector<int> percents;
  e.set_observer({[&](int p) { percents.push_back(p); }, {}});
  DownloadOutcome out = e.download_file(web_->http("/_t/bytes?size=100000"), dir_ / "G" / "");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.file.path(), dir_ / "G" / "temp.bak");
  EXPECT_TRUE(take(out) == pattern(100000));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(folder_clean());
}

TEST_F(EngineTest, SmallResultsEndInTheirErrorCode) {
  const std::string small = web_->http("/_t/bytes?size=20000");
  struct Case {
    const char* what;
    DownloadRoute route;
    std::string sent_secret;
    std::string url;
    int code;
  } cases[] = {
      {"engine path", DownloadRoute::engine, "", small, 2000},
      {"engine refused (wrong secret)", DownloadRoute::engine, "WRONGKEY", small, 2002},
      {"engine refused, stream failed", DownloadRoute::engine, "WRONGKEY", web_->http("/_t/status/404"), 2003},
      {"direct path", DownloadRoute::stream, "", small, 2001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadOutcome out = engine(c.route, c.sent_secret).download_file(c.url, dir_ / "G");
    EXPECT_EQ(out.error, c.code);
    EXPECT_LT(out.file.size(), kMinDownloadBytes);
    take(out);
    EXPECT_TRUE(folder_clean());
  }
  // The direct path hands a failed stream's plain GET back unchecked.
  DownloadOutcome out =
      engine(DownloadRoute::stream).download_file(web_->http("/_t/short?announce=9000&send=10"), dir_ / "G");
  EXPECT_EQ(out.error, 0);
}

TEST_F(EngineTest, StalledTransferEndsWithinTheBoundAndFallsBack) {
  const auto began = std::chrono::steady_clock::now();
  DownloadOutcome out = engine(DownloadRoute::engine, "", 1500)
                            .download_file(web_->http("/_t/stall?size=40000&first=1&hold_ms=8000"), dir_ / "G");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(out.error, 0);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_TRUE(folder_clean());
}

// The direct transfers have the engine's bound on the clock: a stream that gets
// its headers and then nothing ends once the fake clock passes the bound (long
// before the server would drop it) and the plain GET takes over. A server of its
// own, so that no earlier test's held connections delay these requests.
TEST_F(EngineTest, SilentStreamEndsAtTheBoundOnTheClock) {
  test::Web quiet(nlohmann::json::object());
  FakeClock fake;
  DownloadEngineSettings s;
  s.route = DownloadRoute::stream;
  s.stall_ms = 60'000;
  DownloadEngine e(http_, platform_, fake, s);
  const auto began = std::chrono::steady_clock::now();
  std::jthread bound([&] {
    // The stream's watcher is the only sleeper, and the server has its request;
    // the plain GET's watcher is never advanced. The clock moves on even when a
    // wait fails: the download waits on it, so a failure must not become a hang.
    const bool sleeping = fake.wait_for_sleepers(1, 20000);
    const bool asked = quiet.recorder().wait_for(1, 20000);
    EXPECT_TRUE(sleeping);
    EXPECT_TRUE(asked);
    fake.advance(60'000);
  });
  DownloadOutcome out = e.download_file(quiet.http("/_t/stall?size=40000&first=1&hold_ms=3000"), dir_ / "G");
  bound.join();
  EXPECT_EQ(out.error, 0);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2500));
  EXPECT_TRUE(folder_clean());
}

TEST_F(EngineTest, EngineKilledMidTransferFallsBackToTheStream) {
  DownloadEngine e = engine(DownloadRoute::engine);
  std::atomic<bool> killed{false};
  e.set_observer({{}, [&](int64_t, int64_t) {
                    if (killed.exchange(true)) return;
                    for (const ProcessInfo& p : platform_.list_processes())
                      if (static_cast<unsigned long>(p.parent_pid) == current_process_id() &&
                          (p.exe_name == "aria2c" || p.exe_name == "aria2c.exe"))
                        platform_.terminate_process(p.pid);
                  }});
  DownloadOutcome out = e.download_file(web_->http("/_t/slow?size=40000&chunk=1000&delay_ms=40"), dir_ / "G");
  EXPECT_TRUE(killed.load());
  EXPECT_EQ(out.error, 0);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_TRUE(folder_clean());
}

}  // namespace
}  // namespace quorvix
