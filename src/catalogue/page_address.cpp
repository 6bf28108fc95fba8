#include "catalogue/page_address.hpp"

#include "base/gbk.hpp"

namespace quorvix {

std::string page_address(std::string_view url_gbk, std::string_view launcher_dir_gbk) {
  std::string url = gbk_to_utf8(url_gbk);
  static constexpr std::string_view kPages = "file:///html";
  if (url.size() <= kPages.size() || url.compare(0, kPages.size(), kPages) != 0) return url;
  if (url[kPages.size()] != '\\' && url[kPages.size()] != '/') return url;
  // Converted to UTF-8 first, so a GBK trail byte 0x5C is never mistaken for a
  // separator.
  std::string rest = url.substr(kPages.size() + 1);
  for (char& c : rest)
    if (c == '\\') c = '/';
  std::string dir = gbk_to_utf8(launcher_dir_gbk);
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return "file://" + dir + "html/" + rest;
}

}  // namespace quorvix
