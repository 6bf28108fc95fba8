#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "catalogue/pages.hpp"
#include "ui/texts.hpp"
#include "ui/webcmd.hpp"

namespace quorvix {
namespace {

std::string g(const char* utf8) {
  return utf8_to_gbk(utf8);
}

// Derives the fields from the id so that a value landing in the wrong place is visible. They read
// e.id because the parameter id has already been moved from.
GameEntry game(std::string id, std::string name, std::string isshow = "0") {
  GameEntry e;
  e.id = std::move(id);
  e.gamename = std::move(name);
  e.introduce = "intro " + e.id;
  e.opentime = "open " + e.id;
  e.serverlist = "http://list/" + e.id;
  e.serverlist2 = "http://list2/" + e.id;
  e.gamedata = "http://data/" + e.id;
  e.m2 = "0";
  e.webhome = "http://home/" + e.id;
  e.isshow = std::move(isshow);
  return e;
}

// Searches bytes and moves on by one, so overlapping hits count. The needles used here begin with
// an angle bracket or a double quote, neither of which can be the second byte of a GBK character.
size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The rows of a page: the text of each row's visible name span, in page order.
std::vector<std::string> row_names(const std::string& page) {
  std::vector<std::string> names;
  const std::string open = "<div class=\"version_content\"><object><span>";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    // A highlighted name contains closing span tags of its own, so the end of the name is the
    // closing span that is directly followed by a link.
    const size_t start = at + open.size();
    names.push_back(page.substr(start, page.find("</span><a href=\"", start) - start));
  }
  return names;
}

// ---- What a browser does to the row's link before the script runs ----------

std::string html_unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // With the ampersand at 0 and the semicolon at 4, substr(1, 3) gives "amp".
    const size_t end = s.find(';', i);
    const std::string entity = s.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity[0] == '#')
      out += static_cast<char>(std::stoi(entity.substr(1)));
    else
      ADD_FAILURE() << "unknown entity " << entity;
    // Continues after the semicolon, so decoded output is not scanned again and an escaped
    // ampersand followed by "lt;" stays text.
    i = end;
  }
  return out;
}

std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two hex digits after the sign: in "%41" at i = 0 the last index, 2, is below the size
    // 3, and the result is "A". A percent sign without them is kept as it is.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(s[i + 1]) && isxdigit(s[i + 2])) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Arguments of "WebCmd('a','b',...)" as a JavaScript engine reads them (GBK
// double-byte characters are one character each, as after decoding the page).
std::vector<std::string> webcmd_args(const std::string& script) {
  std::vector<std::string> args;
  const std::string head = "javascript:WebCmd(";
  // rfind with position 0 can match only at the very start, so this is a prefix check.
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  size_t i = head.size();
  while (i < script.size() && script[i] == '\'') {
    std::string arg;
    ++i;
    while (i < script.size() && script[i] != '\'') {
      const auto c = static_cast<unsigned char>(script[i]);
      // Must come before the backslash test. In the character 81 5C the second byte equals a
      // backslash and would otherwise be taken for the start of an escape.
      if (is_gbk_lead(c)) {
        arg += script.substr(i, 2);
        i += 2;
      } else if (c == '\\') {
        const char e = script[i + 1];
        if (e == 'x') {
          // For \x27 the digits are at i + 2, giving 39, the single quote; the escape is four
          // characters long.
          arg += static_cast<char>(std::stoi(script.substr(i + 2, 2), nullptr, 16));
          i += 4;
        } else {
          // Other escaped characters stand for themselves, so a line break written as \n would
          // come out as the letter n and fail the comparison.
          arg += e;
          i += 2;
        }
      } else {
        arg += script[i++];
      }
    }
    args.push_back(arg);
    ++i;  // closing quote
    if (i < script.size() && script[i] == ',') ++i;
  }
  // A value that ended its string too early would leave more than the closing bracket here.
  EXPECT_EQ(script.substr(i), ")") << script;
  return args;
}

std::vector<std::string> first_row_webcmd(const std::string& page) {
  const std::string open = "<a href=\"javascript:";
  const size_t at = page.find(open);
  if (at == std::string::npos) return {};
  // Skips the nine characters up to and including the opening quote, which keeps the "javascript:"
  // prefix that webcmd_args expects.
  const size_t start = at + 9;
  const std::string attr = page.substr(start, page.find('"', start) - start);
  // The layers come off in the browser's order: HTML attribute, then percent encoding, then the
  // script string. The page has to apply its escapes in the reverse order.
  return webcmd_args(percent_decode(html_unescape(attr)));
}

TEST(CataloguePages, GamesPageShowsVisibleGamesInListOrder) {
  // Games with isshow "0", "" or "x" are shown and those with "1" or "2" are not, as if the text
  // were read as a number and only zero were visible.
  const std::vector<GameEntry> games = {game("3", "c"), game("1", "hidden", "1"), game("2", "b", ""),
                                        game("4", "d", "x"), game("5", "e", "2")};
  const std::string page = render_games_page(games, {});
  EXPECT_EQ(row_names(page), (std::vector<std::string>{"c", "b", "d"}));
  EXPECT_NE(page.find(g("charset=gb2312")), std::string::npos);
  EXPECT_NE(page.find("<div class=\"list_content\">"), std::string::npos);
  // This word is part of the template's placeholders, so finding it means one was left over.
  EXPECT_EQ(page.find(g("替换")), std::string::npos) << "every placeholder is filled";
  EXPECT_EQ(row_names(render_games_page({}, {})), std::vector<std::string>{});
}

TEST(CataloguePages, RowPutsEveryValueInItsPlace) {
  GameEntry e = game("7", g("传奇"));
  // Icon 2 becomes hot.gif, bgimage 1 adds the list_row_create_new class, and m2 is the fifth
  // WebCmd argument, ahead of serverlist2.
  e.icon = "2";
  e.bgimage = "1";
  e.m2 = "2";
  const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
  const std::string expected =
      "<div id=\"list_container\"><div class=\"new_list_row\" onclick=\"showDetail(this)\">"
      "<a href=\"javascript:WebCmd('" +
      g("传奇") +
      "','7','http://list/7','http://data/7','2','http://list2/7')\">"
      "<div key=\"848\" class=\"list_row list_row_create_new\"><div class=\"hot\" style=\"display: inline-block\">"
      "<img src=\"hot.gif\" style=\"position: relative; left: 5px; top: 1px\"></div>"
      "<div class=\"version_content\"><object><span>" +
      g("传奇") +
      "</span><a href=\"http://home/7\"><img class=\"has_detail\" src=\"guanwang.png\"></a></object></div>"
      "<div class=\"desc_content\"><span style=\"display: inline-block;overflow: hidden;max-width: 360px;"
      "text-overflow: ellipsis;white-space: nowrap;\">intro 7</span></div>"
      "<div class=\"time_content\"><span>open 7</span></div>"
      "<div class=\"enter_content\"><div class=\"btn btn_select\"><object><a "
      "class=\"choose_a\"></a></object></div></div>"
      "<img class=\"mask\" src=\"ItemSelectBG.png\"></div></a></div></div>";
  EXPECT_NE(page.find(expected), std::string::npos) << gbk_to_utf8(page);
}

TEST(CataloguePages, BadgeAndHighlightedBackgroundFollowTheirNumbers) {
  struct Case {
    const char* icon;
    const char* badge;  // picture in the row, "" for none
  } cases[] = {{"0", ""}, {"1", "New.gif"}, {"2", "hot.gif"}, {"3", "jp.png"}, {"5", ""}, {"", ""}, {"x", ""}};
  for (const Case& c : cases) {
    GameEntry e = game("1", "n");
    e.icon = c.icon;
    const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
    // Cuts out the badge box alone, because the row holds other pictures that would hide a missing
    // or unwanted badge.
    const size_t at = page.find("<div class=\"hot\" style=\"display: inline-block\">");
    const std::string hot = page.substr(at, page.find("</div>", at) - at);
    if (*c.badge)
      EXPECT_NE(hot.find(std::string("src=\"") + c.badge + "\""), std::string::npos) << c.icon;
    else
      EXPECT_EQ(hot.find("<img"), std::string::npos) << c.icon;
  }
  // "12" highlights just as "1" does, while an empty or non-numeric value behaves like "0".
  for (auto [bg, highlighted] : {std::pair{"0", false}, {"", false}, {"1", true}, {"12", true}, {"abc", false}}) {
    GameEntry e = game("1", "n");
    e.bgimage = bg;
    const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
    EXPECT_EQ(page.find("list_row list_row_create_new") != std::string::npos, highlighted) << bg;
  }
}

TEST(CataloguePages, AwkwardValuesShowAsThemselvesAndSelectThemselves) {
  const std::string tricky[] = {
      "it's",
      "say \"hi\"",
      "a<b>c</span><script>x()</script>",
      "back\\slash",
      "100%27 and %3C",
      g("传奇'); alert(1); ('"),
      "\x81\x5C\xD5\x5C",  // double-byte characters whose second byte is '\'
      "line\r\nbreak\ttab",
      "{ID替换}{名称替换1}",
      "&amp; &lt;",
  };
  const GameEntry plain = game("1", "plain");
  const std::string plain_row = render_games_page(std::vector<GameEntry>{plain}, {});
  for (const std::string& value : tricky) {
    // A value that is no plain folder name stands in every place but the name.
    const std::string name = is_plain_folder_name(value) ? value : "plain";
    GameEntry e = game("1", name);
    e.serverlist = value;
    e.serverlist2 = value + "2";
    e.gamedata = value;
    e.introduce = value;
    const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
    const std::string label = gbk_to_utf8(value);
    // Structure: the same number of tags and attribute quotes as a plain row.
    EXPECT_EQ(count(page, "<"), count(plain_row, "<")) << label;
    EXPECT_EQ(count(page, "\""), count(plain_row, "\"")) << label;
    // Selects itself: the arguments the script receives are the values.
    EXPECT_EQ(first_row_webcmd(page), (std::vector<std::string>{name, "1", value, value, "0", value + "2"})) << label;
    // Shows itself.
    const auto names = row_names(page);
    ASSERT_EQ(names.size(), 1u) << label;
    std::string shown = html_unescape(names[0]);
    EXPECT_EQ(shown, name) << label;
  }
}

TEST(CataloguePages, HomeAddressIsAnAttributeAndNeverAScript) {
  struct Case {
    const char* webhome;
    const char* href;
  } cases[] = {
      {"http://x/?a=1&b=\"2\"", "http://x/?a=1&amp;b=&quot;2&quot;"},
      {"javascript:alert(1)", "about:blank"},
      {" JavaScript:alert(1)", "about:blank"},
      {"java\tscript:alert(1)", "about:blank"},
      {"data:text/html,x", "about:blank"},
      {"Quorvix-Cmd:a%1F1", "about:blank"},  // a WebCmd call
      {"https://x/javascript:1", "https://x/javascript:1"},
      {"java script", "java script"},  // no scheme at all: a relative address
  };
  for (const Case& c : cases) {
    GameEntry e = game("1", "n");
    e.webhome = c.webhome;
    const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
    EXPECT_NE(page.find(std::string("</span><a href=\"") + c.href + "\"><img"), std::string::npos) << c.webhome;
  }
}

TEST(CataloguePages, BrokenGbkCannotSwallowMarkup) {
  GameEntry e = game("1", "abc");
  e.serverlist = "abc\x81";  // a lead byte with nothing after it
  e.introduce = "\xFF\x80x";
  const std::string page = render_games_page(std::vector<GameEntry>{e}, {});
  EXPECT_NE(page.find(">??x</span>"), std::string::npos);
  EXPECT_EQ(first_row_webcmd(page)[2], "abc?");
}

TEST(CataloguePages, AGameWhoseNameIsNoPlainFolderNameHasNoRow) {
  // Every page leaves it out; the games around it keep their rows.
  using namespace std::string_literals;
  for (const std::string& name : {"abc\x81"s, "nul\0byte"s, "..."s, "a?b"s, "nul"s, "a/b"s}) {
    const std::vector<GameEntry> games = {game("1", "before"), game("2", name), game("3", "after")};
    const std::vector<std::string> want = {"before", "after"};
    EXPECT_EQ(row_names(render_games_page(games, {})), want) << name;
    EXPECT_EQ(row_names(render_id_page(games, "1,2,3", "", {})), want) << name;
  }
}

TEST(CataloguePages, IdPageTakesGamesByIntegerIdInCatalogueOrder) {
  // Game 7 is hidden on the games page but is listed here, "008" equals 8 as a number, and "x"
  // converts to 0. An id named twice gives two rows.
  const std::vector<GameEntry> games = {game("12", "twelve"), game("7", "seven", "1"), game("008", "eight"),
                                        game("x", "zero")};
  struct Case {
    const char* ids;
    std::vector<std::string> names;
  } cases[] = {
      {"7,12", {"twelve", "seven"}},
      {"12,7", {"twelve", "seven"}},
      {"7,7", {"seven", "seven"}},
      {"8", {"eight"}},
      {"0", {"zero"}},  // an empty list reads "0": only a game whose id converts to 0
      {"", {}},
      {"99", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(row_names(render_id_page(games, c.ids, "", {})), c.names) << c.ids;
}

TEST(CataloguePages, HighlightMarksTheTermAsText) {
  const std::string open = "<span style=background-color:#F08080>";
  const std::string close = "</span>";
  struct Case {
    std::string text, term, html;
  } cases[] = {
      {"Alpha ALPHA", "alpha", "Alpha ALPHA"},  // marked only when the exact text is there
      {"Alpha alpha", "Alpha", open + "Alpha" + close + " " + open + "alpha" + close},
      {"a<b>c", "<b>", "a" + open + "&lt;b&gt;" + close + "c"},
      {"x.+y .+", ".+", "x" + open + ".+" + close + "y " + open + ".+" + close},  // no pattern ("*" is no name)
      {g("新传奇"), g("传奇"), g("新") + open + g("传奇") + close},
      // "啊啊" is B0A1 B0A1; "A1B0" straddles the two characters and is no hit.
      {g("啊啊"), "\xA1\xB0", g("啊啊")},
      {"a\x81\x5C"
       "b",
       "\\",
       "a\x81\x5C"
       "b"},  // '\' as a second byte is no hit
  };
  for (const Case& c : cases) {
    GameEntry e = game("1", c.text);
    e.introduce = c.text;
    e.opentime = c.text;
    const std::string page = render_id_page(std::vector<GameEntry>{e}, "1", c.term, {});
    EXPECT_EQ(row_names(page), std::vector<std::string>{c.html}) << gbk_to_utf8(c.text);
    EXPECT_EQ(count(page, open), 3 * count(c.html, open)) << "name, description and time: " << gbk_to_utf8(c.text);
  }
}

TEST(CataloguePages, SearchFindsByNameOrDescriptionAndHighlightsWhereFound) {
  std::vector<GameEntry> games = {game("1", g("热血传奇")), game("2", "Beta"), game("3", "Gamma"), game("008", "Delta"),
                                  game("8", "Other eight")};
  // Game 2 is found through its description only, so its name must appear in the results without a
  // mark.
  games[1].introduce = g("经典传奇版本");
  games[3].introduce = "unique words";
  const auto page = render_search_page(games, g("传奇"), {});
  ASSERT_TRUE(page);
  EXPECT_EQ(
      row_names(*page),
      (std::vector<std::string>{g("热血") + "<span style=background-color:#F08080>" + g("传奇") + "</span>", "Beta"}));
  EXPECT_NE(page->find(g("经典<span style=background-color:#F08080>传奇</span>版本")), std::string::npos);

  EXPECT_EQ(search_ids(games, "beta"), "") << "case-sensitive";
  EXPECT_EQ(search_ids(games, "Beta"), "2");
  // The page is built from the matched ids, so an id equal as a number comes too.
  EXPECT_EQ(row_names(*render_search_page(games, "unique", {})), (std::vector<std::string>{"Delta", "Other eight"}));
  // A search without hits still gives a page, only one with no rows; the empty term and the hint
  // text below give no page at all.
  EXPECT_EQ(row_names(*render_search_page(games, "nothing", {})), std::vector<std::string>{});

  EXPECT_FALSE(render_search_page(games, "", {}));
  EXPECT_FALSE(render_search_page(games, ui::text(ui::Text::search_hint), {}));
}

TEST(CataloguePages, APageWithoutRowsShowsItsEmptyLineAsText) {
  const std::string line = "<div class=\"empty_line\">";
  const std::vector<GameEntry> games = {game("1", "one"), game("2", "a/b")};
  PageOptions options;
  options.empty_line = g("还没有<b>收藏</b>的游戏");
  const std::string escaped = line + g("还没有&lt;b&gt;收藏&lt;/b&gt;的游戏") + "</div>";
  // No rows: no id matched, or only a game that can have no row.
  EXPECT_NE(render_id_page(games, "99", "", options).find(escaped), std::string::npos);
  EXPECT_NE(render_id_page(games, "2", "", options).find(escaped), std::string::npos);
  // Any row, or no line given: no line.
  EXPECT_EQ(count(render_id_page(games, "1", "", options), line), 0U);
  EXPECT_EQ(count(render_id_page(games, "99", "", {}), line), 0U);

  const std::string nothing_found = line + ui::text(ui::Text::search_empty) + "</div>";
  EXPECT_NE(render_search_page(games, "nothing", {})->find(nothing_found), std::string::npos);
  EXPECT_EQ(count(*render_search_page(games, "one", {}), line), 0U);
  EXPECT_NE(render_search_page(games, "nothing", options)->find(escaped), std::string::npos);
}

TEST(CataloguePages, StatisticsLoaderOnlyWithAnAddress) {
  const std::vector<GameEntry> games = {game("1", "n")};
  const std::string without = render_games_page(games, {});
  EXPECT_EQ(without.find("s.async"), std::string::npos);
  PageOptions options;
  options.stats_script_url = "https://stats.example/s.js?id=1\"</script>";
  const std::string with = render_games_page(games, options);
  const size_t loader = with.find("s.src = \"https://stats.example/s.js?id=1\\x22\\x3C/script\\x3E\"");
  ASSERT_NE(loader, std::string::npos);
  EXPECT_LT(loader, with.find("function showDetail"));
}

TEST(CataloguePages, EveryPageDefinesWebCmdBeforeItsOwnScripts) {
  const std::vector<GameEntry> games = {game("1", "n")};
  PageOptions options;
  options.stats_script_url = "https://stats.example/s.js";
  for (const std::string& page : {render_games_page(games, {}), render_games_page(games, options),
                                  render_id_page(games, "1", "", {}), *render_search_page(games, "n", {})}) {
    const size_t script = page.find(std::string("<script>") + ui::kWebCmdScript + "</script>");
    ASSERT_NE(script, std::string::npos);
    EXPECT_EQ(script, page.find("<script>"));
    EXPECT_LT(script, page.find("javascript:WebCmd("));
  }
}

}  // namespace
}  // namespace quorvix
