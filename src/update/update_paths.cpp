#include "update/update_paths.hpp"

#include <system_error>

#include "update/safe_names.hpp"

namespace quorvix {

// Task names follow the rules of every other name from outside (safe_names.hpp),
// so the updater, the built-in patches and the ZIP entries refuse the same names.
bool relative_path_is_safe(std::string_view gbk) {
  return gbk.empty() || relative_entry_path(gbk, false).has_value();
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view gbk) {
  if (gbk.empty()) return base;
  std::optional<std::filesystem::path> rel = relative_entry_path(gbk, false);
  if (!rel) return std::nullopt;
  std::filesystem::path out = base / *rel;
  // A folder inside `base` may be a link that leads elsewhere.
  if (!stays_inside(base, out)) return std::nullopt;
  return out;
}

bool create_directory_chain(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace quorvix
