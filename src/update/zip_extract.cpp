#include "update/zip_extract.hpp"

#include <string>

#include "base/files.hpp"
#include "base/gbk.hpp"
#include "update/update_paths.hpp"

#ifdef QUORVIX_HAVE_MINIZIP
#include <unzip.h>
#endif

namespace quorvix {

#ifdef QUORVIX_HAVE_MINIZIP

bool extract_zip(const std::filesystem::path& zip, const std::filesystem::path& dir) {
  unzFile z = unzOpen64(zip.string().c_str());
  if (!z) return false;
  bool ok = true;
  // An entry's size is only a claim: reading stops at the real end of its data.
  constexpr size_t kChunk = 256 * 1024;
  std::string chunk(kChunk, '\0');
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    unz_file_info64 info{};
    char name[1024] = {};
    if (unzGetCurrentFileInfo64(z, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    // Names in the archive are the game's own GBK texts.
    const std::string entry = name;
    std::optional<std::filesystem::path> target = join_inside(dir, entry);
    if (!target) continue;  // would leave the folder
    if (!entry.empty() && (entry.back() == '/' || entry.back() == '\\')) {
      create_directory_chain(*target);
      continue;
    }
    create_directory_chain(target->parent_path());
    if (unzOpenCurrentFile(z) != UNZ_OK) {
      ok = false;
      continue;
    }
    std::string bytes;
    int n = 0;
    while ((n = unzReadCurrentFile(z, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
      bytes.append(chunk.data(), static_cast<size_t>(n));
    const bool read_ok = n == 0 && unzCloseCurrentFile(z) == UNZ_OK;
    if (n != 0) unzCloseCurrentFile(z);
    if (!read_ok || !write_file_atomic(*target, bytes)) ok = false;
  }
  unzClose(z);
  return ok;
}

#else

bool extract_zip(const std::filesystem::path&, const std::filesystem::path&) {
  return false;  // no ZIP reader in this build
}

#endif

}  // namespace quorvix
