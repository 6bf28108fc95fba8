/*
 * Serves a game catalogue over HTTP from a JSON scenario and can load the same data into a MySQL
 * database. start() turns the scenario's rows into two lists in the same order, UTF-8 for the
 * database and the plain-text replies, GBK for the rendered pages. It then fills the database if
 * one is named, and only after that registers the route and starts the server. handle() picks the
 * reply by path. Since start() appends to the lists, an object is meant to be started once.
 */
#include "catalogue_service.hpp"

#include <httplib.h>
#include <mysql.h>

#include <algorithm>

#include "base/gbk.hpp"
#include "base/text.hpp"
#include "catalogue/game_entry.hpp"
#include "catalogue/list_images.hpp"
#include "catalogue/pages.hpp"
#include "catalogue_schema.inc"
#include "fronted_server.hpp"

namespace quorvix::testbed {
namespace {

// Each name is both a key of the scenario's config object and a column of the config table. The
// names go into the SQL unquoted, so they must stay plain identifiers.
constexpr const char* kConfigColumns[] = {"gg", "smrzapiurl", "yhxy", "yszc", "smrz", "kfurl", "smdq"};

// Lets a scenario write a value as a string or as a number: "5" and 5 both give 5. A missing key
// gives an empty text.
std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return {};
  const nlohmann::json& v = object[key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Creates the tables in the database the scenario names and replaces the
// operator's rows. Returns an error text, "" on success.
std::string fill_database(const nlohmann::json& db, const std::string& uid, const nlohmann::json& config,
                          const std::vector<GameEntry>& games_utf8) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return "out of memory";
  // Closes the connection on every return below, errors included.
  std::unique_ptr<MYSQL, void (*)(MYSQL*)> guard(m, mysql_close);
  const unsigned timeout = 10;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  const std::string host = db.value("host", "127.0.0.1"), user = db.value("user", "root"),
                    password = db.value("password", ""), socket = db.value("socket", ""),
                    name = db.value("name", "quorvix_catalog");
  // No database is selected here, because it may not exist until the statements below create it.
  // CLIENT_MULTI_STATEMENTS allows a text such as the schema to hold several statements in one
  // query.
  if (!mysql_real_connect(m, host.c_str(), user.c_str(), password.c_str(), nullptr, db.value("port", 3306),
                          socket.empty() ? nullptr : socket.c_str(), CLIENT_MULTI_STATEMENTS))
    return std::string("cannot connect to the database: ") + mysql_error(m);
  // Has to come before quote is used: mysql_real_escape_string escapes by the connection's
  // character set.
  mysql_set_character_set(m, "utf8mb4");
  auto run = [&](const std::string& sql) -> std::string {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return std::string(mysql_error(m)) + " in: " + sql;
    // Every result must be fetched and freed before the next query, or MySQL refuses it as out of
    // sync.
    do {
      if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
    } while (mysql_next_result(m) == 0);
    return {};
  };
  auto quote = [&](const std::string& v) {
    // Room for the worst case, each byte escaped plus the closing zero. For a'b that is 7 bytes,
    // of which the 4 of a\'b are kept.
    std::string out(v.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(m, out.data(), v.data(), v.size()));
    return "'" + out + "'";
  };
  // The name is placed between backticks without escaping, so it is limited to letters, digits and
  // underscores before any statement is sent.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "bad database name";
  // The uid goes into the statements as a bare number, without quote.
  if (!is_plain_decimal(uid)) return "the uid must be a plain decimal number";
  // The order counts: the database must exist before it is used, and the tables before rows are
  // deleted. Rows of other uids stay.
  for (const std::string& sql :
       {"create database if not exists `" + name + "`", "use `" + name + "`", std::string(kCatalogueSchema),
        "delete from config where uid=" + uid, "delete from gamelist where uid=" + uid})
    if (auto e = run(sql); !e.empty()) return e;
  std::string cols = "uid", values = uid;
  for (const char* c : kConfigColumns) {
    cols += std::string(",") + c;
    values += "," + quote(text_of(config, c));
  }
  if (auto e = run("insert into config (" + cols + ") values (" + values + ")"); !e.empty()) return e;
  for (const GameEntry& g : games_utf8) {
    std::string gc = "uid", gv = uid;
    for (const auto& f : kGameEntryFields) {
      const std::string& v = g.*f.member;
      // Numeric columns take their number; an empty one its default.
      if (v.empty() && f.name != "gamename") continue;
      gc += "," + std::string(f.name);
      gv += "," + quote(v);
    }
    if (auto e = run("insert into gamelist (" + gc + ") values (" + gv + ")"); !e.empty()) return e;
  }
  return {};
}

class CatalogueWebService final : public Service {
 public:
  // The route's handler holds `this`, so the server is stopped before the members it reads are
  // destroyed.
  ~CatalogueWebService() override { stop(); }

  std::string start(const nlohmann::json& config, const ServiceContext& context) override {
    if (!config.is_object()) return "the catalogue part must be an object";
    uid_ = text_of(config, "uid");
    config_ = config.value("config", nlohmann::json::object());
    for (const auto& row : config.value("games", nlohmann::json::array())) {
      GameEntry utf8, gbk;
      for (const auto& f : kGameEntryFields) {
        utf8.*f.member = text_of(row, std::string(f.name).c_str());
        gbk.*f.member = utf8_to_gbk(utf8.*f.member);
      }
      games_utf8_.push_back(utf8);
      games_.push_back(gbk);
    }
    // Pages list the games as the database reads them: highest orderby first.
    auto by_order = [](const GameEntry& a, const GameEntry& b) { return c_atoi(a.orderby) > c_atoi(b.orderby); };
    // Compared as numbers, so 10 comes before 9. Rows with equal orderby keep the scenario's
    // order, which also keeps both lists in step.
    std::stable_sort(games_.begin(), games_.end(), by_order);
    std::stable_sort(games_utf8_.begin(), games_utf8_.end(), by_order);
    // Done before the server starts, so a failure is returned without a port being opened, and a
    // client that gets an answer finds the database filled.
    if (config.contains("database"))
      if (auto e = fill_database(config["database"], uid_, config_, games_utf8_); !e.empty()) return e;

    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    return server_.start(config, context, "catalogue", false);
  }

  void stop() override { server_.stop(); }

  nlohmann::json ports() const override { return server_.ports(); }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.get_param_value("id");
    if (req.path == "/defaultGame") {
      const int wanted = c_atoi(req.get_param_value("gid"));
      // The first game whose id has the same number wins.
      for (const GameEntry& g : games_utf8_)
        if (c_atoi(g.id) == wanted) {
          // The fields are known by position alone, so an empty one still keeps its bar.
          res.set_content(g.gamename + "|" + g.id + "|" + g.serverlist + "|" + g.gamedata + "|" + g.m2 + "|" +
                              g.updateurl + "|" + g.serverlist2,
                          "text/plain; charset=utf-8");
          return;
        }
      // An unknown gid gets an empty body with a success status, not a 404.
      res.set_content("", "text/plain; charset=utf-8");
      return;
    }
    if (req.path == "/getconfig/" + uid_) {
      // smrz leads and the other values follow in this fixed order, each after "||". smdq is
      // stored in the database but is not part of this reply.
      std::string body = text_of(config_, "smrz");
      for (const char* k : {"gg", "smrzapiurl", "yhxy", "yszc", "kfurl"}) body += "||" + text_of(config_, k);
      res.set_content(body, "text/plain; charset=utf-8");
      return;
    }
    // A request with another id falls through to the images and ends as a 404.
    if ((req.path == "/gamelist" || req.path == "/idtogame") && id == uid_) {
      std::string page;
      if (req.path == "/idtogame") {
        // Search values are converted to GBK because the games they are compared with are held in
        // GBK.
        page = render_id_page(games_, utf8_to_gbk(req.get_param_value("ids")), {}, {});
      } else if (req.has_param("names")) {
        page = render_search_page(games_, utf8_to_gbk(req.get_param_value("names")), {}).value_or(std::string());
      } else {
        page = render_games_page(games_, {});
      }
      // The charset must name the encoding of games_, or the browser would show the names garbled.
      res.set_content(page, "text/html; charset=gbk");
      return;
    }
    for (const ListImage& image : list_images())
      if (req.path == "/" + std::string(image.name)) {
        res.set_content(std::string(image.bytes), image.name.ends_with(".gif") ? "image/gif" : "image/png");
        return;
      }
    res.status = 404;
    res.set_content("not found", "text/plain");
  }

  std::string uid_;
  nlohmann::json config_;
  // Filled in start() before the server runs and only read afterwards, so handlers on several
  // threads need no lock.
  std::vector<GameEntry> games_, games_utf8_;
  FrontedServer server_;
};

}  // namespace

std::unique_ptr<Service> make_catalogue_service() {
  return std::make_unique<CatalogueWebService>();
}

}  // namespace quorvix::testbed
