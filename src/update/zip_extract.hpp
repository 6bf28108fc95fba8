#pragma once
// Extraction of a ZIP archive held in memory into a folder (minizip over zlib).
//
// All or nothing for the folder it writes: the whole central directory is
// checked first (the number of entries, every name, the declared sizes against
// the limits), then every entry is inflated into a staging folder inside the
// target, counted while it inflates (an entry must yield exactly its declared
// size and pass its CRC), and only when every entry is whole are they renamed
// into place. A refused archive leaves no new or half-written file; an entry
// that cannot be put in place (a file in use) leaves the old file as it was,
// and one whose file already holds its bytes is left alone (not rewritten).
//
// Entry names are checked before anything is written: an absolute name, a drive,
// a ".." step, or a path that would pass through a link out of the folder is
// skipped (the rest of the archive still goes). Entries flagged as UTF-8 are
// read as UTF-8, others as GBK.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

struct ZipLimits {
  uint64_t max_entries = 65536;                  // entries of the central directory, folders included
  uint64_t max_total_bytes = uint64_t{4} << 30;  // sum of the unpacked entries
  // Unpacked bytes per byte of archive: an archive may unpack to
  // max(ratio_floor_bytes, max_ratio x its size) (and never beyond
  // max_total_bytes); 0 turns the ratio off.
  uint64_t max_ratio = 100;
  uint64_t ratio_floor_bytes = uint64_t{64} << 20;
};

// The unpacked bytes an archive of `archive_size` bytes may yield under `limits`.
uint64_t zip_budget(const ZipLimits& limits, uint64_t archive_size);

enum class ZipFault {
  none,
  not_an_archive,    // no readable end record or central directory
  too_many_entries,  // more entries than max_entries
  too_large,         // declared or inflated sizes beyond the budget
  bad_entry,         // an unreadable record, or an entry that breaks its declared size or CRC
  write_failed,      // the staging folder or a staged file could not be written
};
const char* zip_fault_name(ZipFault fault);

struct ZipReport {
  bool opened = false;                         // the bytes are a readable archive
  ZipFault fault = ZipFault::none;             // not none: refused, nothing written
  std::vector<std::filesystem::path> written;  // files written (not those already in place), relative to the folder
  std::vector<std::string> skipped;            // entry names refused (raw bytes)
  int failed = 0;                              // whole entries that could not be put in place
};

class StagingFolder;

// Checks `archive` and inflates its entries into `staging` (opened by this call;
// its root is the target folder). On success the report lists nothing written
// yet; place_staged_zip() then puts the entries in place. On a fault nothing
// outside the staging folder has changed and the staging folder is abandoned.
struct StagedZip {
  struct Entry {
    std::filesystem::path rel;     // relative to the target folder
    std::filesystem::path staged;  // empty for a folder, or a file already in place
    bool folder = false;
  };
  ZipReport report;
  std::vector<Entry> entries;
};
StagedZip stage_zip(std::string_view archive, StagingFolder& staging, const ZipLimits& limits = {});
// Moves the staged entries into the staging folder's root, in archive order.
void place_staged_zip(StagedZip& zip, StagingFolder& staging);

// Extracts `archive` into `folder` (created when missing, and removed again when
// the archive is refused). Never throws.
ZipReport extract_zip(std::string_view archive, const std::filesystem::path& folder, const ZipLimits& limits = {});
// The same for an archive on disk (a downloaded patch archive). An archive that
// cannot be read reports opened = false.
ZipReport extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           const ZipLimits& limits = {});

}  // namespace quorvix
