// quorvix-tool update against the testbed's web service.
#include <gtest/gtest.h>

#include <sstream>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "engine_program.hpp"
#include "net/web_fixture.hpp"
#include "support/loopback.hpp"
#include "support/run_tool.hpp"
#include "support/test_support.hpp"
#include "update/update_worker.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::arg;

// quorvix-tool with the settings file `settings`; bounded.
test::ProgramRun run_tool(const std::vector<std::string>& args, const fs::path& settings) {
  // The qualified name matters: a plain run_tool would find this very function and recurse without
  // end.
  return test::run_tool(args, settings);
}

// Expects one JSON value on each output line. A line that does not parse becomes a discarded value
// instead of throwing here, so the fault shows up in the checks of the caller.
std::vector<json> lines(const std::string& out) {
  std::vector<json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(json::parse(line, nullptr, false));
  return v;
}

// The web service is shared by the whole suite, while the folder with the settings, tasks and
// results is new for each test. Files put on the service therefore outlive the test that served
// them, and so do its recorded requests; tests use their own file names and clear the recorder
// before counting.
class UpdateToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    web_ = new test::Web(
        json{{"root", "files"},
             {"pages", {{"/files.json", R"({"updatetime":"1","load_dll_md5":"A1","load_dll_downurl":"u"})"}}}});
  }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }
  void SetUp() override {
    fs::create_directories(web_->dir() / "files");
    write_settings(json::object());
  }
  // Writes the settings the tool is started with. Keys in extra replace the defaults of the same
  // name, so a test can call this again to redirect one value and keep the rest.
  void write_settings(json extra) {
    // The https address without its scheme: the host with its https port.
    const std::string https = web_->https("");
    json s = {{"update_host", https.substr(https.find("://") + 3)},
              {"update_http_port", web_->http_port()},
              {"ca_file", web_->ca_file()},
              {"engine_program", test::engine_program()},
              {"temp_dir", arg(dir_ / "tmp")}};
    s.update(extra);
    fs::create_directories(dir_ / "tmp");
    write_file_atomic(dir_ / "settings.json", s.dump());
  }
  // Puts the bytes under the service's root, so that the name "a.bin" is fetched as "/a.bin".
  // Serving a name again replaces its content.
  fs::path serve(const std::string& name, const std::string& bytes) {
    write_file_atomic(web_->dir() / "files" / name, bytes);
    return name;
  }

  static test::Web* web_;
  test::TempDir dir_;
};
test::Web* UpdateToolTest::web_ = nullptr;

TEST_F(UpdateToolTest, ManifestPrintsItsValuesOrTheFailureCode) {
  test::ProgramRun r = run_tool({"update", "manifest"}, dir_ / "settings.json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  json j = json::parse(r.out);
  EXPECT_EQ(j["load_dll_md5"], "A1");
  EXPECT_EQ(j["newgomclient_dat_downurl"], "");
  // The served page has only three values, yet eight are printed: those missing from the page
  // appear as empty strings, like the one checked above.
  EXPECT_EQ(j.size(), 8u);

  // Both the https and the http address now lead to port 1 on the local machine, so neither route
  // can deliver the manifest and the tool has to print its failure code.
  write_settings({{"update_host", "127.0.0.1:1"}, {"update_http_port", 1}});
  r = run_tool({"update", "manifest"}, dir_ / "settings.json");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(json::parse(r.out), (json{{"error", "0009"}}));
}

TEST_F(UpdateToolTest, RunWorksThroughTheListAndRefusesEscapingTasks) {
  const std::string body(40000, 'q');
  serve("a.bin", body);
  const fs::path tasks = dir_ / "tasks.json";
  // The first task is an ordinary game file, the second climbs out of the game folder, and the
  // third has a kind with no work behind it. The last two must neither fail the run nor drop out
  // of the count, which stays at 3.
  write_file_atomic(tasks, json::array({
                                           {{"kind", 0},
                                            {"subdir", "data"},
                                            {"name", "a.dat"},
                                            {"md5", md5_hex(body)},
                                            {"url", web_->http("/a.bin")}},
                                           {{"kind", 0},
                                            {"subdir", "../x"},
                                            {"name", "a.dat"},
                                            {"md5", md5_hex(body)},
                                            {"url", web_->http("/a.bin")}},
                                           {{"kind", 9}, {"subdir", ""}, {"name", "third"}, {"md5", ""}, {"url", ""}},
                                       })
                               .dump());
  for (const char* engine : {"stream", "aria2"}) {
    SCOPED_TRACE(engine);
    // The comparison goes through std::string because engine is a char pointer, and two pointers
    // would be compared by address. The skip comes only after the streamed pass has made its
    // checks.
    if (engine == std::string("aria2") && !test::have_engine())
      GTEST_SKIP() << "the streamed route passed; the engine route needs aria2c, which is not there";
    // Without this the second pass would find a.dat with the right digest already in place and
    // download nothing, leaving the other route untested.
    fs::remove_all(dir_ / "L");
    test::ProgramRun r = run_tool({"update", "run", "--tasks", arg(tasks), "--launcher-dir", arg(dir_ / "L"),
                                   "--game-folder", "G", "--mode", "0", "--engine", engine},
                                  dir_ / "settings.json");
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front()["task"], 1);
    EXPECT_EQ(out.front()["of"], 3);
    EXPECT_EQ(out.front()["status"], "正在更新:a.dat");
    EXPECT_EQ(out.back()["overall_px"], 392);
    // The overall bar stays within the counter's share while a task runs and
    // ends each task at 392 / N x i.
    std::vector<int> overall;
    for (const json& l : out) {
      // For task 2 the allowed range is 130 to 261. Reports with task 0 are left out, since they
      // have no preceding task to give a lower bound.
      const int i = l["task"], px = l["overall_px"];
      if (i > 0) {
        EXPECT_TRUE(px >= overall_width(i - 1, 3) && px <= overall_width(i, 3)) << l.dump();
      }
      // Takes the overall width whenever the file bar is full and drops repeats. With whole-number
      // division 392 / 3 gives 130 and 784 / 3 gives 261, so the refused second task still moves
      // the bar on.
      if (l["file_px"] == 392 && (overall.empty() || overall.back() != px)) overall.push_back(px);
    }
    EXPECT_EQ(overall, (std::vector<int>{130, 261, 392}));
    EXPECT_TRUE(read_file(dir_ / "L" / "G" / "data" / "a.dat").value_or("") == body);
    // From L/G the subfolder "../x" would end up as L/x.
    EXPECT_FALSE(fs::exists(dir_ / "L" / "x"));
  }
}

// A relative launcher folder is taken from where the tool runs, also by the
// engine, which runs in its own folder: the file is fetched once, into place. A
// settings file that still names the engine secret of older builds loads.
TEST_F(UpdateToolTest, RelativeLauncherFolderGetsTheFileOnceIntoPlace) {
  if (!test::have_engine()) GTEST_SKIP() << "the engine route needs aria2c";
  write_settings({{"rpc_secret", "QVXRPCKY"}});
  const std::string body(40000, 'r');
  serve("r.bin", body);
  const fs::path tasks = dir_ / "tasks.json";
  write_file_atomic(
      tasks,
      json::array(
          {{{"kind", 0}, {"subdir", "data"}, {"name", "r.dat"}, {"md5", md5_hex(body)}, {"url", web_->http("/r.bin")}}})
          .dump());
  // The service is shared, so requests from earlier tests would otherwise satisfy the wait below
  // before this run's own request is recorded.
  web_->recorder().clear();
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole test process and the tool inherits it. It is put back
  // before the first ASSERT after the run, because a failing ASSERT returns at once and would
  // leave later tests in a folder that is about to be deleted.
  fs::current_path(dir_.path());
  test::ProgramRun r = run_tool({"update", "run", "--tasks", arg(tasks), "--launcher-dir", "L", "--game-folder", "G",
                                 "--mode", "0", "--engine", "aria2"},
                                dir_ / "settings.json");
  fs::current_path(cwd);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_TRUE(read_file(dir_ / "L" / "G" / "data" / "r.dat").value_or("") == body);
  EXPECT_TRUE(web_->recorder().wait_for(1, 5000));
  size_t gets = 0;
  // Only GET requests for the file count, so a size probe by another method does not disturb the
  // figure. Each match adds 1.
  for (const auto& q : web_->recorder().requests()) gets += q.method() == "GET" && q.path() == "/r.bin";
  EXPECT_EQ(gets, 1u);
}

TEST_F(UpdateToolTest, ASmallDownloadEndsWithItsErrorAndExitCode3) {
  // 20000 bytes are too few for a download to be accepted, whereas the 40000 used by the other
  // tests pass. The size alone must end the run, before the digest "X" matters.
  serve("small.bin", std::string(20000, 's'));
  const fs::path tasks = dir_ / "tasks.json";
  write_file_atomic(
      tasks, json::array(
                 {{{"kind", 3}, {"subdir", ""}, {"name", "Load.dll"}, {"md5", "X"}, {"url", web_->http("/small.bin")}}})
                 .dump());
  test::ProgramRun r = run_tool({"update", "run", "--tasks", arg(tasks), "--launcher-dir", arg(dir_ / "L"),
                                 "--game-folder", "G", "--mode", "0", "--engine", "stream"},
                                dir_ / "settings.json");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  auto out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back()["error"], 2001);
  EXPECT_TRUE(out.back()["message"].get<std::string>().starts_with("下载出现错误,错误代码:2001\r\n"));
  EXPECT_FALSE(fs::exists(dir_ / "L" / "Modules" / "Load.dll"));

  // A game folder that climbs out of the launcher folder gives exit code 2, distinct from the 3 of
  // a failed download.
  r = run_tool({"update", "run", "--tasks", arg(tasks), "--launcher-dir", arg(dir_ / "L"), "--game-folder", "../G",
                "--mode", "0"},
               dir_ / "settings.json");
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
}  // namespace quorvix

namespace quorvix {
namespace {

TEST_F(UpdateToolTest, FetchWritesTheDownloadOrReportsItsError) {
  const std::string body(40000, 'f');
  serve("f.bin", body);
  // Four bytes, far too small to be accepted: this one is there for the error half of the test.
  serve("tiny.bin", "tiny");
  test::ProgramRun r =
      run_tool({"update", "fetch", web_->http("/f.bin"), "--out", arg(dir_ / "got.bin")}, dir_ / "settings.json");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(read_file(dir_ / "got.bin").value_or("") == body);
  // The transfer file must not be left beside the output once the fetch is done.
  EXPECT_FALSE(fs::exists(dir_ / "temp.bak"));
  if (!test::have_engine()) GTEST_SKIP() << "the streamed fetch passed; the engine's error needs aria2c";
  r = run_tool({"update", "fetch", web_->http("/tiny.bin"), "--out", arg(dir_ / "tiny.bin"), "--engine", "aria2"},
               dir_ / "settings.json");
  EXPECT_EQ(r.exit_code, 3);
  // Where the system cannot name the listener's owner the engine counts as refused.
  EXPECT_EQ(json::parse(r.out)["error"], test::listener_owners_known() ? 2000 : 2002);
  // A refused download must not leave its bytes under the requested name.
  EXPECT_FALSE(fs::exists(dir_ / "tiny.bin"));
}

// The operator's HTTP probe shows a failed session request by its numbered text,
// and an answered one by its status line.
TEST_F(UpdateToolTest, FetchShowsTheSessionRequestStatus) {
  // The three addresses stop at different stages: a scheme that is not http, a port that refuses
  // the connection, and a request that gets its answer.
  const struct {
    std::string url, status;
  } cases[] = {
      {"ftp://127.0.0.1/x", "Status: 701 解析URL地址失败!\r\n"},
      {"http://127.0.0.1:" + std::to_string(test::refused_port()) + "/", "Status: 703 创建WinHttp连接失败!\r\n"},
      {web_->http("/files.json"), "Status: 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const test::ProgramRun r = run_tool({"fetch", "--op", "session_request", c.url}, dir_ / "settings.json");
    // Only the beginning is compared, as more output may follow the status line.
    EXPECT_TRUE(r.out.starts_with(c.status)) << r.out;
  }
}

}  // namespace
}  // namespace quorvix
