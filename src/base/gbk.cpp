/*
 * Converts text and paths between GBK and UTF-8 through convert_charset. Pure ASCII has the same
 * bytes in both, so it is copied without the converter. The strict forms give up on unconvertible
 * input, the lenient ones replace it, and the path helpers build on the lenient ones.
 */
#include "base/gbk.hpp"

#include "base/paths.hpp"

namespace quorvix {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> try_gbk_to_utf8(std::string_view gbk) {
  if (is_ascii(gbk)) return std::string(gbk);
  return convert_charset("CP936", "UTF-8", gbk);
}

std::optional<std::string> try_utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return convert_charset("UTF-8", "CP936", utf8);
}

std::string gbk_to_utf8(std::string_view gbk) {
  if (is_ascii(gbk)) return std::string(gbk);
  // With per_byte, bad input no longer yields nullopt; an unavailable converter does, and becomes
  // empty text.
  return convert_charset("CP936", "UTF-8", gbk, Unconvertible::per_byte).value_or(std::string());
}

std::string utf8_to_gbk(std::string_view utf8) {
  if (is_ascii(utf8)) return std::string(utf8);
  return convert_charset("UTF-8", "CP936", utf8, Unconvertible::per_byte).value_or(std::string());
}

std::filesystem::path gbk_path(std::string_view gbk) {
  return path_from_utf8(gbk_to_utf8(gbk));
}

std::string path_gbk(const std::filesystem::path& p) {
  return utf8_to_gbk(path_to_utf8(p));
}

}  // namespace quorvix
