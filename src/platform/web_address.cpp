#include <array>
#include <string_view>

#include "platform/platform.hpp"

namespace quorvix {

std::optional<std::string> openable_address_scheme(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":" and something.
  // One letter is a drive ("C:\..."), not a scheme; no scheme is a local path.
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon + 1 >= url.size()) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && (i == 0 || !other)) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    scheme += c;
  }
  // Local files and scripts: never handed to the system.
  static constexpr std::array<std::string_view, 5> kNeverOpened = {"file", "javascript", "vbscript", "data", "about"};
  for (std::string_view refused : kNeverOpened)
    if (scheme == refused) return std::nullopt;
  return scheme;
}

bool is_openable_address(std::string_view url) {
  return openable_address_scheme(url).has_value();
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

}  // namespace quorvix
