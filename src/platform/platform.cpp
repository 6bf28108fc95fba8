#include "platform/platform.hpp"

#include <algorithm>

namespace quorvix {

std::string describe(TempDirError e) {
  switch (e) {
    case TempDirError::not_a_folder:
      return "it is a link or not a folder";
    case TempDirError::not_owned:
      return "it belongs to another account";
    case TempDirError::open_to_others:
      return "other accounts may write into it";
    case TempDirError::cannot_create:
      return "it cannot be created";
  }
  return "unknown reason";
}

bool Platform::process_running(int pid) {
  if (pid <= 0) return false;
  const std::vector<ProcessInfo> all = list_processes();
  return std::any_of(all.begin(), all.end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
}

}  // namespace quorvix
