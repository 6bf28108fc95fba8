#pragma once
// Writes small ZIP archives for the tests, entry names exactly as given.
#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "support/test_support.hpp"

namespace quorvix::test {

struct ZipEntry {
  std::string name;  // raw bytes as stored
  std::string bytes;
  bool utf8_flag = false;
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto file = dir / "fixture.zip";
  // minizip takes a char path on either system (the temporary folder's name is ASCII).
  const std::string name = file.string();
  zipFile z = zipOpen64(name.c_str(), APPEND_STATUS_CREATE);
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    const unsigned long flags = e.utf8_flag ? (1ul << 11) : 0;
    zipOpenNewFileInZip4_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                            flags, 0);
    zipWriteInFileInZip(z, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return read_file(file).value_or("");
}

}  // namespace quorvix::test
