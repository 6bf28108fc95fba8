#pragma once
// Unpacking a patch archive into its folder.
#include <filesystem>

namespace quorvix {

// Extracts every entry of the ZIP archive `zip` under `dir`, with its relative
// path; folders are created as needed. An entry whose name would leave `dir`
// (absolute, a drive, a ".." step) is not extracted. Each file is written to a
// temporary sibling and renamed over the old one. True when the archive opened
// and every safe entry was written.
bool extract_zip(const std::filesystem::path& zip, const std::filesystem::path& dir);

}  // namespace quorvix
