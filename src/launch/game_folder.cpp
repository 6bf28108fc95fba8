/*
 * Prepares a game's folder before its program starts, and removes a desktop shortcut that points
 * to that program.
 */
#include "launch/game_folder.hpp"

#include <system_error>

namespace quorvix {

void prepare_client_folders(Platform& platform, const std::filesystem::path& game_dir) {
  const auto data = game_dir / "Data";
  platform.create_directory(data);
  platform.create_directory(game_dir / "Map");
  platform.create_directory(game_dir / "Wav");
  // Only the .wzl file is tested; when it is there, neither file is touched, so existing content
  // is kept.
  if (!platform.exists(data / "Prguse2.wzl")) {
    platform.write_file(data / "Prguse2.wzl", std::string());
    platform.write_file(data / "Prguse2.wzx", std::string());
  }
}

bool delete_desktop_shortcut_to(Platform& platform, const std::filesystem::path& program) {
  // The platform names shortcut files; any name shows the folder and the ending.
  const auto sample = platform.desktop_shortcut_path("x");
  // An empty path means there is no desktop folder to search.
  if (sample.empty()) return false;
  const auto ending = sample.extension();
  std::error_code ec;
  std::filesystem::directory_iterator it(sample.parent_path(), ec);
  // The error-code forms end the loop on a folder that cannot be read, instead of throwing.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto path = it->path();
    if (path.extension() != ending) continue;
    const auto target = platform.read_shortcut_target(path);
    if (target && *target == program) return platform.delete_file(path);
  }
  return false;
}

}  // namespace quorvix
