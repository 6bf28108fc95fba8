/*
 * Checks the process-wide diagnostic log through the file it writes. The tests open it on a name
 * in a temporary folder, write with diag_log, then read the file back with slurp or lines_of and
 * match lines against kLine. Whether the log is on is shared state, so the fixture closes it after
 * each test. The tests of file permissions and of QUORVIX_LOG are built only off Windows.
 */
#include "base/diag_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string slurp(const fs::path& file) {
  // Binary mode keeps a stray "\r" or a GBK byte unchanged for the checks, on Windows too.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z [a-z]+: [^\n]*)");

// The log is one per process: every test leaves it off.
class DiagLogTest : public ::testing::Test {
 protected:
  // Runs before dir_ is destroyed, so the file is closed by the time its folder goes. The log may
  // already be off here.
  void TearDown() override { close_diag_log(); }
  TempDir dir_;
};

TEST_F(DiagLogTest, IsOffUntilOpenedAndAfterClosing) {
  EXPECT_FALSE(diag_log_enabled());
  diag_log("list", "before the log was opened");
  const fs::path file = dir_ / "quorvix.log";
  std::error_code ec;
  ASSERT_TRUE(open_diag_log(file, ec)) << ec.message();
  EXPECT_TRUE(diag_log_enabled());
  diag_log("list", "while open");
  close_diag_log();
  EXPECT_FALSE(diag_log_enabled());
  diag_log("list", "after closing");
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_NE(lines[0].find(" list: while open"), std::string::npos);

  // An empty name leaves it off.
  ASSERT_TRUE(open_diag_log({}, ec));
  EXPECT_FALSE(diag_log_enabled());
}

TEST_F(DiagLogTest, AppendsOneWholeLinePerCall) {
  const fs::path file = dir_ / "quorvix.log";
  { std::ofstream(file, std::ios::binary) << "earlier run\n"; }
  std::error_code ec;
  ASSERT_TRUE(open_diag_log(file, ec)) << ec.message();
  // Each of these control characters becomes one space, so "\r\t" gives two and the entry stays on
  // one line.
  diag_log("update", "two\nlines\r\tand a tab");
  diag_log("launch", "\xB2\xE2\xCA\xD4");  // GBK bytes pass as they are
  // Read while the log is still open: a line must have reached the file by the time diag_log
  // returns.
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_TRUE(lines[1].ends_with(" update: two lines  and a tab")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" launch: \xB2\xE2\xCA\xD4"));
}

TEST_F(DiagLogTest, LinesOfManyThreadsNeverInterleave) {
  const fs::path file = dir_ / "quorvix.log";
  std::error_code ec;
  ASSERT_TRUE(open_diag_log(file, ec));
  constexpr int kThreads = 4, kLines = 250;
  {
    // The threads join at the end of this block, so all 4 * 250 = 1000 lines are written before
    // the file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i)
          diag_log("list", "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x'));
      });
  }
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, kLine)) << line;
}

TEST_F(DiagLogTest, RefusesWhatIsNotAFileAndStaysOff) {
  std::error_code ec;
  EXPECT_FALSE(open_diag_log(dir_.path(), ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(open_diag_log(dir_ / "missing" / "quorvix.log", ec));
  EXPECT_FALSE(diag_log_enabled());
  // start_diag_log reports a failure as text naming the file and success as an empty string, where
  // open_diag_log fills in an error code.
  EXPECT_NE(start_diag_log(dir_ / "missing" / "quorvix.log").find("quorvix.log"), std::string::npos);
}

#ifndef _WIN32
TEST_F(DiagLogTest, OnlyTheOwnerMayReadTheFile) {
  std::error_code ec;
  const fs::path fresh = dir_ / "fresh.log";
  ASSERT_TRUE(open_diag_log(fresh, ec));
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A file left readable by others is narrowed before the first line.
  const fs::path wide = dir_ / "wide.log";
  { std::ofstream(wide) << ""; }
  // Set outright, because the mode of a newly created file depends on the umask.
  fs::permissions(wide,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(open_diag_log(wide, ec));
  EXPECT_EQ(fs::status(wide).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A link planted at the name is not followed.
  const fs::path target = dir_ / "elsewhere";
  { std::ofstream(target) << ""; }
  fs::create_symlink(target, dir_ / "link.log");
  // The target exists, so the refusal is due to the link itself. The log was open on wide.log
  // until here; a failed open leaves it off instead of going on with the old file.
  EXPECT_FALSE(open_diag_log(dir_ / "link.log", ec));
  EXPECT_FALSE(diag_log_enabled());
}

TEST_F(DiagLogTest, EnvironmentNamesTheFileBeforeTheSetting) {
  const char* saved = std::getenv("QUORVIX_LOG");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv. Afterwards saved is
  // only tested for null, which keeps an unset variable apart from an empty one. The checks in
  // this test are EXPECT, not ASSERT, so a failed one does not return before the restore.
  const std::string restore = saved ? saved : "";
  ::unsetenv("QUORVIX_LOG");
  EXPECT_EQ(diag_log_file_from("from-setting.log"), fs::path("from-setting.log"));
  EXPECT_EQ(diag_log_file_from({}), fs::path());
  ::setenv("QUORVIX_LOG", (dir_ / "from-env.log").c_str(), 1);
  EXPECT_EQ(diag_log_file_from("from-setting.log"), dir_ / "from-env.log");
  EXPECT_EQ(start_diag_log("from-setting.log"), "");
  EXPECT_TRUE(diag_log_enabled());
  close_diag_log();
  EXPECT_NE(slurp(dir_ / "from-env.log").find(" start: log opened"), std::string::npos);
  if (saved)
    ::setenv("QUORVIX_LOG", restore.c_str(), 1);
  else
    ::unsetenv("QUORVIX_LOG");
}
#endif

}  // namespace
}  // namespace quorvix
