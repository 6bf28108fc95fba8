#pragma once
// "del.dat": the hand-over between a launcher and the copy that replaces it. The
// launcher that starts a copy (the first-run install, the self-update) writes it
// into the temporary folder; the copy deletes the old executable it names at the
// end of its catalogue load.
//
// Content: the old executable's full path (GBK, no terminator), a NUL, and the
// copy's full path. A reader that stops at the first NUL (an older launcher)
// still finds the old path; the copy's path lets only that copy act on the file.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace quorvix {

inline constexpr const char* kDelFile = "del.dat";
// Two paths; anything longer was not written by a launcher.
inline constexpr size_t kDelFileLimit = 16384;

struct DelFile {
  std::string old_exe;              // GBK
  std::optional<std::string> copy;  // GBK; absent in the older form
};

std::string format_del_file(const fs::path& old_exe, const fs::path& copy);
DelFile parse_del_file(std::string_view content);

// Writes del.dat; false when the temporary folder is refused or the write fails.
bool write_del_file(Platform& platform, const fs::path& old_exe, const fs::path& copy);
// Removes del.dat again: the copy did not take over.
void take_back_del_file(Platform& platform);

}  // namespace quorvix
