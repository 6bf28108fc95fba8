#include "catalogue_cmd.hpp"

#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "catalogue/catalogue_settings.hpp"
#include "catalogue/pages.hpp"
#include "catalogue/remote_catalogue.hpp"
#include "catalogue_check.hpp"

namespace {

using nlohmann::json;
using quorvix::GameEntry;

constexpr const char* kUsage =
    "usage: quorvix-tool catalogue render --games GAMES.json --out PAGE.html\n"
    "                                     (--all | --ids LIST [--highlight TERM] | --search TERM)\n"
    "       quorvix-tool catalogue read [--uid U]\n"
    "       quorvix-tool catalogue check [--uid U] [--games GAMES.json]\n"
    "render: GAMES.json is an array of objects with the fifteen game fields as\n"
    "  strings (id, gamename, showname, introduce, opentime, webhome, serverlist,\n"
    "  gamedata, icon, orderby, bgimage, m2, updateurl, serverlist2, isshow).\n"
    "  --all      the games page\n"
    "  --ids      the page of the games with these comma-separated ids; --highlight\n"
    "             marks the search-box text in it\n"
    "  --search   the search page for a term typed into the search box; an empty\n"
    "             term or the hint text writes nothing\n"
    "  Arguments and JSON are UTF-8; the page is written as GBK.\n"
    "read: reads the remote database named by the settings and prints\n"
    "  {\"config\":{...},\"games\":[...]} as UTF-8 JSON; --uid limits it to one\n"
    "  operator's rows (otherwise the first settings row and every game).\n"
    "check: reads the games as `read` does (or from GAMES.json) and prints one line\n"
    "  per problem, \"id ID: will not work: REASON\" or \"id ID: works oddly: REASON\":\n"
    "  game folder names the launcher refuses, names longer than the game-name\n"
    "  label shows, m2 outside 0-3, list sources that are neither http(s) nor tcp:,\n"
    "  a missing gamedata. Exits 1 when any game will not work, 0 otherwise.\n";

// The connection the launcher would use. Kept in one place: the settings are
// about to be split into per-subsystem sections.
quorvix::RemoteConnection connection_from_settings(const quorvix::CatalogueSettings& settings) {
  quorvix::RemoteConnection c;
  c.host = settings.db_host();
  c.user = settings.db_user();
  c.password = settings.db_password();
  c.database = settings.db_name();
  c.port = static_cast<unsigned>(settings.db_port);
  return c;
}

// `no_gbk`, when given, gets per game the fields whose text has no GBK form
// (they are read with the lenient conversion all the same).
std::optional<std::vector<GameEntry>> read_games_json(const std::string& file,
                                                      std::vector<std::vector<std::string>>* no_gbk = nullptr) {
  auto bytes = quorvix::read_file(file);
  if (!bytes) {
    std::cerr << "quorvix-tool: cannot read " << file << "\n";
    return std::nullopt;
  }
  json doc = json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    std::cerr << "quorvix-tool: " << file << " is not a JSON array of games\n";
    return std::nullopt;
  }
  std::vector<GameEntry> games;
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& item = doc[i];
    if (!item.is_object()) {
      std::cerr << "quorvix-tool: " << file << ": game " << i << " is not an object\n";
      return std::nullopt;
    }
    GameEntry& e = games.emplace_back();
    if (no_gbk) no_gbk->emplace_back();
    for (const auto& f : quorvix::kGameEntryFields) {
      auto it = item.find(std::string(f.name));
      if (it == item.end()) continue;
      if (!it->is_string()) {
        std::cerr << "quorvix-tool: " << file << ": game " << i << ": \"" << f.name << "\" is not a string\n";
        return std::nullopt;
      }
      const std::string& text = it->get_ref<const std::string&>();
      if (no_gbk && !quorvix::try_utf8_to_gbk(text)) no_gbk->back().emplace_back(f.name);
      e.*f.member = quorvix::utf8_to_gbk(text);
    }
  }
  return games;
}

// The database could not be read: why, on stderr; the command's exit code.
int report_read_failure(const quorvix::RemoteFailure& error) {
  std::cerr << "quorvix-tool: " << quorvix::remote_error_text(error.kind);
  if (!error.detail.empty()) std::cerr << ": " << error.detail;
  std::cerr << "\n";
  return 1;
}

int render(int argc, char** argv, const quorvix::CatalogueSettings& settings) {
  std::string games_file, out_file, ids, highlight, term;
  bool all = false, have_ids = false, have_highlight = false, search = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--games")
      ok = value(games_file);
    else if (a == "--out")
      ok = value(out_file);
    else if (a == "--all")
      all = true;
    else if (a == "--ids")
      ok = have_ids = value(ids);
    else if (a == "--highlight")
      ok = have_highlight = value(highlight);
    else if (a == "--search")
      ok = search = value(term);
    else
      ok = false;
    if (!ok) {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (games_file.empty() || out_file.empty() || (all + have_ids + search) != 1 || (have_highlight && !have_ids)) {
    std::cerr << kUsage;
    return 2;
  }
  auto games = read_games_json(games_file);
  if (!games) return 1;
  quorvix::PageOptions options;
  options.stats_script_url = settings.stats_script_url;
  std::string page;
  if (all) {
    page = quorvix::render_games_page(*games, options);
  } else if (have_ids) {
    page = quorvix::render_id_page(*games, quorvix::utf8_to_gbk(ids), quorvix::utf8_to_gbk(highlight), options);
  } else {
    auto found = quorvix::render_search_page(*games, quorvix::utf8_to_gbk(term), options);
    if (!found) return 0;  // nothing typed: the launcher shows nothing new either
    page = std::move(*found);
  }
  if (!quorvix::write_file_atomic(out_file, page)) {
    std::cerr << "quorvix-tool: cannot write " << out_file << "\n";
    return 1;
  }
  return 0;
}

int read(int argc, char** argv, const quorvix::CatalogueSettings& settings) {
  quorvix::RemoteReadRequest request;
  request.every_operator = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--uid") == 0 && i + 1 < argc) {
      request.uid = argv[++i];
      request.every_operator = false;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  auto read = quorvix::read_remote_catalogue(connection_from_settings(settings), request);
  if (!read) return report_read_failure(read.error());
  if (read->config_failed || read->games_failed) {
    std::cerr << "quorvix-tool: a query failed: " << read->detail << "\n";
    return 1;
  }
  json config = json::object();
  for (const auto& f : quorvix::kRemoteConfigFields)
    config[std::string(f.name)] = quorvix::gbk_to_utf8(read->config.*f.member);
  json games = json::array();
  for (const GameEntry& e : read->games) {
    json item = json::object();
    for (const auto& f : quorvix::kGameEntryFields) item[std::string(f.name)] = quorvix::gbk_to_utf8(e.*f.member);
    games.push_back(std::move(item));
  }
  json out = {{"config", read->config_found ? config : json::object()}, {"games", games}};
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  return 0;
}

int check(int argc, char** argv, const quorvix::CatalogueSettings& settings) {
  quorvix::RemoteReadRequest request;
  request.every_operator = true;
  std::string games_file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--uid") == 0 && i + 1 < argc) {
      request.uid = argv[++i];
      request.every_operator = false;
    } else if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc) {
      games_file = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  std::vector<GameEntry> games;
  std::vector<std::vector<std::string>> no_gbk;
  if (!games_file.empty()) {
    auto read = read_games_json(games_file, &no_gbk);
    if (!read) return 1;
    games = std::move(*read);
  } else {
    auto read = quorvix::read_remote_catalogue(connection_from_settings(settings), request);
    if (!read) return report_read_failure(read.error());
    if (read->games_failed) {
      std::cerr << "quorvix-tool: a query failed: " << read->detail << "\n";
      return 1;
    }
    games = std::move(read->games);
  }
  const auto findings = quorvix::tool::check_catalogue_rows(games, no_gbk);
  size_t broken = 0;
  for (const auto& f : findings) {
    std::cout << "id " << quorvix::gbk_to_utf8(f.id) << ": " << (f.breaks ? "will not work: " : "works oddly: ")
              << f.reason << "\n";
    broken += f.breaks;
  }
  std::cout << games.size() << (games.size() == 1 ? " game" : " games") << " checked, " << findings.size()
            << (findings.size() == 1 ? " problem" : " problems") << "\n";
  return broken > 0 ? 1 : 0;
}

}  // namespace

int run_catalogue_command(int argc, char** argv, const quorvix::CatalogueSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return render(argc - 1, argv + 1, settings);
  if (argc >= 2 && std::strcmp(argv[1], "read") == 0) return read(argc - 1, argv + 1, settings);
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return check(argc - 1, argv + 1, settings);
  std::cerr << kUsage;
  return 2;
}
