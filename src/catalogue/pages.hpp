#pragma once
// The catalogue pages the browser control shows in database mode: pure
// functions from the game list to the GBK bytes of a page. Callers write the
// bytes (atomically) where the page belongs.
//
// Values from the game list and terms typed by the player never change a page's
// structure: each value is escaped for the place it stands in (HTML text,
// attribute, JavaScript string literal inside the row's javascript: address),
// and a highlighted term is matched as plain text, never as a pattern. A game
// whose name is no plain folder name (base/folder_name.hpp) has no row on any
// page: its folder could never be chosen. All functions may be called from any
// thread; they keep no state besides the templates, which are converted once.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/game_entry.hpp"

namespace quorvix {

struct PageOptions {
  // Address of the page-visit statistics script (ASCII or GBK); empty leaves
  // the loader out.
  std::string stats_script_url;
  // Line shown in place of the rows when a page has none (GBK, shown as text);
  // empty leaves such a page blank.
  std::string empty_line;
};

// The games page: every entry whose isshow converts to 0, in list order.
std::string render_games_page(std::span<const GameEntry> games, const PageOptions& options);

// A page of the games whose id equals (as an integer) one of the comma-separated
// ids: catalogue order, an id listed twice gives its game twice, isshow not
// looked at. With a non-empty `highlight` (the search-box text), a name,
// description or opening time that contains it byte-exactly gets every
// occurrence, ignoring ASCII letter case, marked.
std::string render_id_page(std::span<const GameEntry> games, std::string_view id_list, std::string_view highlight,
                           const PageOptions& options);

// Ids of the games whose name, or else description, contains `term`
// (case-sensitive, at character boundaries), joined by ",".
std::string search_ids(std::span<const GameEntry> games, std::string_view term);

// The database-mode search page for a term typed into the search box (GBK):
// nullopt when the term is empty or still the hint text, so nothing is shown.
// A search that finds nothing says so (search_empty) unless `options` names
// another empty line.
std::optional<std::string> render_search_page(std::span<const GameEntry> games, std::string_view term,
                                              const PageOptions& options);

// Escapers, one per place a value can stand in. Input is GBK; a byte that does
// not start a valid character becomes '?', so a stray lead byte cannot swallow
// the markup after it.
std::string escape_html(std::string_view gbk);  // text and quoted attribute values
// The body of a single- or double-quoted JavaScript string literal that stays
// the same string after the javascript: address is percent-decoded.
std::string escape_js_string(std::string_view gbk);
// `text` as HTML with every occurrence of `term` (ASCII case ignored) wrapped in
// the highlight markup; the matched text is kept as it stands in `text`.
std::string highlight_html(std::string_view text, std::string_view term);

}  // namespace quorvix
