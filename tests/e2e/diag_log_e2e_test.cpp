// The diagnostics log of a real launcher run: database catalogue, the default
// game's server list over HTTP from the testbed. The log says what happened and
// holds none of the secrets the run used.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/gbk.hpp"
#include "core.hpp"
#include "launcher_driver.hpp"
#include "support/mariadb_server.hpp"
#include "ui/form.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

// Runs a launcher against a temporary database and a local web server, then reads its log for
// expected events and for leaked credentials. Setup follows the data: the database account comes
// first, then the wrapped list and its web server, and only then the game row, because that row
// holds the server's URL. The launcher starts once all of this exists, and the log is judged after
// two waits show that the game was selected and its list arrived.
TEST(DiagLogE2E, RunIsLoggedWithoutItsSecrets) {
  XServer x;
  ASSERT_FALSE(x.display().empty()) << "cannot start Xvfb";
  test::MariadbServer db;
  ASSERT_TRUE(db.ok()) << db.error();
  // Every secret of the run is a distinct text that nothing else would print.
  const std::string db_user = "reader_q7k", db_password = "Db-Pass-k29Zq", db_name = "catalogue_x3v",
                    rpc_secret = "Rpc-Secret-p8Lw";
  ASSERT_TRUE(db.create_catalogue(db_name));
  bool failed = false;
  // The account gets only select, and only on this database, so the run shows that the launcher's
  // catalogue reading needs no write access.
  db.sql("create user '" + db_user + "'@'127.0.0.1' identified by '" + db_password + "';\ngrant select on " + db_name +
             ".* to '" + db_user + "'@'127.0.0.1';",
         {}, &failed);
  ASSERT_FALSE(failed);

  // The list, wrapped for HTTP by the operator's tool, served by the testbed.
  test::TempDir dir;
  fs::create_directories(dir / "www");
  {
    // The plain list stays outside www; only the wrapped list1.txt lands in the directory the
    // testbed serves.
    std::ofstream list(dir / "list.txt", std::ios::binary);
    list << "2,-1=" << utf8_to_gbk("电信一区|龙城") << "|-|127.0.0.1|7000|1\r\n";
  }
  const std::string wrap = "'" + test::built_program("quorvix-tool").string() + "' list wrap '" +
                           (dir / "list.txt").string() + "' '" + (dir / "www" / "list1.txt").string() + "'";
  ASSERT_EQ(std::system(wrap.c_str()), 0);
  testbed::Testbed bed;
  testbed::add_builtin_services(bed);
  ASSERT_EQ(bed.start(json{{"web", {{"root", (dir / "www").string()}}}}, dir.path(), dir.path()), "");
  const std::string list_url =
      "http://127.0.0.1:" + std::to_string(bed.ports()["web"]["http"].get<int>()) + "/list1.txt";
  // The port in list_url is known only after bed.start, so these rows cannot be inserted earlier.
  // The single game row is what the log's "1 games" counts.
  db.sql(
      "insert into config (uid, gg) values (1001, 'notice');\n"
      "insert into gamelist (id, uid, gamename, serverlist, orderby, m2) values (1, 1001, '热血传奇', '" +
          list_url + "', 10, 0);",
      db_name, &failed);
  ASSERT_FALSE(failed);

  const fs::path log = dir / "quorvix.log";
  LauncherInstall install("QuorvixLog", json{{"db_host", "127.0.0.1"},
                                             {"db_port", db.port()},
                                             {"db_user", db_user},
                                             {"db_password", db_password},
                                             {"db_name", db_name},
                                             {"rpc_secret", rpc_secret},
                                             {"log_file", log.string()}});
  ASSERT_TRUE(install.personalised());
  auto launcher = install.start(x.display());
  AutomationClient client;
  ASSERT_TRUE(client.connect(install.socket(), 30s)) << slurp(install.log());
  // A missing control gives an empty string, so polling simply continues while the window is not
  // ready.
  const auto game_name = [&] {
    const json m = client.request({{"op", "model"}, {"window", std::string(ui::kMainWindow)}});
    const json* c = find_control(m, "_游戏名称");
    return c ? c->value("text", "") : std::string();
  };
  EXPECT_TRUE(eventually([&] { return game_name() == "热血传奇"; }, 30s)) << slurp(install.log());
  EXPECT_TRUE(eventually([&] { return slurp(log).find(": list received") != std::string::npos; }, 30s)) << slurp(log);

  // Read once, after the wait for the list message: an earlier copy could lack that line and would
  // leave later output out of the secret search.
  const std::string text = slurp(log);
  EXPECT_NE(text.find(" start: log opened"), std::string::npos);
  EXPECT_NE(text.find(" catalogue: database mode, 1 games"), std::string::npos) << text;
  EXPECT_NE(text.find(" list: http " + list_url + ": list received"), std::string::npos) << text;
  for (const std::string& secret : {db_user, db_password, db_name, rpc_secret})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log:\n" << text;
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving permissions: 0600 is read and write
  // for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace quorvix::e2e
