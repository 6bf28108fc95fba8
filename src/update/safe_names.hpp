#pragma once
// Names that come from outside (a client's data block, a ZIP entry, a game folder
// from a page) and are joined to a folder of ours. A name passes only when the
// joined path cannot leave that folder: every step is a plain name by the one
// rule of base/folder_name.hpp. update_paths.hpp applies it to update task names.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvix {

// One plain file or folder name (GBK, is_plain_folder_name). The file-name form,
// or nullopt.
std::optional<std::filesystem::path> plain_name_path(std::string_view gbk_name);

// A relative path of plain names separated by "/" or "\\" (UTF-8 when `utf8`,
// GBK otherwise), as ZIP entries are written. A trailing separator (a folder
// entry) is allowed; every step must pass is_plain_name_utf8 (so no empty step,
// no leading separator, no drive, no "." or ".." step). The relative path, or
// nullopt.
std::optional<std::filesystem::path> relative_entry_path(std::string_view name, bool utf8);

// True when `target` resolves (following the links that exist now) to a place
// inside `root`. Catches a folder inside `root` that is a link to elsewhere.
bool stays_inside(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace quorvix
