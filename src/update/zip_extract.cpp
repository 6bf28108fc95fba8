#include "update/zip_extract.hpp"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "base/files.hpp"
#include "base/paths.hpp"
#include "update/safe_names.hpp"
#include "update/staging.hpp"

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

// Closes the archive on every path out.
struct ZipCloser {
  unzFile zip;
  ~ZipCloser() { unzClose(zip); }
};

// One entry that passed the checks of the central directory.
struct Planned {
  std::filesystem::path rel;
  bool folder = false;
  uint64_t declared = 0;
  unz64_file_pos pos{};
};

// The file at `target` while it still matches what an entry inflates to: an
// archive extracted again (every launch) then creates, flushes and renames
// nothing for the files it already put there.
class SameAs {
 public:
  SameAs(const std::filesystem::path& target, uint64_t size) {
    uint64_t on_disk = 0;
    bool not_regular = false;
    file_ = open_regular_file(target, &on_disk, &not_regular);
    matching_ = file_ && on_disk == size;
  }
  ~SameAs() {
    if (file_) std::fclose(file_);
  }
  SameAs(const SameAs&) = delete;
  SameAs& operator=(const SameAs&) = delete;
  // True while every byte so far equals the file's.
  bool matches(const char* data, size_t n) {
    if (!matching_) return false;
    buf_.resize(n);
    matching_ = std::fread(buf_.data(), 1, n, file_) == n && std::memcmp(buf_.data(), data, n) == 0;
    return matching_;
  }
  bool matching() const { return matching_; }
  // Copies the file's first `n` bytes (those that matched) to `out`.
  bool copy_prefix(std::FILE* out, uint64_t n) {
    if (n == 0) return true;
    if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    buf_.resize(size_t{64} * 1024);
    while (n > 0) {
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, buf_.size()));
      if (std::fread(buf_.data(), 1, chunk, file_) != chunk || std::fwrite(buf_.data(), 1, chunk, out) != chunk)
        return false;
      n -= chunk;
    }
    return true;
  }

 private:
  std::FILE* file_ = nullptr;
  bool matching_ = false;
  std::vector<char> buf_;
};

// Inflates the current entry, counting what it yields: exactly `declared`
// bytes with a matching CRC, within `left`. The bytes go to a new staged file
// from the first one that differs from `target`; `staged` stays empty when
// `target` already holds them all.
ZipFault stage_entry(unzFile zip, StagingFolder& staging, const std::filesystem::path& target, uint64_t declared,
                     uint64_t& left, std::vector<char>& buf, std::filesystem::path& staged) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return ZipFault::bad_entry;
  SameAs existing(target, declared);
  std::FILE* out = nullptr;
  auto start_staged = [&](uint64_t matched) {
    out = staging.create(staged);
    return out && existing.copy_prefix(out, matched);
  };
  ZipFault fault = ZipFault::none;
  uint64_t total = 0;
  while (true) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      fault = ZipFault::bad_entry;  // inflate fault
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > left) {
      fault = ZipFault::too_large;
      break;
    }
    if (total > declared) {
      fault = ZipFault::bad_entry;  // inflates beyond what it declared
      break;
    }
    if (!out && existing.matches(buf.data(), static_cast<size_t>(n))) continue;
    if ((!out && !start_staged(total - static_cast<uint64_t>(n))) ||
        std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      fault = ZipFault::write_failed;
      break;
    }
  }
  // minizip checks the CRC only once the declared size was read whole.
  if (fault == ZipFault::none && total != declared) fault = ZipFault::bad_entry;
  if (unzCloseCurrentFile(zip) != UNZ_OK && fault == ZipFault::none) fault = ZipFault::bad_entry;
  // An empty entry with no empty file in its place.
  if (fault == ZipFault::none && !out && !existing.matching() && !start_staged(0)) fault = ZipFault::write_failed;
  if (out && std::fclose(out) != 0 && fault == ZipFault::none) fault = ZipFault::write_failed;
  if (fault == ZipFault::none && out) staging.finish(staged);
  if (fault == ZipFault::none) left -= total;
  return fault;
}

}  // namespace

uint64_t zip_budget(const ZipLimits& limits, uint64_t archive_size) {
  if (limits.max_ratio == 0) return limits.max_total_bytes;
  const uint64_t by_ratio = archive_size > UINT64_MAX / limits.max_ratio ? UINT64_MAX : archive_size * limits.max_ratio;
  return std::min(limits.max_total_bytes, std::max(limits.ratio_floor_bytes, by_ratio));
}

const char* zip_fault_name(ZipFault fault) {
  switch (fault) {
    case ZipFault::none:
      return "none";
    case ZipFault::not_an_archive:
      return "not_an_archive";
    case ZipFault::too_many_entries:
      return "too_many_entries";
    case ZipFault::too_large:
      return "too_large";
    case ZipFault::bad_entry:
      return "bad_entry";
    case ZipFault::write_failed:
      return "write_failed";
  }
  return "unknown";
}

StagedZip stage_zip(std::string_view archive, StagingFolder& staging, const ZipLimits& limits) {
  StagedZip out;
  ZipReport& report = out.report;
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
  unz_global_info64 global{};
  if (!zip) {
    report.fault = ZipFault::not_an_archive;
    return out;
  }
  ZipCloser closer{zip};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    report.fault = ZipFault::not_an_archive;
    return out;
  }
  report.opened = true;
  const std::filesystem::path& folder = staging.root();
  const uint64_t budget = zip_budget(limits, archive.size());

  // The whole central directory first: nothing is written for an archive that
  // breaks a limit anywhere in it.
  std::vector<Planned> plan;
  uint64_t count = 0;
  uint64_t declared_total = 0;
  if (global.number_entry > limits.max_entries) {
    report.fault = ZipFault::too_many_entries;
    return out;
  }
  int rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zip);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    if (++count > limits.max_entries) break;
    unz_file_info64 info{};
    char name_buf[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name_buf, sizeof name_buf, nullptr, 0, nullptr, 0) != UNZ_OK) {
      report.fault = ZipFault::bad_entry;
      return out;
    }
    if (info.size_filename >= sizeof name_buf) {  // a name we could only read cut short
      report.skipped.emplace_back(name_buf, sizeof name_buf - 1);
      continue;
    }
    const std::string_view name(name_buf, info.size_filename);
    Planned p;
    p.folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    auto rel = relative_entry_path(name, (info.flag & kUtf8NameFlag) != 0);
    if (!rel || !stays_inside(folder, folder / *rel)) {
      report.skipped.emplace_back(name);
      continue;
    }
    p.rel = std::move(*rel);
    if (!p.folder) {
      if (info.uncompressed_size > budget - declared_total) {
        report.fault = ZipFault::too_large;
        return out;
      }
      declared_total += info.uncompressed_size;
      p.declared = info.uncompressed_size;
    }
    if (unzGetFilePos64(zip, &p.pos) != UNZ_OK) {
      report.fault = ZipFault::bad_entry;
      return out;
    }
    plan.push_back(std::move(p));
  }
  if (count > limits.max_entries) {
    report.fault = ZipFault::too_many_entries;
    return out;
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    report.fault = ZipFault::bad_entry;  // the directory breaks off
    return out;
  }
  // A name stored twice: the last entry is the one that stays, so only it is
  // inflated (an earlier one would be compared with the file on disk, not with
  // what the archive leaves there).
  std::map<std::filesystem::path, size_t> last;
  for (size_t i = 0; i < plan.size(); ++i)
    if (!plan[i].folder) last[plan[i].rel] = i;
  std::vector<Planned> kept;
  kept.reserve(plan.size());
  for (size_t i = 0; i < plan.size(); ++i)
    if (plan[i].folder || last[plan[i].rel] == i) kept.push_back(std::move(plan[i]));
  plan = std::move(kept);

  if (!staging.open()) {
    report.fault = ZipFault::write_failed;
    return out;
  }
  std::vector<char> buf(size_t{256} * 1024);
  uint64_t left = budget;
  for (Planned& p : plan) {
    StagedZip::Entry e{std::move(p.rel), {}, p.folder};
    if (!p.folder) {
      ZipFault fault = unzGoToFilePos64(zip, &p.pos) == UNZ_OK
                           ? stage_entry(zip, staging, folder / e.rel, p.declared, left, buf, e.staged)
                           : ZipFault::bad_entry;
      if (fault != ZipFault::none) {
        staging.abandon();
        out.entries.clear();
        report.fault = fault;
        return out;
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

void place_staged_zip(StagedZip& zip, StagingFolder& staging) {
  const std::filesystem::path& folder = staging.root();
  for (const StagedZip::Entry& e : zip.entries) {
    const std::filesystem::path target = folder / e.rel;
    if (e.folder) {
      std::error_code ec;
      std::filesystem::create_directories(target, ec);
      if (ec || !stays_inside(folder, target)) ++zip.report.failed;
    } else if (e.staged.empty()) {
      continue;  // already in place
    } else if (staging.place(e.staged, target)) {
      zip.report.written.push_back(e.rel);
    } else {
      ++zip.report.failed;
    }
  }
  zip.entries.clear();
}

ZipReport extract_zip(std::string_view archive, const std::filesystem::path& folder, const ZipLimits& limits) {
  StagingFolder staging(folder);
  StagedZip zip = stage_zip(archive, staging, limits);
  if (zip.report.fault == ZipFault::none) place_staged_zip(zip, staging);
  return zip.report;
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
