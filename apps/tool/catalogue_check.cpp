#include "catalogue_check.hpp"

#include <optional>
#include <string_view>

#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "serverlist/list_transport.hpp"
#include "ui/form.hpp"
#include "ui/label_text.hpp"

namespace quorvix::tool {
namespace {

constexpr int kHighestMode = 3;  // modes 0-3 launch; any other value does nothing

// A decimal whole number, optionally signed, and nothing else.
bool is_plain_integer(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_http_address(std::string_view text) {
  const std::string lower = ascii_lower(text.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Why a list source cannot give a list; nullopt when it can be fetched.
std::optional<std::string> list_source_problem(std::string_view source) {
  if (is_http_address(source)) return std::nullopt;
  if (is_tcp_source(source)) {
    const TcpSource tcp = parse_tcp_source(source);
    if (tcp.host.empty() || tcp.port < 1 || tcp.port > 65535)
      return "is a tcp: source without a host or a port from 1 to 65535 (written tcp:HOST:PORT=PATH)";
    return std::nullopt;
  }
  return "is neither an http:// or https:// address nor a tcp: source";
}

// Characters of a GBK text, a pair counted once.
size_t gbk_characters(std::string_view gbk) {
  size_t count = 0;
  for (size_t i = 0; i < gbk.size(); ++count)
    i += is_gbk_lead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
  return count;
}

// The game-name label of the main window, and how much of a name it can show.
size_t label_bound_characters(std::string_view gbk_name, size_t* shown) {
  const ui::FormDef* main = ui::find_form(ui::kMainWindow);
  const ui::ControlDef* label = main ? main->find(ui::main_controls::kGameName) : nullptr;
  if (!label) return 0;
  const ui::Rect r = label->rect;
  // One line of the label's own height: the area the front end draws it in.
  const std::string_view kept = ui::label_visible_text(gbk_name, r.w, r.h, r.h);
  *shown = gbk_characters(kept);
  return gbk_characters(gbk_name);
}

std::string in_quotes(std::string_view gbk) {
  return "\"" + gbk_to_utf8(gbk) + "\"";
}

}  // namespace

std::vector<CatalogueFinding> check_catalogue_rows(const std::vector<GameEntry>& games,
                                                   const std::vector<std::vector<std::string>>& no_gbk_fields) {
  std::vector<CatalogueFinding> out;
  for (size_t row = 0; row < games.size(); ++row) {
    const GameEntry& g = games[row];
    auto add = [&](bool breaks, std::string reason) { out.push_back({g.id, breaks, std::move(reason)}); };
    bool name_without_gbk = false;
    if (row < no_gbk_fields.size())
      for (const std::string& field : no_gbk_fields[row]) {
        name_without_gbk |= field == "gamename";
        add(field == "gamename" || field == "serverlist" || field == "serverlist2" || field == "gamedata",
            field + " has a character without a GBK form (the launcher reads every text as GBK)" +
                (field == "gamename" ? ": it is refused as a game folder name" : ""));
      }

    if (c_atoi(g.id) < 1)
      add(true, "id " + in_quotes(g.id) + " is not a whole number above 0: a launch ends with 0001");

    if (const auto problem = name_without_gbk ? std::nullopt : folder_name_problem(g.gamename))
      add(true, "gamename " + in_quotes(g.gamename) + " is refused as a game folder name: it " +
                    std::string(describe(*problem)));
    size_t shown = 0;
    if (const size_t length = label_bound_characters(g.gamename, &shown); shown < length)
      add(false, "gamename is " + std::to_string(length) + " characters long; the game-name label shows at most " +
                     std::to_string(shown));

    const int mode = c_atoi(g.m2);
    if (!is_plain_integer(g.m2))
      add(false,
          "m2 " + in_quotes(g.m2) + " is not a whole number: the launcher reads it as mode " + std::to_string(mode));
    const bool launches = mode >= 0 && mode <= kHighestMode;
    if (!launches)
      add(true, "m2 " + std::to_string(mode) + " is out of range 0-" + std::to_string(kHighestMode) +
                    ": starting the game does nothing");

    // Modes below 3 need a server list; either source may give it.
    const bool needs_list = launches && mode < 3;
    const auto primary = g.serverlist.empty() ? std::nullopt : list_source_problem(g.serverlist);
    const auto backup = g.serverlist2.empty() ? std::nullopt : list_source_problem(g.serverlist2);
    const bool primary_ok = !g.serverlist.empty() && !primary;
    const bool backup_ok = !g.serverlist2.empty() && !backup;
    const bool no_list = needs_list && !primary_ok && !backup_ok;
    if (primary) add(no_list, "serverlist " + in_quotes(g.serverlist) + " " + *primary);
    if (backup) add(no_list, "serverlist2 " + in_quotes(g.serverlist2) + " " + *backup);
    if (needs_list && g.serverlist.empty() && g.serverlist2.empty())
      add(true, "serverlist and serverlist2 are both empty: a mode-" + std::to_string(mode) +
                    " game shows no servers and cannot start");

    // Every launching mode fetches the game client from gamedata (mode 0 also
    // reads its built-in patch data from what it fetched there).
    if (launches && g.gamedata.empty())
      add(true, "gamedata is empty: a mode-" + std::to_string(mode) + " game has no game client to download");
  }
  return out;
}

}  // namespace quorvix::tool
