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

using test::ToolRun;
// Commands that need no database leave settings at its empty default.
const auto tool = [](const std::vector<std::string>& args, const fs::path& settings = {}) {
  return test::tool_output(args, settings);
};

TEST(CatalogueTool, RendersPagesFromUtf8JsonAsGbk) {
  test::TempDir dir;
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // tool opens it.
  std::ofstream(dir / "games.json") << R"([
    {"id": "7", "gamename": "热血'传奇", "introduce": "经典版本", "isshow": "0"},
    {"id": "8", "gamename": "隐藏", "isshow": "1"}
  ])";
  const std::string games = test::arg(dir / "games.json");
  const std::string out = test::arg(dir / "page.html");

  // With --all the hidden game 8 is left out. The quote in the name of game 7 must appear as the
  // four characters \x27, or it would end the script string it stands in.
  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--all"}).rc, 0);
  std::string page = *read_file(out);
  EXPECT_NE(page.find(utf8_to_gbk("WebCmd('热血\\x27传奇','7'")), std::string::npos);
  EXPECT_EQ(page.find(utf8_to_gbk("隐藏")), std::string::npos);

  // Naming ids overrides hiding: game 8 appears because it was asked for.
  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--ids", "8,7", "--highlight", "传奇"}).rc, 0);
  page = *read_file(out);
  EXPECT_NE(page.find(utf8_to_gbk("隐藏")), std::string::npos);
  EXPECT_NE(page.find(utf8_to_gbk("<span style=background-color:#F08080>传奇</span>")), std::string::npos);

  // A path nothing else writes to, so its absence proves that no page was made.
  const std::string none = test::arg(dir / "none.html");
  // An empty term and the second text both count as no search: the tool succeeds with exit code 0
  // but writes nothing.
  for (const char* term : {"", "输入版本名称查找"}) {
    EXPECT_EQ(tool({"catalogue", "render", "--games", games, "--out", none, "--search", term}).rc, 0);
    EXPECT_FALSE(fs::exists(none)) << term;
  }
  // The term occurs only in the introduce text of game 7, so the search must look beyond the name,
  // and the match is highlighted there.
  ASSERT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--search", "经典"}).rc, 0);
  EXPECT_NE(read_file(out)->find(utf8_to_gbk("<span style=background-color:#F08080>经典</span>版本")),
            std::string::npos);

  // Bad input: a clear failure, and the page written before is left alone.
  std::ofstream(dir / "bad.json") << R"([{"id": 7}])";
  // Kept to show that failed runs leave the earlier page byte for byte as it was.
  const std::string before = *read_file(out);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"catalogue", "render", "--games", test::arg(dir / "bad.json"), "--out", out, "--all"},
           {"catalogue", "render", "--games", test::arg(dir / "missing.json"), "--out", out, "--all"}}) {
    const ToolRun r = tool(args);
    EXPECT_EQ(r.rc, 1) << r.out;
  }
  // Two ways of choosing games at once is a usage error with code 2, unlike unreadable or
  // malformed input, which gives 1.
  EXPECT_EQ(tool({"catalogue", "render", "--games", games, "--out", out, "--all", "--search", "x"}).rc, 2);
  EXPECT_EQ(*read_file(out), before);
}

// Each row breaks one rule; the check names the row and the reason, and its exit
// code says whether any game will not work (a name cut short still works).
TEST(CatalogueTool, CheckNamesEveryRowTheLauncherRefusesOrShowsOddly) {
  struct Case {
    const char* row;       // one games-file object
    const char* expected;  // a line the check prints, or "" for none
  };
  const std::string long_name(200, 'a');
  // Expected texts are searched for as parts of the output, so some stop early. Rows 1 and 2 are
  // faultless; row 2 shows that mode 3 needs no server list. Rows 9 and 10 share a bad serverlist,
  // but the usable serverlist2 of row 10 turns "will not work" into "works oddly".
  const Case cases[] = {
      {R"({"id":"1","gamename":"好游戏","m2":"0","serverlist":"http://h/l","gamedata":"http://h/c"})", ""},
      {R"({"id":"2","gamename":"好","m2":"3","serverlist":"","gamedata":"https://h/c"})", ""},
      {R"({"id":"3","gamename":"a/b","m2":"1","serverlist":"tcp:h:7000=/l","gamedata":"http://h/c"})",
       "id 3: will not work: gamename \"a/b\" is refused as a game folder name: it contains a path separator"},
      {R"({"id":"4","gamename":"C:","m2":"1","serverlist":"http://h/l","gamedata":"http://h/c"})",
       "id 4: will not work: gamename \"C:\" is refused as a game folder name: it contains \":\""},
      {R"({"id":"5","gamename":"..","m2":"1","serverlist":"http://h/l","gamedata":"http://h/c"})",
       "id 5: will not work: gamename \"..\" is refused as a game folder name: it ends with a dot"},
      {R"({"id":"6","gamename":"游戏😀","m2":"1","serverlist":"http://h/l","gamedata":"http://h/c"})",
       "id 6: will not work: gamename has a character without a GBK form"},
      {R"({"id":"7","gamename":"g7","m2":"4","gamedata":"http://h/c"})",
       "id 7: will not work: m2 4 is out of range 0-3"},
      {R"({"id":"8","gamename":"g8","m2":"-1","gamedata":"http://h/c"})", "id 8: will not work: m2 -1 is out of range"},
      {R"({"id":"9","gamename":"g9","m2":"0","serverlist":"ftp://h/l","gamedata":"http://h/c"})",
       "id 9: will not work: serverlist \"ftp://h/l\" is neither an http:// or https:// address nor a tcp: source"},
      {R"({"id":"10","gamename":"g10","m2":"0","serverlist":"ftp://h/l","serverlist2":"TCP:h:7000=/l","gamedata":"http://h/c"})",
       "id 10: works oddly: serverlist \"ftp://h/l\" is neither"},
      {R"({"id":"11","gamename":"g11","m2":"2","serverlist":"tcp::7000=/l","gamedata":"http://h/c"})",
       "id 11: will not work: serverlist \"tcp::7000=/l\" is a tcp: source without a host or a port"},
      {R"({"id":"12","gamename":"g12","m2":"2","serverlist":"http://h/l"})",
       "id 12: will not work: gamedata is empty: a mode-2 game has no game client to download"},
      {R"({"id":"13","gamename":"g13","m2":"3"})", "id 13: will not work: gamedata is empty: a mode-3 game"},
      {R"({"id":"14","gamename":"g14","m2":"1","gamedata":"http://h/c"})",
       "id 14: will not work: serverlist and serverlist2 are both empty"},
      {R"({"id":"0","gamename":"g0","m2":"3","gamedata":"http://h/c"})",
       "id 0: will not work: id \"0\" is not a whole number above 0"},
      {R"({"id":"16","gamename":"g16","m2":"","serverlist":"http://h/l","gamedata":"http://h/c"})",
       "id 16: works oddly: m2 \"\" is not a whole number: the launcher reads it as mode 0"},
  };
  test::TempDir dir;
  // Each call overwrites the same games.json, so a check sees only the rows passed to it.
  auto check = [&](const std::string& rows) {
    std::ofstream(dir / "games.json", std::ios::trunc) << "[" << rows << "]";
    return tool({"catalogue", "check", "--games", test::arg(dir / "games.json")});
  };
  // All rows go into one run, which shows that the check carries on after a bad row and reports
  // the rest.
  std::string all;
  for (const Case& c : cases) all += (all.empty() ? "" : ",") + std::string(c.row);
  const ToolRun r = check(all);
  EXPECT_EQ(r.rc, 1) << r.out;
  for (const Case& c : cases) {
    // An empty text would be found in any output and prove nothing; the rows without a finding are
    // checked by id below.
    if (!*c.expected) continue;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.expected << "\n" << r.out;
  }
  // The colon matters: "id 1:" does not match "id 10:" or "id 16:", which are in the same output.
  EXPECT_EQ(r.out.find("id 1:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("id 2:"), std::string::npos) << r.out;

  // Only odd rows: listed, and the catalogue still works.
  const ToolRun odd = check(std::string(cases[0].row) + R"(,{"id":"17","gamename":")" + long_name +
                            R"(","m2":"3","gamedata":"http://h/c"})");
  // Oddities alone keep exit code 0; it takes at least one game that will not work to get 1.
  EXPECT_EQ(odd.rc, 0) << odd.out;
  EXPECT_NE(odd.out.find("id 17: works oddly: gamename is 200 characters long; the game-name label shows at most"),
            std::string::npos)
      << odd.out;
  EXPECT_EQ(check(cases[0].row).rc, 0);

  // The id is a number where the games file needs a string, so the whole file is refused.
  std::ofstream(dir / "bad.json") << R"([{"id": 7}])";
  EXPECT_EQ(tool({"catalogue", "check", "--games", test::arg(dir / "bad.json")}).rc, 1);
}

TEST(CatalogueTool, ReadPrintsTheDatabaseAsJsonOrSaysWhyNot) {
  test::MariadbServer& server = test::shared_server();
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.create_catalogue("tool"));
  bool failed = false;
  // Operator 3 has two games whose orderby puts id 2 first. Operator 4 has a single game, whose
  // name holds a colon and so cannot be a folder name.
  server.sql(R"(insert into config (uid, gg, smrz) values (3, '公告', '1');
                insert into gamelist (id, uid, gamename, orderby) values (1, 3, '一', 1), (2, 3, '二', 2);
                insert into gamelist (id, uid, gamename, m2, serverlist, gamedata, orderby)
                  values (5, 4, '热血:传奇', '1', 'http://h/l', 'http://h/c', 1);)",
             "tool", &failed);
  ASSERT_FALSE(failed);
  test::TempDir dir;
  auto settings = [&](unsigned port) {
    // The port is part of the file name, so the settings for the running server and for the dead
    // port do not overwrite each other.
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
  // The whole output is parsed, so the command must print nothing but the JSON document.
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["config"]["gg"], "公告");
  EXPECT_EQ(doc["config"]["smrz"], "1");
  ASSERT_EQ(doc["games"].size(), 2u);
  EXPECT_EQ(doc["games"][0]["gamename"], "二");
  // Numeric columns come out as strings, the form the games file of the other commands uses.
  EXPECT_EQ(doc["games"][1]["id"], "1");
  // A row is printed with all 15 fields, although the insert named only four columns.
  EXPECT_EQ(doc["games"][0].size(), 15u);

  // The check reads the operator's rows as the launcher does (GBK from the server).
  const ToolRun checked = tool({"catalogue", "check", "--uid", "4"}, settings(server.port()));
  EXPECT_EQ(checked.rc, 1) << checked.out;
  EXPECT_NE(checked.out.find("id 5: will not work: gamename \"热血:传奇\" is refused as a game folder name"),
            std::string::npos)
      << checked.out;
  // Just one game is counted: the two of operator 3 in the same table must not be part of the
  // check for uid 4.
  EXPECT_NE(checked.out.find("1 game checked, 1 problem"), std::string::npos) << checked.out;

  // The server is up and the settings are good, so the failure comes from the uid alone. Put into
  // a query as it stands, this text would select every operator's rows.
  const ToolRun hostile = tool({"catalogue", "read", "--uid", "3 or 1=1"}, settings(server.port()));
  EXPECT_EQ(hostile.rc, 1);
  EXPECT_NE(hostile.out.find("plain decimal"), std::string::npos) << hostile.out;

  // Nothing listens on this port, so the command must say it cannot connect and must not print an
  // empty catalogue.
  const ToolRun down = tool({"catalogue", "read"}, settings(test::free_loopback_port()));
  EXPECT_EQ(down.rc, 1);
  EXPECT_NE(down.out.find("cannot connect"), std::string::npos) << down.out;
}

}  // namespace
}  // namespace quorvix
