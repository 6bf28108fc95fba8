#include "update/zip_extract.hpp"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "update/safe_names.hpp"

namespace quorvix {
namespace {

// minizip reads the archive through these callbacks from a byte range in memory.
struct MemoryStream {
  std::string_view data;
  uint64_t pos = 0;
};

voidpf ZCALLBACK mem_open(voidpf opaque, const void* /*name*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return opaque;
}

uLong ZCALLBACK mem_read(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  if (s->pos >= s->data.size()) return 0;
  const uint64_t n = std::min<uint64_t>(size, s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->pos;
}

long ZCALLBACK mem_seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->data.size();
      break;
    default:
      return -1;
  }
  if (offset > s->data.size() || base + offset > s->data.size()) return -1;
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf) {
  return 0;
}
int ZCALLBACK mem_error(voidpf, voidpf) {
  return 0;
}

constexpr unsigned long kUtf8NameFlag = 1u << 11;

// Streams the current entry into a temporary sibling of `target` and renames it
// into place. False (nothing left behind) on any read, size or write fault.
bool write_entry(unzFile zip, const std::filesystem::path& target, uint64_t declared, uint64_t& budget) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  const auto temp = temp_sibling(target);
  std::FILE* out = open_file(temp, "wb");
  bool ok = out != nullptr;
  uint64_t total = 0;
  std::vector<char> buf(size_t{256} * 1024);
  while (ok) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      ok = false;  // inflate or CRC fault
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > declared || total > budget) {
      ok = false;  // the entry inflates beyond what it declared
      break;
    }
    ok = std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
  }
  // unzCloseCurrentFile reports a CRC mismatch once the whole entry was read.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  if (out && std::fclose(out) != 0) ok = false;
  std::error_code ec;
  if (ok) ok = sync_file(temp) && replace_file(temp, target, ec);
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  budget -= total;
  return true;
}

}  // namespace

ZipReport extract_zip(std::string_view archive, const std::filesystem::path& folder, const ZipLimits& limits) {
  ZipReport report;
  MemoryStream stream{archive, 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = mem_open;
  io.zread_file = mem_read;
  io.zwrite_file = mem_write;
  io.ztell64_file = mem_tell;
  io.zseek64_file = mem_seek;
  io.zclose_file = mem_close;
  io.zerror_file = mem_error;
  io.opaque = &stream;
  unzFile zip = unzOpen2_64("memory", &io);
  if (!zip) return report;
  report.opened = true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  uint64_t budget = limits.max_total_bytes;

  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name_buf[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name_buf, sizeof name_buf, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ++report.failed;
      continue;
    }
    if (info.size_filename >= sizeof name_buf) {  // a name we could only read cut short
      report.skipped.emplace_back(name_buf, sizeof name_buf - 1);
      continue;
    }
    const std::string_view name(name_buf, info.size_filename);
    const bool is_folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    auto rel = relative_entry_path(name, (info.flag & kUtf8NameFlag) != 0);
    const auto target = rel ? folder / *rel : std::filesystem::path();
    if (!rel || !stays_inside(folder, target)) {
      report.skipped.emplace_back(name);
      continue;
    }
    if (is_folder) {
      std::filesystem::create_directories(target, ec);
      if (ec) ++report.failed;
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), ec);
    // Created folders are checked again: a link inside the folder may point out.
    if (ec || !stays_inside(folder, target.parent_path()) ||
        std::filesystem::is_directory(std::filesystem::symlink_status(target, ec))) {
      ++report.failed;
      continue;
    }
    if (write_entry(zip, target, info.uncompressed_size, budget))
      report.written.push_back(*rel);
    else
      ++report.failed;
  }
  unzClose(zip);
  return report;
}

ZipReport extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           const ZipLimits& limits) {
  // Patch archives arrive through memory already (the download holds them), so
  // reading the copy on disk back costs no more than the download did.
  const std::optional<std::string> bytes = read_file(archive);
  if (!bytes) return {};
  return extract_zip(std::string_view(*bytes), folder, limits);
}

}  // namespace quorvix
