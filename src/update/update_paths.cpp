#include "update/update_paths.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix {

namespace {

// The steps of a GBK path. A trail byte of a double-byte character may equal
// '\\', so the split steps over double-byte characters.
std::vector<std::string> split_steps(std::string_view gbk) {
  std::vector<std::string> steps(1);
  for (size_t i = 0; i < gbk.size(); ++i) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    if (is_gbk_lead(c) && i + 1 < gbk.size()) {
      steps.back() += gbk.substr(i, 2);
      ++i;
    } else if (c == '\\' || c == '/') {
      steps.emplace_back();
    } else {
      steps.back().push_back(static_cast<char>(c));
    }
  }
  return steps;
}

}  // namespace

bool relative_path_is_safe(std::string_view gbk) {
  if (gbk.empty()) return true;
  if (gbk.front() == '\\' || gbk.front() == '/') return false;
  if (gbk.find(':') != std::string_view::npos) return false;  // a drive or a stream name
  if (gbk.find('\0') != std::string_view::npos) return false;
  for (const std::string& step : split_steps(gbk)) {
    // Windows drops trailing dots and spaces, so ".. " and "..." name the parent too.
    const auto last = step.find_last_not_of(". ");
    if (!step.empty() && last == std::string::npos && step.find("..") != std::string::npos) return false;
  }
  return true;
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view gbk) {
  if (!relative_path_is_safe(gbk)) return std::nullopt;
  std::filesystem::path out = base;
  for (const std::string& step : split_steps(gbk))
    if (!step.empty() && step != ".") out /= gbk_path(step);
  return out;
}

bool create_directory_chain(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace quorvix
