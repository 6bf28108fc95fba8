#pragma once
// Names from pages and the catalogue that the launcher joins under its own
// folder, and the game folder's small file chores shared by the game selection
// and the launch pipeline.
#include <filesystem>
#include <string_view>

#include "base/folder_name.hpp"
#include "platform/platform.hpp"

namespace quorvix {

// is_plain_folder_name (base/folder_name.hpp) decides which names from outside
// may be joined under the launcher's folder: only one plain name stays inside it.

// Creates `game_dir`/Data, /Map and /Wav; when Data/Prguse2.wzl is missing, it and
// Data/Prguse2.wzx are created empty.
void prepare_client_folders(Platform& platform, const std::filesystem::path& game_dir);

// Looks through the desktop folder's shortcut files in directory order and
// deletes the first one that starts `program`. Returns whether one was deleted.
bool delete_desktop_shortcut_to(Platform& platform, const std::filesystem::path& program);

}  // namespace quorvix
