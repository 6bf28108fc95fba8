#pragma once
// Where the updater may write. Every folder and file name of an update task comes
// from outside (a server list, the manifest), so it is checked before it is
// joined: a name that is absolute, names a drive, or holds a ".." step would lead
// out of the game folder and is refused.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvix {

// True when `gbk` is a relative path whose every step (split at "\\" and "/")
// stays inside the folder it is joined to: the rules of relative_entry_path
// (safe_names.hpp): no leading separator, no drive ("C:"), no empty, "." or ".."
// step, no control byte, valid GBK; one trailing separator is allowed. An empty
// text (the folder itself) passes.
bool relative_path_is_safe(std::string_view gbk);

// `base` joined with the GBK relative path `gbk`, step by step (both separators
// split); nullopt when relative_path_is_safe refuses it or when the joined path
// would resolve outside `base` through a link that exists now.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view gbk);

// Creates every missing folder of `path`, from the top down; existing folders are
// left alone. True when `path` is a folder afterwards.
bool create_directory_chain(const std::filesystem::path& path);

}  // namespace quorvix
