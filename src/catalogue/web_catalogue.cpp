/*
 * Turns the web service's GBK answers into reply structs and repeats the default-game request
 * until an answer looks usable. Both parsers strip the leading marks, split on their own separator
 * and return nullopt when too few fields come back. The fetcher looks for a single "|" and nothing
 * more, so a text it returns can still be refused by parse_default_game.
 */
#include "catalogue/web_catalogue.hpp"

#include <vector>

#include "base/text.hpp"

namespace quorvix {

std::string_view strip_leading_marks(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  while (!text.empty() && text.front() == '?') text.remove_prefix(1);
  return text;
}

std::optional<DefaultGameReply> parse_default_game(std::string_view text_gbk) {
  const std::vector<std::string> f = split_gbk(strip_leading_marks(text_gbk), "|");
  if (f.size() < 6) return std::nullopt;
  DefaultGameReply r;
  r.gamename = f[0];
  r.id = f[1];
  r.serverlist = f[2];
  r.gamedata = f[3];
  r.m2 = c_atoi(f[4]);
  r.updateurl = f[5];
  if (f.size() > 6) r.serverlist2 = f[6];
  return r;
}

std::optional<WebConfigReply> parse_web_config(std::string_view text_gbk) {
  const std::vector<std::string> f = split_gbk(strip_leading_marks(text_gbk), "||");
  if (f.size() < 3) return std::nullopt;
  WebConfigReply r;
  if (f[1].size() > 6) r.notice = f[1];
  // Any text other than exactly "0" turns this on, an empty one included.
  r.realname_required = f[0] != "0";
  r.realname_api_url = f[2];
  if (f.size() >= 5) {
    r.agreement_url = f[3];
    r.privacy_url = f[4];
  }
  if (f.size() >= 6) r.support_url = f[5];
  return r;
}

std::string fetch_default_game_text(std::span<const std::function<std::string()>> routes, Clock& clock,
                                    std::stop_token stop) {
  std::string text;
  for (int round = 0; round < DefaultGameFetch::kRounds; ++round) {
    for (const auto& route : routes) {
      if (stop.stop_requested()) return text;
      text = route ? route() : std::string();
      if (find_gbk(text, "|") != std::string::npos) return text;
      // The pause follows the last try too: two routes that never yield "|" cost 3 x 2 = 6 tries
      // and 6 x 500 = 3000 ms of waiting.
      if (!clock.sleep_for(DefaultGameFetch::kPauseMs, stop)) return text;
    }
  }
  return text;
}

}  // namespace quorvix
