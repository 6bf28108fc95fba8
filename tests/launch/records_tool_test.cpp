// The built quorvix-tool: codec and records commands, run as an operator would.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/codec.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "launch/start_records.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

using ToolRun = test::ProgramRun;

// Runs the built program as a process of its own, so the tests see exit code, stdout and stderr as
// a shell would. The codes below are 0 for success, 1 for a refused record and 2 for bad usage or
// input.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& input = "") {
  return test::run_program(test::built_program("quorvix-tool"), args, input);
}

// encode6 cuts the bytes into 6-bit groups and adds 60 to each: abc gives 24, 22, 9, 35, which
// become T, R, E, _. For ab the last group is filled up with zero bits, so 24, 22, 8 become TRD.
// With --header the '#', the '!' and the final newline come through undecoded. In the last row -1
// is 32 one bits, hence five '{' of 63 and an 'l' with its top two bits set.
TEST(CodecTool, EncodesAndDecodesStdin) {
  struct Case {
    std::vector<std::string> args;
    std::string in;
    std::string out;
  } cases[] = {
      {{"codec", "encode6"}, "abc", "TRE_"},
      {{"codec", "encode6"}, "ab", "TRD"},
      {{"codec", "encode6"}, header_bytes({0, kRequestRecoverPassword}), "<<<<<<<<<<>{>l<<<<<<<<"},
      {{"codec", "decode6"}, "TRE_", "abc"},
      {{"codec", "decode6"}, "TRE_\n", "abc"},  // the newline is a lone last character
      {{"codec", "decode6", "--header"}, "TRE_\n", "abc\n"},
      {{"codec", "decode6", "--header"}, "#{{{{{l<<<<?h<l<<<<<<<<!", "#" + header_bytes({-1, 1004}) + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.in);
    ToolRun r = run_tool(c.args, c.in);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(run_tool({"codec", "decode6", "--bogus"}).exit_code, 2);
  EXPECT_EQ(run_tool({"codec"}).exit_code, 2);
}

// Must match sample_inputs() value for value, since the tool's output is compared with what the
// core builds from that. Texts are UTF-8 here, and the two binary patch fields are hex: 7C237C is
// |#|. running_clients has no counterpart there; the package builder takes it as its own argument.
json sample_input() {
  return json{{"server_name", "测试一区"},
              {"login_host", "login.example-20.net"},
              {"login_port", 7000},
              {"server_second_host", "10.0.0.2"},
              {"server_second_port", 7100},
              {"game_folder", "热血传奇"},
              {"launcher_dir", "C:\\Quorvix\\"},
              {"window_handle", 74565},
              {"resolution", "1024 X 768"},
              {"window_mode", 1},
              {"use_own_key", "1"},
              {"item_colour_1", "255"},
              {"item_colour_2", "65280"},
              {"game_serverlist", "http://a/list.txt"},
              {"game_serverlist2", ""},
              {"running_clients", 0},
              {"patch",
               {{"start_text", "客户端"},
                {"start_code", "3"},
                {"hardware", "1"},
                {"vsync", "0"},
                {"lib_text", "LIB"},
                {"list_check", "2"},
                {"lib_prefix_hex", "0102"},
                {"lib_separator_hex", "7C237C"}}}};
}

// The same values as sample_input(), as the core takes them.
StartInputs sample_inputs() {
  StartInputs in;
  in.server_name = utf8_to_gbk("测试一区");
  in.login_host = "login.example-20.net";
  in.login_port = 7000;
  in.server_second_host = "10.0.0.2";
  in.server_second_port = 7100;
  in.game_folder = utf8_to_gbk("热血传奇");
  in.launcher_dir = "C:\\Quorvix\\";
  in.window_handle = 74565;
  in.resolution = "1024 X 768";
  in.window_mode = 1;
  in.use_own_key = "1";
  in.item_colour_1 = "255";
  in.item_colour_2 = "65280";
  in.game_serverlist = "http://a/list.txt";
  in.patch = {utf8_to_gbk("客户端"), "3", "1", "0", "LIB", "2", "\x01\x02", "|#|"};
  return in;
}

// GoogleTest makes a new fixture for each test, so the directory and the counter start afresh and
// no output file of one test can satisfy another.
class RecordsTool : public ::testing::Test {
 protected:
  // The counter names the files in0.json, in1.json and so on, so a test with several inputs does
  // not overwrite an earlier one. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  fs::path write_input(const json& j) {
    const fs::path p = dir_ / ("in" + std::to_string(n_++) + ".json");
    EXPECT_TRUE(write_file_atomic(p, j.dump()));
    return p;
  }
  test::TempDir dir_;
  int n_ = 0;
};

// Holds the tool to the core functions instead of repeating their byte layout. Mode 1 prints
// encoded text, mode 2 writes one record, and mode 0 writes a record and a package to two files.
TEST_F(RecordsTool, WritesEachModeAsTheCoreBuildsIt) {
  const fs::path in = write_input(sample_input());

  ToolRun m1 = run_tool({"records", "--mode", "1", "--input", in.string()});
  EXPECT_EQ(m1.exit_code, 0) << m1.err;
  EXPECT_EQ(m1.out, start_argument_text(sample_inputs()));
  EXPECT_EQ(decode_6bit(m1.out),
            utf8_to_gbk("热血传奇") + "||login.example-20.net||7000||10.0.0.2||7100||1024||768||1");

  ToolRun m2 = run_tool({"records", "--mode", "2", "--input", in.string(), "--out", (dir_ / "start.bin").string()});
  EXPECT_EQ(m2.exit_code, 0) << m2.err;
  EXPECT_EQ(read_file(dir_ / "start.bin"), start_record(sample_inputs()).value());

  ToolRun m0 = run_tool({"records", "--mode", "0", "--input", in.string(), "--out", (dir_ / "client.bin").string(),
                         "--lib-out", (dir_ / "Client.lib").string()});
  EXPECT_EQ(m0.exit_code, 0) << m0.err;
  EXPECT_EQ(read_file(dir_ / "client.bin"), client_record(sample_inputs()));
  auto lib = read_file(dir_ / "Client.lib");
  ASSERT_TRUE(lib);
  // The input names no package_key, so the package has to open with the default key.
  EXPECT_EQ(open_client_package(*lib, kDefaultPackageKey), client_package_plain(sample_inputs(), 0));
}

TEST_F(RecordsTool, PackageTakesTheKeyAndTheClientCount) {
  json j = sample_input();
  j["package_key"] = 90;
  j["running_clients"] = 2;  // at the limit of "2"
  const fs::path in = write_input(j);
  ToolRun r = run_tool({"records", "--mode", "0", "--input", in.string(), "--out", (dir_ / "c.bin").string(),
                        "--lib-out", (dir_ / "Client.lib").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string plain = open_client_package(read_file(dir_ / "Client.lib").value_or(""), 90);
  EXPECT_EQ(plain, client_package_plain(sample_inputs(), 2));
  // With two clients running, ',' stands where the signature would be. Four separators take 12
  // characters and the values 1 + 1 + 3 + 5, which makes the 22 compared here.
  EXPECT_EQ(plain.substr(plain.size() - 22), "|#|,|#|1|#|255|#|65280");
}

// A port out of range is refused by the record builder and is no usage error: the exit code is 1
// and the message goes to stdout. 65536 is the first value past sixteen bits.
TEST_F(RecordsTool, RefusedPortPrintsTheMessageAndWritesNothing) {
  struct Case {
    int port;
    const char* message;
  } cases[] = {{0, "Error :sort 0\n"}, {65536, "Error :65535\n"}};
  for (const Case& c : cases) {
    json j = sample_input();
    j["server_second_port"] = c.port;
    const fs::path out = dir_ / "refused.bin";
    ToolRun r = run_tool({"records", "--mode", "2", "--input", write_input(j).string(), "--out", out.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(RecordsTool, BadInputIsAUsageErrorAndWritesNothing) {
  // Changes one key of a fresh good input, so a failing row points at that key. A null value
  // removes the key.
  auto with = [](const char* key, json v) {
    json j = sample_input();
    if (v.is_null())
      j.erase(key);
    else
      j[key] = v;
    return j;
  };
  json bad_patch = sample_input();
  bad_patch["patch"]["lib_prefix_hex"] = "01G2";
  json no_patch = sample_input();
  no_patch.erase("patch");
  // 256 is one more than a byte holds, 1 << 40 does not fit in 32 bits, and the 01G2 in bad_patch
  // has a character that is no hex digit.
  const json cases[] = {
      with("login_port", "7000"),  // a string where an integer belongs
      with("login_host", 7),       // an integer where a string belongs
      with("window_mode", 256),    // out of its byte
      with("window_handle", -1),
      with("login_port", 1ll << 40),
      with("typo_key", "x"),        // unknown keys are not ignored
      with("game_folder", json()),  // missing
      bad_patch,
      no_patch,
  };
  const fs::path out = dir_ / "bad.bin", lib = dir_ / "bad.lib";
  for (const json& j : cases) {
    SCOPED_TRACE(j.dump());
    ToolRun r = run_tool({"records", "--mode", "0", "--input", write_input(j).string(), "--out", out.string(),
                          "--lib-out", lib.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(out) || fs::exists(lib));
  }
  // Mode 1 needs only the server, the folder and the display settings.
  json small = {{"login_host", "h"},       {"login_port", 1},    {"server_second_host", "s"},
                {"server_second_port", 2}, {"game_folder", "g"}, {"resolution", "800 X 600"},
                {"window_mode", 0}};
  EXPECT_EQ(run_tool({"records", "--mode", "1", "--input", write_input(small).string()}).exit_code, 0);
  // The input that was enough for mode 1 is refused here, because mode 0 also builds the client
  // record and the package.
  EXPECT_EQ(run_tool({"records", "--mode", "0", "--input", write_input(small).string(), "--out", out.string(),
                      "--lib-out", lib.string()})
                .exit_code,
            2);
  EXPECT_EQ(run_tool({"records", "--mode", "3", "--input", write_input(small).string()}).exit_code, 2);
  EXPECT_EQ(run_tool({"records", "--mode", "2", "--input", write_input(small).string()}).exit_code, 2);  // no --out
  EXPECT_EQ(run_tool({"records", "--mode", "1", "--input", (dir_ / "missing.json").string()}).exit_code, 2);
}

}  // namespace
}  // namespace quorvix
