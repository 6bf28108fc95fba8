// The built quorvix-tool's account command, run as an operator would (through
// the shell, so on Linux only).
#ifndef _WIN32
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/codec.hpp"
#include "base/files.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

// Runs the tool with `input` on stdin through the shell; returns stdout.
std::string run_account(const std::string& args, const std::string& input, int* exit_code = nullptr) {
  // Holds the input file, so it must stay in scope until pclose has waited for the tool.
  test::TempDir dir;
  const auto in = dir / "stdin";
  EXPECT_TRUE(write_file_atomic(in, input));
  // The shell splits args into words, so callers pass plain options without characters special to
  // it. A tool that hangs is ended after 20 seconds, and its error output is dropped.
  const std::string cmd = "timeout 20 " + test::built_program("quorvix-tool").string() + " account " + args + " < '" +
                          in.string() + "' 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  // Reads to the end of the output before pclose, so a long answer cannot fill the pipe and leave
  // the tool blocked.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  if (exit_code) *exit_code = WEXITSTATUS(status);
  return out;
}

TEST(AccountTool, PrintsWhatTheLauncherShows) {
  const std::string event = "#" + encode_6bit(header_bytes({5, kReplyAccountNotCreated})) + "!";
  auto j = nlohmann::json::parse(run_account("reply --visible from_reguser,from_editpassword --account 玩家", event));
  EXPECT_EQ(j, nlohmann::json::parse(R"({"messages": ["帐号\"玩家\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。"],
      "hidden": [], "closed": [], "enabled": ["from_editpassword", "from_reguser"]})"));

  j = nlohmann::json::parse(run_account("box-result --kind 3 --code -1 --visible from_editpassword", ""));
  EXPECT_EQ(j["messages"], nlohmann::json::array({"输入的原始密码不正确！"}));
  EXPECT_EQ(j["enabled"], nlohmann::json::array({"from_editpassword"}));

  // Only the length of the input counts here: 14 bytes is the size of the hook library's message
  // for a successful recovery.
  j = nlohmann::json::parse(run_account("hook --visible from_getpassword --extra 密码", std::string(14, 'y')));
  EXPECT_EQ(j["messages"], nlohmann::json::array({"您的密码找回成功:\r\n您的密码为:密码"}));
  EXPECT_EQ(j["hidden"], nlohmann::json::array({"from_getpassword"}));

  int code = 0;
  // Leaving out the code is a usage error with exit code 2, and so is an unknown window name.
  run_account("box-result --kind 3", "", &code);
  EXPECT_EQ(code, 2);
  run_account("reply --visible nowhere", "", &code);
  EXPECT_EQ(code, 2);
}

}  // namespace
}  // namespace quorvix
#endif
