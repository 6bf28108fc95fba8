// The testbed's operator catalogue: tables in a real MariaDB server and the
// web service's catalogue answers, read back the way the launcher reads them.
#include <gtest/gtest.h>

#include "base/gbk.hpp"
#include "catalogue/remote_catalogue.hpp"
#include "net/http.hpp"
#include "shared_server.hpp"
#include "support/scenario_testbed.hpp"

namespace quorvix {
namespace {

// Starts a testbed from one JSON scenario, then checks the same catalogue twice: through the
// launcher's database reader and through the testbed's web pages.
TEST(TestbedCatalogue, FillsTheTablesAndServesTheWebAnswers) {
  test::MariadbServer& server = test::shared_server();
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.create_catalogue("tbcat"));
  // The port is spliced in between two raw strings because it is known only once the server runs.
  // The tbcat database must already exist here, as the scenario names it.
  const auto scenario = nlohmann::json::parse(R"({"catalogue": {
      "uid": "1001",
      "config": {"gg": "欢迎光临", "smrz": "0", "smrzapiurl": "http://rn", "kfurl": "http://kf", "smdq": "北京"},
      "games": [
        {"id": "7", "gamename": "热血传奇", "introduce": "经典", "orderby": "50", "m2": "2", "serverlist": "http://l/7",
         "gamedata": "http://d/7", "updateurl": "http://u/7", "serverlist2": "http://l2/7", "isshow": "0"},
        {"id": "12", "gamename": "Alpha's \"quest\"", "orderby": "90", "isshow": "1"}
      ],
      "database": {"host": "127.0.0.1", "port": )" +
                                              std::to_string(server.port()) +
                                              R"(, "user": "tbcat", "password": "tbcat", "name": "tbcat"}}})");
  test::ScenarioTestbed bed(scenario);
  ASSERT_EQ(bed.error(), "");

  RemoteReadRequest request;
  request.uid = "1001";
  auto read = read_remote_catalogue({"127.0.0.1", "tbcat", "tbcat", "tbcat", server.port(), 5, 5}, request);
  ASSERT_TRUE(read) << read.error().detail;
  // Texts go in as UTF-8 JSON but this reader returns GBK bytes, so the expected values are
  // converted.
  EXPECT_EQ(read->config.gg, utf8_to_gbk("欢迎光临"));
  EXPECT_EQ(read->config.smdq, utf8_to_gbk("北京"));
  ASSERT_EQ(read->games.size(), 2u);
  // Rows come back by descending orderby: id 12 (90) precedes id 7 (50), although the scenario
  // lists them the other way round. The name carries both kinds of quote, so it also shows that
  // they survive storage.
  EXPECT_EQ(read->games[0].gamename, "Alpha's \"quest\"");
  EXPECT_EQ(read->games[0].isshow, "1");
  EXPECT_EQ(read->games[1].gamename, utf8_to_gbk("热血传奇"));
  EXPECT_EQ(read->games[1].serverlist2, "http://l2/7");

  const std::string web = "http://127.0.0.1:" + std::to_string(bed.ports()["catalogue"]["http"].get<int>());
  HttpClient http;
  auto get = [&](const std::string& path) {
    HttpRequest page;
    page.url = web + path;
    HttpResponse r = http.object_request(page);
    // Status 0 becomes a readable text, so a failed request shows up in the comparison.
    return r.status != 0 ? std::string(r.body) : std::string("(no answer)");
  };
  // gid=07 still finds game 7, and this answer is compared as UTF-8, unlike the games page below.
  EXPECT_EQ(get("/defaultGame?gid=07"), "热血传奇|7|http://l/7|http://d/7|2|http://u/7|http://l2/7");
  EXPECT_EQ(get("/getconfig/1001"), "0||欢迎光临||http://rn||||||http://kf");
  const std::string games = get("/gamelist?id=1001");
  EXPECT_NE(games.find(utf8_to_gbk("热血传奇")), std::string::npos);
  EXPECT_EQ(games.find("Alpha"), std::string::npos);  // hidden on the games page
  EXPECT_NE(get("/idtogame?id=1001&ids=12").find("Alpha"), std::string::npos);
  EXPECT_NE(get("/gamelist?id=1001&names=经典").find("#F08080>" + utf8_to_gbk("经典")), std::string::npos);
  // A PNG file begins with the byte 0x89, so the letters start at offset 1.
  EXPECT_EQ(get("/ListBG.png").substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quorvix
