#pragma once
// Extraction of a ZIP archive held in memory into a folder (minizip over zlib).
// Entry names are checked before anything is written: an absolute name, a drive,
// a ".." step, or a path that would pass through a link out of the folder is
// skipped. Every file goes to a temporary sibling that is flushed and renamed
// over the old one, so an interrupted extraction leaves whole files only.
// Entries flagged as UTF-8 are read as UTF-8, others as GBK.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

struct ZipLimits {
  // An entry that inflates beyond its declared size, or an archive whose entries
  // together inflate beyond this, stops (the entry in progress is discarded).
  uint64_t max_total_bytes = uint64_t{8} << 30;
};

struct ZipReport {
  bool opened = false;                         // the bytes are a readable archive
  std::vector<std::filesystem::path> written;  // files written, relative to the folder
  std::vector<std::string> skipped;            // entry names refused (raw bytes)
  int failed = 0;                              // entries that could not be read or written
};

// Extracts `archive` into `folder` (created when missing). Never throws.
ZipReport extract_zip(std::string_view archive, const std::filesystem::path& folder, const ZipLimits& limits = {});
// The same for an archive on disk (a downloaded patch archive). An archive that
// cannot be read reports opened = false.
ZipReport extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           const ZipLimits& limits = {});

}  // namespace quorvix
