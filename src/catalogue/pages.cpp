#include "catalogue/pages.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"
#include "ui/webcmd.hpp"

namespace quorvix {
namespace {

constexpr std::array<const char*, 2> kTemplatesUtf8 = {
#include "catalogue/page_templates.inc"
};

// Where a placeholder's value goes and so how it is escaped.
enum class Slot {
  literal,
  webcmd,   // page: the WebCmd script
  stats,    // page: statistics loader
  body,     // page: the rows
  name_js,  // row: WebCmd arguments
  id_js,
  list_js,
  data_js,
  m2_js,
  list2_js,
  name_text,  // row: visible texts (highlighted on the search page)
  intro_text,
  time_text,
  home_attr,  // row: home page address
  row_class,  // row: "list_row_create_new" or nothing
  badge,      // row: badge markup or nothing
};

struct PlaceholderName {
  const char* utf8;
  Slot slot;
};

constexpr std::array<PlaceholderName, 15> kPlaceholders{{
    {"{WEBCMD}", Slot::webcmd},
    {"{STATS}", Slot::stats},
    {"{BODY替换}", Slot::body},
    {"{名称替换}", Slot::name_js},
    {"{ID替换}", Slot::id_js},
    {"{列表替换}", Slot::list_js},
    {"{数据替换}", Slot::data_js},
    {"{M2替换}", Slot::m2_js},
    {"{列表2替换}", Slot::list2_js},
    {"{名称替换1}", Slot::name_text},
    {"{介绍替换}", Slot::intro_text},
    {"{开区时间替换}", Slot::time_text},
    {"{主页替换}", Slot::home_attr},
    {"{动态背景替换}", Slot::row_class},
    {"{图标替换}", Slot::badge},
}};

struct Segment {
  Slot slot;
  std::string text;  // for literal segments
};

// A template split once into literal text and placeholders. Values are put in
// by position, in one pass, so a value that happens to contain a placeholder
// name stays text: nothing inserted is ever scanned again.
std::vector<Segment> parse_template(const std::string& gbk) {
  std::vector<std::pair<std::string, Slot>> names;
  names.reserve(kPlaceholders.size());
  for (const auto& p : kPlaceholders) names.emplace_back(utf8_to_gbk(p.utf8), p.slot);
  std::vector<Segment> out;
  std::string literal;
  size_t i = 0;
  while (i < gbk.size()) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (c == '{') {
      bool matched = false;
      for (const auto& [name, slot] : names) {
        if (iequals_ascii(std::string_view(gbk).substr(i, name.size()), name)) {
          if (!literal.empty()) out.push_back({Slot::literal, std::move(literal)});
          literal.clear();
          out.push_back({slot, {}});
          i += name.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    const size_t len = (is_gbk_lead(c) && i + 1 < gbk.size()) ? 2 : 1;
    literal.append(gbk, i, len);
    i += len;
  }
  if (!literal.empty()) out.push_back({Slot::literal, std::move(literal)});
  return out;
}

struct Templates {
  std::vector<Segment> page, row;
  std::string badge_new, badge_hot, badge_jp;
};

const Templates& templates() {
  static const Templates t = [] {
    Templates r;
    r.page = parse_template(utf8_to_gbk(kTemplatesUtf8[0]));
    r.row = parse_template(utf8_to_gbk(kTemplatesUtf8[1]));
    // The list pictures are unpacked under these exact names; a file system
    // that tells letter case apart must find them as written.
    r.badge_new = R"(<img src="New.gif" style="width: 34px; margin-top: 10px; position: relative; left: 2px">)";
    r.badge_hot = R"(<img src="hot.gif" style="position: relative; left: 5px; top: 1px">)";
    r.badge_jp = R"(<img src="jp.png" style="width: 38px; position: relative; left: -8px">)";
    return r;
  }();
  return t;
}

bool is_gbk_trail(unsigned char c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Calls `single(byte)` for each ASCII byte, `pair(first, second)` for each
// double-byte character and `invalid()` for a byte that starts no character.
template <typename Single, typename Pair, typename Invalid>
void for_each_gbk_char(std::string_view s, Single single, Pair pair, Invalid invalid) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      single(s[i]);
      ++i;
    } else if (is_gbk_lead(c) && i + 1 < s.size() && is_gbk_trail(static_cast<unsigned char>(s[i + 1]))) {
      pair(s.substr(i, 2));
      i += 2;
    } else {
      invalid();
      ++i;
    }
  }
}

void append_html(std::string& out, std::string_view gbk) {
  for_each_gbk_char(
      gbk,
      [&](char c) {
        switch (c) {
          case '&':
            out += "&amp;";
            break;
          case '<':
            out += "&lt;";
            break;
          case '>':
            out += "&gt;";
            break;
          case '"':
            out += "&quot;";
            break;
          case '\'':
            out += "&#39;";
            break;
          case '\0':
            out += '?';
            break;
          default:
            out += c;
        }
      },
      [&](std::string_view pair) { out += pair; }, [&] { out += '?'; });
}

// The output holds none of '&', '<', '>', '"' and '\'' (GBK second bytes are
// 0x40 and above), so it stands in an attribute value as it is.
void append_js(std::string& out, std::string_view gbk) {
  for_each_gbk_char(
      gbk,
      [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            (c >= 0x20 && c < 0x7F && std::string_view(" !#$()*+,-./:;=?@[]^_{|}~").find(ch) != std::string_view::npos);
        if (c == '\\') {
          out += "\\\\";
        } else if (plain) {
          out += ch;
        } else {
          // Quotes, '%' (the address is percent-decoded before it runs), markup
          // characters, '`' and control characters: hexadecimal escapes hold
          // none of them.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
      },
      [&](std::string_view pair) { out += pair; }, [&] { out += '?'; });
}

// A script or command address in a link runs when clicked; only other schemes
// are linked.
bool is_script_address(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;  // relative: no scheme
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (static_cast<unsigned char>(c) <= 0x20) continue;  // browsers drop blanks and controls here
    if (c == '/' || c == '?' || c == '#') return false;   // the colon is past the scheme
    scheme += c;
  }
  const std::string lower = ascii_lower(scheme);
  // A command address is a WebCmd call when followed, as a script would be.
  return lower == "javascript" || lower == "vbscript" || lower == "data" || lower + ":" == ui::kWebCmdScheme;
}

// Position of `term` in `text` at a character boundary, ASCII letters compared
// without case and double-byte characters compared whole; npos when absent.
size_t find_gbk_nocase(std::string_view text, std::string_view term, size_t from) {
  if (term.empty()) return std::string_view::npos;
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  for (size_t i = from; i + term.size() <= text.size();) {
    size_t k = 0;
    bool equal = true;
    while (k < term.size()) {
      const auto a = static_cast<unsigned char>(text[i + k]);
      const auto b = static_cast<unsigned char>(term[k]);
      if (is_gbk_lead(a)) {
        if (k + 1 >= term.size() || a != b || text[i + k + 1] != term[k + 1]) {
          equal = false;
          break;
        }
        k += 2;
      } else {
        if (lower(a) != lower(b)) {
          equal = false;
          break;
        }
        ++k;
      }
    }
    if (equal) return i;
    i += (is_gbk_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  }
  return std::string_view::npos;
}

constexpr std::string_view kHighlightOpen = "<span style=background-color:#F08080>";
constexpr std::string_view kHighlightClose = "</span>";

void append_highlighted(std::string& out, std::string_view text, std::string_view term) {
  size_t at = 0;
  for (size_t hit = find_gbk_nocase(text, term, 0); hit != std::string_view::npos;
       hit = find_gbk_nocase(text, term, at)) {
    append_html(out, text.substr(at, hit - at));
    out += kHighlightOpen;
    append_html(out, text.substr(hit, term.size()));
    out += kHighlightClose;
    at = hit + term.size();
  }
  append_html(out, text.substr(at));
}

// A visible text: highlighted when the term occurs in it byte-exactly.
void append_text(std::string& out, std::string_view text, std::string_view highlight) {
  if (!highlight.empty() && find_gbk(text, highlight) != std::string_view::npos)
    append_highlighted(out, text, highlight);
  else
    append_html(out, text);
}

void append_row(std::string& out, const GameEntry& g, std::string_view highlight) {
  // The name is the game's folder; a row whose name is no plain folder name
  // could only be refused when chosen, so it is left out.
  if (!is_plain_folder_name(g.gamename)) return;
  const Templates& t = templates();
  for (const Segment& s : t.row) {
    switch (s.slot) {
      case Slot::literal:
        out += s.text;
        break;
      case Slot::name_js:
        append_js(out, g.gamename);
        break;
      case Slot::id_js:
        append_js(out, g.id);
        break;
      case Slot::list_js:
        append_js(out, g.serverlist);
        break;
      case Slot::data_js:
        append_js(out, g.gamedata);
        break;
      case Slot::m2_js:
        append_js(out, g.m2);
        break;
      case Slot::list2_js:
        append_js(out, g.serverlist2);
        break;
      case Slot::name_text:
        append_text(out, g.gamename, highlight);
        break;
      case Slot::intro_text:
        append_text(out, g.introduce, highlight);
        break;
      case Slot::time_text:
        append_text(out, g.opentime, highlight);
        break;
      case Slot::home_attr:
        append_html(out, is_script_address(g.webhome) ? "about:blank" : g.webhome);
        break;
      case Slot::row_class:
        if (c_atoi(g.bgimage) != 0) out += "list_row_create_new";
        break;
      case Slot::badge:
        switch (c_atoi(g.icon)) {
          case 1:
            out += t.badge_new;
            break;
          case 2:
            out += t.badge_hot;
            break;
          case 3:
            out += t.badge_jp;
            break;
          default:
            break;
        }
        break;
      case Slot::webcmd:
      case Slot::stats:
      case Slot::body:
        break;
    }
  }
}

// A row is the template plus its values; reserving that up front keeps the
// page one allocation instead of a growing copy.
size_t row_size_hint(const GameEntry& g) {
  size_t n = 64;  // markup of a badge and the highlighted background
  for (const auto& f : kGameEntryFields) n += (g.*f.member).size();
  for (const Segment& s : templates().row) n += s.text.size();
  return n + (g.gamename.size() + g.introduce.size()) / 2;  // room for escapes
}

template <typename Rows>
std::string render_page(const PageOptions& options, size_t reserve, Rows rows) {
  std::string out;
  out.reserve(reserve);
  for (const Segment& s : templates().page) {
    switch (s.slot) {
      case Slot::literal:
        out += s.text;
        break;
      case Slot::body: {
        const size_t before = out.size();
        rows(out);
        if (out.size() == before && !options.empty_line.empty()) {
          out += "<div class=\"empty_line\">";
          append_html(out, options.empty_line);
          out += "</div>";
        }
        break;
      }
      case Slot::webcmd:
        out += "<script>";
        out += ui::kWebCmdScript;
        out += "</script>\n";
        break;
      case Slot::stats:
        if (!options.stats_script_url.empty()) {
          // Loaded asynchronously, in front of the page's first script.
          out += "<script>(function () { var s = document.createElement(\"script\"); s.async = true; s.src = \"";
          append_js(out, options.stats_script_url);
          out +=
              "\"; var first = document.getElementsByTagName(\"script\")[0]; "
              "first.parentNode.insertBefore(s, first); })();</script>\n";
        }
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace

std::string escape_html(std::string_view gbk) {
  std::string out;
  append_html(out, gbk);
  return out;
}

std::string escape_js_string(std::string_view gbk) {
  std::string out;
  append_js(out, gbk);
  return out;
}

std::string highlight_html(std::string_view text, std::string_view term) {
  std::string out;
  append_highlighted(out, text, term);
  return out;
}

std::string render_games_page(std::span<const GameEntry> games, const PageOptions& options) {
  size_t reserve = 8192;
  for (const GameEntry& g : games) reserve += row_size_hint(g);
  return render_page(options, reserve, [&](std::string& out) {
    for (const GameEntry& g : games)
      if (c_atoi(g.isshow) == 0) append_row(out, g, {});
  });
}

std::string render_id_page(std::span<const GameEntry> games, std::string_view id_list, std::string_view highlight,
                           const PageOptions& options) {
  std::vector<int> ids;
  for (const std::string& id : split_gbk(id_list, ",")) ids.push_back(c_atoi(id));
  return render_page(options, 8192, [&](std::string& out) {
    for (const GameEntry& g : games) {
      const int id = c_atoi(g.id);
      for (int wanted : ids)
        if (id == wanted) append_row(out, g, highlight);
    }
  });
}

std::string search_ids(std::span<const GameEntry> games, std::string_view term) {
  std::string ids;
  if (term.empty()) return ids;
  for (const GameEntry& g : games) {
    if (find_gbk(g.gamename, term) == std::string_view::npos && find_gbk(g.introduce, term) == std::string_view::npos)
      continue;
    if (!ids.empty()) ids += ',';
    ids += g.id;
  }
  return ids;
}

std::optional<std::string> render_search_page(std::span<const GameEntry> games, std::string_view term,
                                              const PageOptions& options) {
  if (term.empty() || term == ui::text(ui::Text::search_hint)) return std::nullopt;
  PageOptions with_line = options;
  if (with_line.empty_line.empty()) with_line.empty_line = ui::text(ui::Text::search_empty);
  return render_id_page(games, search_ids(games, term), term, with_line);
}

}  // namespace quorvix
