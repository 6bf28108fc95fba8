#pragma once
// The operator web service's answers used when the remote database cannot be
// read: the default game ("/defaultGame?gid=") and the settings ("/getconfig/").
// Bodies arrive as GBK text converted from UTF-8; a byte-order mark survives the
// conversion as leading "?" characters, which are stripped before splitting.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace quorvix {

// Without a leading UTF-8 byte-order mark and without leading "?" characters.
std::string_view strip_leading_marks(std::string_view text);

// "/defaultGame": fields separated by "|"; six are needed, the seventh (backup
// source) is optional.
struct DefaultGameReply {
  std::string gamename, id, serverlist, gamedata, updateurl, serverlist2;
  int32_t m2 = 0;
};
std::optional<DefaultGameReply> parse_default_game(std::string_view text_gbk);

// "/getconfig/": fields separated by "||"; three are needed. Later fields are
// taken only when the reply has them all (agreement and privacy need five,
// support six); a notice of six bytes or fewer is not shown.
struct WebConfigReply {
  bool realname_required = false;
  std::optional<std::string> notice;
  std::string realname_api_url;
  std::optional<std::string> agreement_url, privacy_url, support_url;
};
std::optional<WebConfigReply> parse_web_config(std::string_view text_gbk);

// Asks for the default game: up to kRounds rounds, each trying the given
// routes in order, stopping at the first text that holds "|"; after every
// try that did not, it waits kPauseMs on the clock. Returns that text, or the
// last one tried. Ends early (with what it has) when `stop` is requested.
struct DefaultGameFetch {
  static constexpr int kRounds = 3;
  static constexpr int64_t kPauseMs = 500;
};
std::string fetch_default_game_text(std::span<const std::function<std::string()>> routes, Clock& clock,
                                    std::stop_token stop);

}  // namespace quorvix
