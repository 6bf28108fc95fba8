/*
 * Decides whether an address may go to the system: the scheme prefix is matched first, then every
 * byte is checked.
 */
#include <string_view>

#include "platform/platform.hpp"

namespace quorvix {

bool is_web_address(std::string_view url) {
  auto starts_nocase = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (!starts_nocase("http://") && !starts_nocase("https://")) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace quorvix
