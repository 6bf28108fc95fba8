#include "update/safe_names.hpp"

#include <string>

#include "base/folder_name.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"

namespace quorvix {
std::optional<std::filesystem::path> plain_name_path(std::string_view gbk_name) {
  if (!is_plain_folder_name(gbk_name)) return std::nullopt;
  return gbk_path(gbk_name);
}

std::optional<std::filesystem::path> relative_entry_path(std::string_view name, bool utf8) {
  std::string text;
  if (utf8) {
    text.assign(name);
  } else {
    auto converted = try_gbk_to_utf8(name);
    // An unassigned pair would not come back as itself.
    if (!converted || try_utf8_to_gbk(*converted) != std::optional<std::string>(std::string(name))) return std::nullopt;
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
    if (!is_plain_name_utf8(step)) return std::nullopt;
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
