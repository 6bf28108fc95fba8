#pragma once
// The archive formats of the player packages, written in memory: a Debian binary
// package (ar with gzip-compressed ustar members) and a ZIP file. Entries are
// owned by root, dated `mtime`, in the order given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvix::tool {

struct ArchiveEntry {
  std::string path;     // relative, "/" separated, UTF-8; a folder ends with "/"
  std::string content;  // empty for a folder
  uint32_t mode = 0644;
};

// A ustar archive, paths as "./" + path; nullopt when a path does not fit a header.
std::optional<std::string> tar_archive(const std::vector<ArchiveEntry>& entries, int64_t mtime);
std::string gzip(const std::string& bytes);
// debian-binary, control.tar.gz, data.tar.gz in one ar archive.
std::string deb_archive(const std::string& control_tar_gz, const std::string& data_tar_gz, int64_t mtime);
// A ZIP file of the entries, deflated, names flagged as UTF-8 (no ZIP64: nullopt
// when an entry or the archive reaches 4 GiB).
std::optional<std::string> zip_archive(const std::vector<ArchiveEntry>& entries, int64_t mtime);

}  // namespace quorvix::tool
