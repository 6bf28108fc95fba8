#pragma once
// One entry of the update task list. The list itself is process-wide and ordered;
// it is filled by the catalogue, the server list, the launch pipeline and the game
// selection and consumed by the update window.
#include <string>
#include <vector>

namespace quorvix {

enum class UpdateKind : int {
  game_file = 0,       // checked by MD5
  launcher = 1,        // the launcher itself
  patch_archive = 2,   // downloaded and unzipped
  component = 3,       // a file in the launcher's "Modules" folder
  client_program = 4,  // the game client, checked by size
};

struct UpdateTask {
  int kind = 0;        // UpdateKind value as read (other values are kept as they are)
  std::string subdir;  // GBK, relative, no trailing separator
  std::string name;    // GBK file name
  std::string md5;     // 32 hex digits, or "111" for no digest check
  std::string url;

  bool operator==(const UpdateTask&) const = default;
};

using UpdateTaskList = std::vector<UpdateTask>;

}  // namespace quorvix
