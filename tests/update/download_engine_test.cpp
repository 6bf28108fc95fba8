#include "update/download_engine.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "engine_program.hpp"
#include "net/http.hpp"
#include "net/web_fixture.hpp"
#include "support/loopback.hpp"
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

// Nothing on the command line lets a web page or another account drive the engine.
bool opens_the_engine(const std::string& arg) {
  return arg.find("rpc-secret") != std::string::npos || arg.find("allow-origin") != std::string::npos ||
         arg == "--rpc-listen-all=true";
}

TEST(EngineWire, CommandLineKeepsTheSecretOffAndListensOnLoopback) {
  auto args = engine_arguments(21234, "/home/p/.cache/e.conf", 77, "/games/G/", "");
  for (const char* a : {"--rpc-listen-all=false", "--rpc-listen-port=21234", "--stop-with-process=77", "--dir=/games/G",
                        "--conf-path=/home/p/.cache/e.conf", "--max-tries=0", "--max-connection-per-server=15",
                        "--min-split-size=5M", "--split=10", "--max-concurrent-downloads=5", "--file-allocation=falloc",
                        "--continue=true", "--disable-ipv6=true", "--enable-rpc=true"})
    EXPECT_TRUE(contains(args, a)) << a;
  for (const std::string& a : args) EXPECT_FALSE(opens_the_engine(a)) << a;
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
  // The value is copied at once, because the pointer from getenv may stop being valid when the
  // environment is changed on the next line.
  const std::string old_path = saved ? saved : "";
  test::set_environment("PATH", on_path.string());
  // An empty found path means that nothing was found, and an empty beside path means that there is
  // no launcher folder to look in. Program names are given without the platform's suffix, which
  // the search has to add. A missing program given as a path stays missing and is not looked up in
  // PATH by its name.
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
  // These are EXPECT checks on purpose of the line after them: an ASSERT would leave the function
  // early and later tests would run with the altered PATH.
  for (const Case& c : cases) EXPECT_EQ(find_engine_program(c.program, c.beside), c.found) << c.program;
  test::set_environment("PATH", old_path);
}

TEST(EngineWire, MessagesKeepTheirMemberOrder) {
  EXPECT_EQ(
      add_uri_message("ABCDEFGH", "http://h/a b\"c"),
      R"({"jsonrpc":"2.0","id":1,"method":"aria2.addUri","params":["token:ABCDEFGH",["http://h/a b\"c"],{"out":"temp.bak"}]})");
  // One engine serves several folders: each transfer names its own, in the
  // system's spelling and without the trailing separator.
  const fs::path folder = fs::path("/x") / "G";
  const std::string dir = nlohmann::json(path_to_utf8(folder)).dump();
  EXPECT_EQ(add_uri_message("ABCDEFGH", "http://h/a", folder / ""),
            R"({"jsonrpc":"2.0","id":1,"method":"aria2.addUri","params":["token:ABCDEFGH",["http://h/a"],{"dir":)" +
                dir + R"(,"out":"temp.bak"}]})");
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
  // 100 % passes although just 200 ms have gone by since the last accepted value, so the bar does
  // not stop short of its end.
  EXPECT_TRUE(t.streamed(100, 100));  // 100 % at once
  clock.advance(100);
  // 300 ms after the first accepted value this one passes, so the 100 % report in between did not
  // restart the interval; had it done so, only 100 ms would have counted.
  EXPECT_TRUE(t.streamed(13, 13));

  ProgressThrottle plain(clock);
  EXPECT_EQ(plain.plain(0, 500), -1);   // no length: nothing
  // 5 of 1000 is half a percent and rounds down to 0, for which nothing is shown.
  EXPECT_EQ(plain.plain(1000, 5), -1);  // 0 %
  EXPECT_EQ(plain.plain(1000, 500), 50);
  // One millisecond short of the interval, so even the complete transfer on the next line is held
  // back.
  clock.advance(299);
  EXPECT_EQ(plain.plain(1000, 1000), -1);  // no special case for 100 %
}

// The real platform, keeping what every started engine was given: its arguments
// and its configuration file as it stood when the engine started.
class RecordingPlatform : public SystemPlatform {
 public:
  using SystemPlatform::SystemPlatform;
  struct Start {
    std::vector<std::string> args;
    std::string conf;
    fs::perms conf_perms = fs::perms::unknown;
  };
  int start_process(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& working_dir) override {
    Start s{args, {}};
    for (const std::string& a : args) {
      if (!a.starts_with("--conf-path=")) continue;
      const fs::path conf = path_from_utf8(a.substr(12));
      s.conf = read_file(conf).value_or("");
      std::error_code ec;
      s.conf_perms = fs::symlink_status(conf, ec).permissions() & fs::perms::all;
    }
    {
      std::lock_guard lock(mu_);
      starts_.push_back(std::move(s));
    }
    return SystemPlatform::start_process(program, args, working_dir);
  }
  std::vector<Start> starts() const {
    std::lock_guard lock(mu_);
    return starts_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Start> starts_;
};

bool lower_hex(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The other end of a loopback port: the listener there belongs to this test,
// not to the process asked about (the one that started this test).
TEST(EnginePort, ListenerOwnershipAndFreePortsComeFromTheSystem) {
  test::TempDir dir;
  SystemPlatform platform(scratch_options(dir.path()));
  const int self = static_cast<int>(current_process_id());
  int other = 0;
  for (const ProcessInfo& p : platform.list_processes())
    if (p.pid > 0 && p.pid != self) other = p.pid;
  ASSERT_GT(other, 0);
  test::LoopbackListener held;
  if (test::listener_owners_known()) {
    EXPECT_EQ(platform.listener_owned_by(held.port(), self), ListenerOwner::owned);
    EXPECT_EQ(platform.listener_owned_by(held.port(), other), ListenerOwner::foreign);
  } else {
    // Wine: never taken for the engine's own.
    EXPECT_EQ(platform.listener_owned_by(held.port(), self), ListenerOwner::unknown);
  }
#ifndef _WIN32
  // A child that inherited this process's listener does not own it.
  const int child = platform.start_process("/bin/sleep", {"5"}, dir.path());
  ASSERT_NE(child, 0);
  EXPECT_EQ(platform.listener_owned_by(held.port(), child), ListenerOwner::foreign);
  platform.terminate_process(child);
#endif
  const int closed = test::refused_port();
  EXPECT_EQ(platform.listener_owned_by(closed, self), ListenerOwner::none);

  // A held port is passed over for the next candidate; when every try is held,
  // there is no port.
  EXPECT_FALSE(platform.loopback_port_free(held.port()));
  int calls = 0;
  EXPECT_EQ(choose_engine_port(platform, [&] { return ++calls == 1 ? held.port() : closed; }), closed);
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(choose_engine_port(platform, [&] { return ++calls, held.port(); }), 0);
  EXPECT_GT(calls, 1);
  EXPECT_LT(calls, 100);
  const int any = choose_engine_port(platform);
  EXPECT_GT(any, 20000);
  EXPECT_LT(any, 30000);
}

// The real engine against the testbed's web service.
class EngineTest : public ::testing::Test {
 protected:
  // One web service serves the whole suite, as starting it for every test would cost time; tests
  // must not depend on the requests of earlier ones.
  static void SetUpTestSuite() { web_ = new test::Web(nlohmann::json::object()); }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so without aria2c the tests of the direct
    // route are left out as well.
    if (!test::have_engine()) GTEST_SKIP() << "aria2c is not installed";
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "G");
  }

  DownloadEngine engine(DownloadRoute route, std::string sent_secret = {}, int64_t stall_ms = 60000,
                        std::function<int()> force_port = {}) {
    DownloadEngineSettings s;
    s.sent_secret = std::move(sent_secret);
    s.force_port = std::move(force_port);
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
  RecordingPlatform platform_{scratch_options(dir_.path())};
  SystemClock clock_;
  HttpClient http_;
};
test::Web* EngineTest::web_ = nullptr;

TEST_F(EngineTest, EngineFetchesIntoAFolderGivenWithATrailingSeparator) {
  DownloadEngine e = engine(DownloadRoute::engine);
  std::vector<int> percents;
  e.set_observer({[&](int p) { percents.push_back(p); }, {}});
  DownloadOutcome out = e.download_file(web_->http("/_t/bytes?size=100000"), dir_ / "G" / "");
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_EQ(out.file.path(), dir_ / "G" / "temp.bak");
  EXPECT_TRUE(take(out) == pattern(100000));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(folder_clean());
}

// Every route hands over the digest of exactly what is in the file (the direct
// routes compute it while the bytes arrive), for a file of several write blocks.
TEST_F(EngineTest, EveryRouteGivesTheDigestOfTheFileItWrote) {
  const size_t size = 3 * kDownloadWriteBlock + 4321;
  const std::string want = md5_hex(pattern(size));
  for (DownloadRoute route : {DownloadRoute::engine, DownloadRoute::stream, DownloadRoute::plain}) {
    SCOPED_TRACE(static_cast<int>(route));
    DownloadOutcome out = engine(route).download_file(web_->http("/_t/bytes?size=" + std::to_string(size)), dir_ / "G");
    EXPECT_EQ(out.error, DownloadError::none);
    EXPECT_EQ(out.file.md5_hex(), want);
    EXPECT_EQ(md5_file_hex(out.file.path()), want);
    take(out);
  }
  EXPECT_TRUE(folder_clean());
}

// A relative folder is the caller's, not the engine's (which runs in its own
// folder): the file arrives there through the engine, fetched once.
TEST_F(EngineTest, RelativeFolderIsTheCallers) {
  web_->recorder().clear();
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  DownloadOutcome out = engine(DownloadRoute::engine).download_file(web_->http("/_t/bytes?size=40001"), "G");
  fs::current_path(cwd);
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_EQ(out.file.path(), dir_ / "G" / "temp.bak");
  EXPECT_TRUE(take(out) == pattern(40001));
  EXPECT_TRUE(web_->recorder().wait_for(1, 5000));
  size_t gets = 0;
  for (const auto& q : web_->recorder().requests())
    gets += q.method() == "GET" && q.target().starts_with("/_t/bytes");  // "?" may come encoded
  EXPECT_EQ(gets, 1u);
}

TEST_F(EngineTest, SmallResultsEndInTheirErrorCode) {
  const std::string small = web_->http("/_t/bytes?size=20000");
  const bool owners = test::listener_owners_known();
  const DownloadFailure too_small{DownloadReason::too_small, 0, 20000, false};
  const DownloadFailure refused_small{DownloadReason::too_small, 0, 20000, true};
  struct Case {
    const char* what;
    DownloadRoute route;
    std::string sent_secret;
    std::string url;
    int code;
    DownloadFailure why;  // what the last transfer tried gave
  } cases[] = {
      // Where the system cannot name the listener's owner the engine counts as refused.
      {"engine path", DownloadRoute::engine, "", small, owners ? 2000 : 2002, owners ? too_small : refused_small},
      {"engine refused (wrong secret)", DownloadRoute::engine, "WRONGKEY", small, 2002, refused_small},
      {"engine refused, stream failed",
       DownloadRoute::engine,
       "WRONGKEY",
       web_->http("/_t/status/404"),
       2003,
       {DownloadReason::not_found, 404, 0, true}},
      {"direct path", DownloadRoute::stream, "", small, 2001, too_small},
      {"plain, error status",
       DownloadRoute::plain,
       "",
       web_->http("/_t/status/503"),
       2001,
       {DownloadReason::http_status, 503, 0, false}},
      {"plain, nobody listens",
       DownloadRoute::plain,
       "",
       "http://127.0.0.1:" + std::to_string(test::refused_port()) + "/x",
       2001,
       {DownloadReason::no_connection, 0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadOutcome out = engine(c.route, c.sent_secret).download_file(c.url, dir_ / "G");
    EXPECT_EQ(download_error_code(out.error), c.code);
    EXPECT_EQ(out.failure, c.why) << static_cast<int>(out.failure.reason) << " " << out.failure.status << " "
                                  << out.failure.bytes;
    EXPECT_LT(out.file.size(), kMinDownloadBytes);
    take(out);
    EXPECT_TRUE(folder_clean());
  }
  // The direct path hands a failed stream's plain GET back unchecked.
  DownloadOutcome out =
      engine(DownloadRoute::stream).download_file(web_->http("/_t/short?announce=9000&send=10"), dir_ / "G");
  EXPECT_EQ(out.error, DownloadError::none);
}

TEST_F(EngineTest, StalledTransferEndsWithinTheBoundAndFallsBack) {
  const auto began = std::chrono::steady_clock::now();
  DownloadOutcome out = engine(DownloadRoute::engine, "", 1500)
                            .download_file(web_->http("/_t/stall?size=40000&first=1&hold_ms=8000"), dir_ / "G");
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_TRUE(folder_clean());
}

// The engine allocates a large file in full before any byte arrives: a transfer
// that stalls leaves a file of the announced size holding zeros, which is never
// handed on; the stream fetches the real bytes.
TEST_F(EngineTest, AnAllocatedFileOfAStalledTransferIsNotTheDownload) {
  constexpr size_t kLarge = size_t{6} << 20;  // above the engine's smallest allocated size
  DownloadOutcome out =
      engine(DownloadRoute::engine, "", 1500)
          .download_file(web_->http("/_t/stall?size=" + std::to_string(kLarge) + "&agent=aria2&hold_ms=1000"),
                         dir_ / "G");
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(kLarge));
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
  // The server holds the stalled GET for 6 s: ending well before that can only
  // be the bound on the fake clock (the margin absorbs a loaded machine).
  DownloadOutcome out = e.download_file(quiet.http("/_t/stall?size=40000&first=1&hold_ms=6000"), dir_ / "G");
  bound.join();
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(4500));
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
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_TRUE(folder_clean());
}

// Every engine start gets a secret of its own, 128 random bits, in a file only
// this user can read; nothing on its command line opens the engine to others.
TEST_F(EngineTest, EveryStartHasAFreshSecretHandedOverInAPrivateFile) {
  web_->recorder().clear();
  for (int i = 0; i < 2; ++i) {
    DownloadOutcome out = engine(DownloadRoute::engine).download_file(web_->http("/_t/bytes?size=40000"), dir_ / "G");
    EXPECT_EQ(out.error, DownloadError::none);
    take(out);
  }
  // The engine took both transfers with its secret (no fallback fetched them).
  if (test::listener_owners_known()) {
    ASSERT_TRUE(web_->recorder().wait_for(2, 5000));
    for (const auto& q : web_->recorder().requests()) EXPECT_TRUE(q.header("User-Agent").starts_with("aria2"));
  }
  const std::vector<RecordingPlatform::Start> starts = platform_.starts();
  ASSERT_EQ(starts.size(), 2u);
  std::vector<std::string> secrets;
  for (const RecordingPlatform::Start& s : starts) {
    ASSERT_TRUE(s.conf.starts_with("rpc-secret=") && s.conf.ends_with("\n")) << s.conf;
#ifndef _WIN32
    EXPECT_EQ(s.conf_perms, fs::perms::owner_read | fs::perms::owner_write);
#endif
    const std::string secret = s.conf.substr(11, s.conf.size() - 12);
    EXPECT_GE(secret.size(), 32u);
    EXPECT_TRUE(lower_hex(secret)) << secret;
    for (const std::string& a : s.args) {
      EXPECT_FALSE(opens_the_engine(a)) << a;
      EXPECT_EQ(a.find(secret), std::string::npos) << a;
    }
    secrets.push_back(secret);
  }
  EXPECT_NE(secrets[0], secrets[1]);
  EXPECT_TRUE(folder_clean());  // the configuration files are gone too
}

// The engine children of this process that still run.
std::vector<int> running_engines(Platform& platform) {
  std::vector<int> pids;
  for (const ProcessInfo& p : platform.list_processes())
    if (static_cast<unsigned long>(p.parent_pid) == current_process_id() &&
        (p.exe_name == "aria2c" || p.exe_name == "aria2c.exe") && platform.process_running(p.pid))
      pids.push_back(p.pid);
  return pids;
}

// One engine start serves transfer after transfer, into different folders; an
// engine that has gone away is started again (a fresh secret), and the object
// ends the engine it started.
TEST_F(EngineTest, OneEngineServesTransferAfterTransferAndIsStartedAgainWhenItEnded) {
  if (!test::listener_owners_known()) GTEST_SKIP() << test::kNoListenerOwners;
  fs::create_directories(dir_ / "H");
  web_->recorder().clear();
  {
    DownloadEngine e = engine(DownloadRoute::engine);
    const struct {
      const char* folder;
      size_t size;
    } transfers[] = {{"G", 40000}, {"H", 50000}, {"G", 60000}};
    for (const auto& t : transfers) {
      DownloadOutcome out = e.download_file(web_->http("/_t/bytes?size=" + std::to_string(t.size)), dir_ / t.folder);
      EXPECT_EQ(out.error, DownloadError::none);
      EXPECT_EQ(out.file.path(), dir_ / t.folder / "temp.bak");
      EXPECT_TRUE(take(out) == pattern(t.size));
    }
    EXPECT_EQ(platform_.starts().size(), 1u);
    ASSERT_EQ(running_engines(platform_).size(), 1u);

    platform_.terminate_process(running_engines(platform_).front());
    DownloadOutcome out = e.download_file(web_->http("/_t/bytes?size=40000"), dir_ / "G");
    EXPECT_EQ(out.error, DownloadError::none);
    EXPECT_TRUE(take(out) == pattern(40000));
    const std::vector<RecordingPlatform::Start> starts = platform_.starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0].conf, starts[1].conf);
  }
  EXPECT_TRUE(running_engines(platform_).empty());
  // Every file came through the engine, none through a fallback.
  ASSERT_TRUE(web_->recorder().wait_for(4, 5000));
  for (const auto& q : web_->recorder().requests()) EXPECT_TRUE(q.header("User-Agent").starts_with("aria2"));
  EXPECT_TRUE(folder_clean());
  EXPECT_FALSE(fs::exists(dir_ / "H" / "temp.bak"));
}

// A page of another origin gets no leave to call the engine: its preflight
// finds no Access-Control-Allow-Origin in the engine's answer.
TEST_F(EngineTest, APageOfAnotherOriginIsNotLetIn) {
  if (!test::listener_owners_known()) GTEST_SKIP() << test::kNoListenerOwners;
  const int port = choose_engine_port(platform_);
  ASSERT_NE(port, 0);
  HttpResponse preflight;
  std::atomic<bool> asked{false};
  DownloadEngine e = engine(DownloadRoute::engine, {}, 60000, [port] { return port; });
  e.set_observer({{}, [&](int64_t, int64_t) {
                    if (asked.exchange(true)) return;
                    HttpRequest r;
                    r.url = "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc";
                    r.method = HttpMethod::options;
                    r.complete_headers = false;
                    r.extra_headers =
                        "Origin: http://page.example\r\nAccess-Control-Request-Method: POST\r\n"
                        "Access-Control-Request-Headers: content-type";
                    preflight = http_.object_request(r);
                  }});
  DownloadOutcome out = e.download_file(web_->http("/_t/slow?size=40000&chunk=1000&delay_ms=40"), dir_ / "G");
  EXPECT_EQ(out.error, DownloadError::none);
  take(out);
  ASSERT_TRUE(asked.load());
  EXPECT_GT(preflight.status, 0) << preflight.error.detail;  // the engine itself answered
  std::string headers = preflight.raw_headers;
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(headers.find("access-control-allow-origin"), std::string::npos) << preflight.raw_headers;
}

// The engine started on a port another program already listens on: that
// program hears nothing (the secret least of all), the engine counts as refused
// and the streamed download brings the file.
TEST_F(EngineTest, APortAnotherProgramHoldsNeverHearsTheSecret) {
  test::LoopbackListener foreign;
  foreign.record_each_connection();
  const int port = foreign.port();
  DownloadOutcome out = engine(DownloadRoute::engine, {}, 60000, [port] {
                          return port;
                        }).download_file(web_->http("/_t/bytes?size=40000"), dir_ / "G");
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_EQ(foreign.received().find("token:"), std::string::npos) << foreign.received();
  EXPECT_EQ(foreign.received(), "");
  EXPECT_TRUE(folder_clean());
}

// A link planted as the transfer file, pointing outside the folder: every route
// removes it and downloads into a file of its own.
TEST_F(EngineTest, APlantedTransferLinkIsNeverWrittenThrough) {
  const fs::path outside = dir_ / "outside.txt";
  ASSERT_TRUE(write_file_atomic(outside, "precious"));
  for (DownloadRoute route : {DownloadRoute::engine, DownloadRoute::stream, DownloadRoute::plain}) {
    SCOPED_TRACE(static_cast<int>(route));
    std::error_code ec;
    fs::create_symlink(outside, dir_ / "G" / "temp.bak", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    DownloadOutcome out = engine(route).download_file(web_->http("/_t/bytes?size=40000"), dir_ / "G");
    EXPECT_EQ(out.error, DownloadError::none);
    EXPECT_TRUE(take(out) == pattern(40000));
    EXPECT_EQ(read_file(outside), "precious");
    EXPECT_TRUE(folder_clean());
  }
}

// The streamed download has no limit of its own on a silent peer: the stall
// bound on the clock decides. The client's own silent-peer limit is cut to 1 s
// and the fake clock never moves, so only a limit of the transfer itself could
// end this 2.5-second pause.
TEST_F(EngineTest, StreamedDownloadWaitsOutAPauseTheStallBoundAllows) {
  FakeClock fake;
  HttpConfig config;
  config.system_stall_s = 1;
  HttpClient http(config);
  DownloadEngineSettings s;
  s.route = DownloadRoute::stream;
  s.stall_ms = 60'000;
  DownloadEngine e(http, platform_, fake, s);
  DownloadOutcome out = e.download_file(web_->http("/_t/slow?size=40000&chunk=40000&delay_ms=2500"), dir_ / "G");
  EXPECT_EQ(out.error, DownloadError::none);
  EXPECT_TRUE(take(out) == pattern(40000));
  EXPECT_TRUE(folder_clean());
}

// Installing renames the transfer file over the target: a link at the target is
// replaced itself, and a link put in the transfer file's place is refused, with
// or without a trailer to append.
// The reasons a direct transfer's HTTP result gives; a full disk is told apart
// from other failed writes.
TEST(DownloadFailureOf, HttpResultsBecomeTheReasonShown) {
  auto error = [](HttpErrorKind kind, int status = 0, int os_error = 0) {
    HttpError e;
    e.kind = kind;
    e.status = status;
    e.os_error = os_error;
    return e;
  };
  const struct {
    HttpError error;
    DownloadReason reason;
  } cases[] = {
      {error(HttpErrorKind::none), DownloadReason::too_small},
      {error(HttpErrorKind::http_status, 404), DownloadReason::not_found},
      {error(HttpErrorKind::http_status, 410), DownloadReason::not_found},
      {error(HttpErrorKind::http_status, 403), DownloadReason::http_status},
      {error(HttpErrorKind::connect_failed), DownloadReason::no_connection},
      {error(HttpErrorKind::short_body), DownloadReason::no_connection},
      {error(HttpErrorKind::cancelled), DownloadReason::no_connection},  // the stall bound
      {error(HttpErrorKind::local_failure, 0, ENOSPC), DownloadReason::no_space},
      {error(HttpErrorKind::local_failure, 0, EACCES), DownloadReason::write_failed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_failure_of(c.error, 7).reason, c.reason) << http_error_name(c.error.kind);
  EXPECT_EQ(download_failure_of(error(HttpErrorKind::none), 7).bytes, 7);
}

TEST(DownloadedFileInstall, LinksAreReplacedOrRefusedNeverWrittenThrough) {
  test::TempDir dir;
  const fs::path outside = dir / "outside.txt", folder = dir / "G";
  const fs::path transfer = folder / "temp.bak", target = folder / "Client.exe";
  struct Case {
    const char* what;
    bool link_at_target;
    bool transfer_is_link;
    std::string tail;
    bool installed;
  } cases[] = {
      {"link at the target", true, false, "", true},
      {"link at the target, with a trailer", true, false, "TAIL", true},
      {"link as the transfer file", false, true, "", false},
      {"link as the transfer file, with a trailer", false, true, "TAIL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_atomic(outside, "precious"));
    std::error_code ec;
    if (c.transfer_is_link)
      fs::create_symlink(outside, transfer, ec);
    else
      ASSERT_TRUE(write_file_atomic(transfer, "new"));
    if (!ec && c.link_at_target) fs::create_symlink(outside, target, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    DownloadedFile file(transfer);
    EXPECT_EQ(file.install(target, c.tail), c.installed);
    EXPECT_EQ(read_file(outside), "precious");
    if (c.installed) {
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_EQ(read_file(target), "new" + c.tail);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(transfer)));  // installed or discarded
  }
}

}  // namespace
}  // namespace quorvix
