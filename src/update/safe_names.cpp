#include "update/safe_names.hpp"

#include <string>

#include "base/gbk.hpp"
#include "base/paths.hpp"

namespace quorvix {
namespace {

// Checks one step already in UTF-8. A step of dots and blanks only is refused:
// Windows drops trailing dots and blanks, so ".. " and "..." would name the parent.
bool plain_utf8_step(std::string_view s) {
  if (s.find_first_not_of(". ") == std::string_view::npos) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':') return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> plain_name_path(std::string_view gbk_name) {
  if (gbk_name.empty()) return std::nullopt;
  auto utf8 = try_gbk_to_utf8(gbk_name);
  if (!utf8 || !plain_utf8_step(*utf8)) return std::nullopt;
  return path_from_utf8(*utf8);
}

std::optional<std::filesystem::path> relative_entry_path(std::string_view name, bool utf8) {
  std::string text;
  if (utf8) {
    // Only well-formed UTF-8 makes a file name on every system: on Windows the
    // path conversion throws on anything else.
    if (!convert_charset("UTF-8", "UTF-16LE", name)) return std::nullopt;
    text.assign(name);
  } else {
    auto converted = try_gbk_to_utf8(name);
    if (!converted) return std::nullopt;
    text = std::move(*converted);
  }
  // In UTF-8 every byte of a multi-byte character is 0x80 or above, so the
  // separators below are real separators (a GBK trail byte 0x5C is gone by now).
  if (text.empty()) return std::nullopt;
  if (text.back() == '/' || text.back() == '\\') text.pop_back();
  std::filesystem::path out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of("/\\", start);
    const std::string_view step = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (!plain_utf8_step(step)) return std::nullopt;
    out /= path_from_utf8(step);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& target) {
  std::error_code ec;
  const auto r = std::filesystem::weakly_canonical(root, ec);
  if (ec) return false;
  const auto t = std::filesystem::weakly_canonical(target, ec);
  if (ec) return false;
  auto ri = r.begin(), ti = t.begin();
  for (; ri != r.end(); ++ri, ++ti) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // root written with a trailing separator
    if (ti == t.end() || *ri != *ti) return false;
  }
  return true;
}

}  // namespace quorvix
