// The operator's catalogue commands, run as the built program.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "shared_server.hpp"
#include "support/run_tool.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int rc = -1;
  std::string out;  // standard output, then standard error
};

// Joins both output streams, so a test can look for a message without knowing which one carried
// it. A test that parses the result as JSON thereby also demands that nothing else was printed.
ToolRun tool(const std::vector<std::string>& args, const fs::path& settings = {}) {
  test::ProgramRun r = test::run_tool(args, settings);
  return {r.exit_code, r.out + r.err};
}

TEST(CatalogueTool, RendersPagesFromUtf8JsonAsGbk) {
  test::TempDir dir;
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(dir / "games.json") << R"([
    {"id": "7", "gamename": "热血'传奇", "introduce": "经典版本", "isshow": "0"},
    {"id": "8", "gamename": "隐藏", "isshow": "1"}
  ])";
  const std::string games = test::arg(dir / "games.json");
  const std::string out = test::arg(dir / "page.html");

  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--all"}).rc, 0);
  std::string page = *read_file(out);
  // The apostrophe in the name would end the script string early, so the page must hold the four
  // characters \x27 in its place.
  EXPECT_NE(page.find(utf8_to_gbk("WebCmd('热血\\x27传奇','7'")), std::string::npos);
  EXPECT_EQ(page.find(utf8_to_gbk("隐藏")), std::string::npos);

  // Unlike --all, a list of ids brings in the hidden game 8, because it is named outright.
  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--ids", "8,7", "--highlight", "传奇"}).rc, 0);
  page = *read_file(out);
  EXPECT_NE(page.find(utf8_to_gbk("隐藏")), std::string::npos);
  EXPECT_NE(page.find(utf8_to_gbk("<span style=background-color:#F08080>传奇</span>")), std::string::npos);

  const std::string none = test::arg(dir / "none.html");
  // An empty term and the search box's prompt text both count as no search: the tool succeeds but
  // writes no page.
  for (const char* term : {"", "输入版本名称查找"}) {
    EXPECT_EQ(tool({"catalogue", "render", "--games", games, "--out", none, "--search", term}).rc, 0);
    EXPECT_FALSE(fs::exists(none)) << term;
  }
  // The term occurs only in the introduction of game 7, so the search covers more than names, and
  // the match is highlighted there.
  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--search", "经典"}).rc, 0);
  EXPECT_NE(read_file(out)->find(utf8_to_gbk("<span style=background-color:#F08080>经典</span>版本")),
            std::string::npos);

  // Bad input: a clear failure, and the page written before is left alone.
  std::ofstream(dir / "bad.json") << R"([{"id": 7}])";
  // Compared again after all three failing runs, so none of them may have touched the page.
  const std::string before = *read_file(out);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"catalogue", "render", "--games", test::arg(dir / "bad.json"), "--out", out, "--all"},
           {"catalogue", "render", "--games", test::arg(dir / "missing.json"), "--out", out, "--all"}}) {
    const ToolRun r = tool(args);
    EXPECT_EQ(r.rc, 1) << r.out;
  }
  // Choosing games in two ways at once is a usage error with exit code 2, apart from the 1 for
  // unreadable input.
  EXPECT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--all", "--search", "x"}).rc, 2);
  EXPECT_EQ(*read_file(out), before);
}

TEST(CatalogueTool, ReadPrintsTheDatabaseAsJsonOrSaysWhyNot) {
  test::MariadbServer& server = test::shared_server();
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.create_catalogue("tool"));
  bool failed = false;
  server.sql(R"(insert into config (uid, gg, smrz) values (3, '公告', '1');
                insert into gamelist (id, uid, gamename, orderby) values (1, 3, '一', 1), (2, 3, '二', 2);)",
             "tool", &failed);
  ASSERT_FALSE(failed);
  test::TempDir dir;
  // The port is part of the file name, so the settings for the running server and for the dead
  // port do not overwrite each other.
  auto settings = [&](unsigned port) {
    const fs::path file = dir / ("settings" + std::to_string(port) + ".json");
    std::ofstream(file) << nlohmann::json{
        {"db_host", "127.0.0.1"},
        {"db_user", "tool"},
        {"db_password", "tool"},
        {"db_name", "tool"},
        {"db_port", port}}.dump();
    return file;
  };
  const ToolRun r = tool({"catalogue", "read", "--uid", "3"}, settings(server.port()));
  ASSERT_EQ(r.rc, 0) << r.out;
  const auto doc = nlohmann::json::parse(r.out);
  // The tool prints UTF-8, so the values are compared with the literals without a GBK conversion.
  EXPECT_EQ(doc["config"]["gg"], "公告");
  EXPECT_EQ(doc["config"]["smrz"], "1");
  ASSERT_EQ(doc["games"].size(), 2u);
  // The game with orderby 2 comes before the one with 1, although it was inserted second.
  EXPECT_EQ(doc["games"][0]["gamename"], "二");
  EXPECT_EQ(doc["games"][1]["id"], "1");
  // All fifteen fields are printed, though the insert named just four columns.
  EXPECT_EQ(doc["games"][0].size(), 15u);

  const ToolRun hostile = tool({"catalogue", "read", "--uid", "3 or 1=1"}, settings(server.port()));
  EXPECT_EQ(hostile.rc, 1);
  // The uid is refused with a message of its own, although the server is up and operator 3 exists.
  EXPECT_NE(hostile.out.find("plain decimal"), std::string::npos) << hostile.out;

  const ToolRun down = tool({"catalogue", "read"}, settings(test::free_loopback_port()));
  EXPECT_EQ(down.rc, 1);
  EXPECT_NE(down.out.find("cannot connect"), std::string::npos) << down.out;
}

}  // namespace
}  // namespace quorvix
