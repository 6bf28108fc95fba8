#pragma once
// Whole-file reads and atomic writes (temporary name in the same folder, fsync,
// rename), so a reader never sees a half-written file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvix {

std::optional<std::string> read_file(const std::filesystem::path& file);
// Writes bytes to `file` through a temporary sibling and rename; on failure the
// old file (if any) is untouched and no temporary is left behind.
// A sibling of `file` that no other process or thread names at the same time.
std::filesystem::path temp_sibling(const std::filesystem::path& file);

bool write_file_atomic(const std::filesystem::path& file, std::string_view bytes, std::error_code* ec = nullptr);

// Puts the finished file `from` in the place of `file` without copying its bytes:
// `from` is flushed and renamed over `file` (through a flushed copy at a temporary
// sibling when the two lie on different file systems). On success `from` is gone;
// on failure `file` is untouched, `from` stays and no temporary is left behind.
bool install_file_atomic(const std::filesystem::path& from, const std::filesystem::path& file,
                         std::error_code* ec = nullptr);

}  // namespace quorvix
