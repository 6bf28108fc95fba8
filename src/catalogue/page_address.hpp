#pragma once
// Where the browser control goes for an address the behaviour code set. The
// launcher's own pages are named relative to its folder, the way the page
// templates write them ("file:///html\games.html" or "file:///html/games.html");
// they become absolute file addresses under <launcher folder>/html/. Every other
// address is passed on as it is. Pure function: any thread.
#include <string>
#include <string_view>

namespace quorvix {

// `url_gbk` and `launcher_dir_gbk` are GBK; the result is UTF-8, ready for the
// browser control.
std::string page_address(std::string_view url_gbk, std::string_view launcher_dir_gbk);

}  // namespace quorvix
