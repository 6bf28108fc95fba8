#include "platform/del_file.hpp"

#include "base/gbk.hpp"

namespace quorvix {

std::string format_del_file(const fs::path& old_exe, const fs::path& copy) {
  std::string out = path_gbk(old_exe);
  out += '\0';
  out += path_gbk(copy);
  return out;
}

DelFile parse_del_file(std::string_view content) {
  DelFile d;
  const size_t nul = content.find('\0');
  d.old_exe = std::string(content.substr(0, nul));
  if (nul != std::string_view::npos) {
    std::string_view rest = content.substr(nul + 1);
    d.copy = std::string(rest.substr(0, rest.find('\0')));
  }
  return d;
}

bool write_del_file(Platform& platform, const fs::path& old_exe, const fs::path& copy) {
  const auto dir = platform.temp_dir();
  return dir && platform.write_file(*dir / kDelFile, format_del_file(old_exe, copy));
}

void take_back_del_file(Platform& platform) {
  if (const auto dir = platform.temp_dir()) platform.delete_file(*dir / kDelFile);
}

}  // namespace quorvix
