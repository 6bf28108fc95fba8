#pragma once
// The data block a mode-0 game client carries at its end: built-in patches
// ("bind.zip"), one data file, plug-in libraries and the client settings.
//
// Layout (all integers 32-bit little-endian, offsets from the first byte of the
// client): let E be the client's length, less 12 when it ends with the client
// trailer. At E-9 the key byte, at E-8 the block length, at E-4 the block offset
// XOR the block length. The block's bytes, each XOR-ed with the key byte, are
// packed data; unpacked they are one unused byte, a 32-byte separator S, then
// parts separated by S. Part 1 is the "|"-separated field list, parts 3 and 4
// form the configuration package prefix.
//
// Every length read from the client is cut at the end of the client bytes, and
// every unpacked size is bounded, so a lying length never allocates more than
// the data can hold.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "update/zip_extract.hpp"

namespace quorvix {

// 55 AA 55 AA 01 00 00 01 55 AA 55 AA: appended to a downloaded mode-0 client.
inline constexpr std::string_view kClientTrailer{"\x55\xAA\x55\xAA\x01\x00\x00\x01\x55\xAA\x55\xAA", 12};
// R: ends parts 3 and 4 in the package prefix, and separates package records.
inline constexpr std::string_view kLibRecordMark{
    "\x1F\x1A\x22\x1F\x02\x7B\x03\xD4\xD3\x23\x56\xC4\xF5\x2B\x16\x54\x7A\x01\x01\x02\x03", 21};
// Between plug-in records, and between a plug-in's name and its bytes.
inline constexpr std::string_view kPluginRecordMark{"\x20\x22\x7B\x20\x2D\x59\x1F\x0B\x20\x7B\x23\x21\x0C\xEB", 14};
inline constexpr std::string_view kPluginNameMark{"\x20\x2E\x52\x17\x1F\x79\x7B\x7C\x7D\x7E", 10};

inline constexpr size_t kClientFieldCount = 26;
inline constexpr size_t kBlockSeparatorLength = 32;

// The fields of part 1 (GBK texts). Numbers are kept as read; the offsets and
// lengths are also given as numbers (C conversion of the leading digits).
struct ClientFields {
  std::vector<std::string> all;  // every field, 26 or more

  int64_t bind_zip_offset = 0;   // 2
  int64_t bind_zip_length = 0;   // 3
  int64_t plugins_offset = 0;    // 4
  int64_t plugins_length = 0;    // 5
  std::string start_text;        // 10
  int start_code = 0;            // 11
  int64_t data_file_offset = 0;  // 12
  int64_t data_file_length = 0;  // 13
  std::string data_file_name;    // 14
  std::string hardware;          // 16
  std::string vsync;             // 17
  std::string screen_mode;       // 18
  std::string bit_count;         // 19
  std::string client_ini_name;   // 23
  std::string lib_text;          // 24
  std::string list_check;        // 25
};

// What a successful call keeps for the launch pipeline; replaced only by a block
// with at least 26 fields.
struct BuiltinPatchState {
  std::optional<ClientFields> fields;
  Bytes lib_prefix;     // part 3 + R + part 4 + R
  Bytes lib_separator;  // R
};

// The block as read, without side effects.
struct ClientBlock {
  bool long_enough = false;  // E > 8
  bool found = false;        // the block unpacked into five parts or more
  bool too_large = false;    // the block unpacks beyond its limit (found stays false)
  size_t stored = 0;         // bytes of the packed block in the client
  size_t unpacked = 0;       // bytes the block unpacked to
  std::vector<Bytes> parts;  // parts[0] is the unused byte
  std::optional<ClientFields> fields;
  Bytes lib_prefix;
};

struct BlockLimits {
  // Unpacked bytes of one client's block, data file and plug-in list together.
  size_t max_unpacked = size_t{256} << 20;
  // Together they may unpack to no more than max(ratio_floor_bytes, max_ratio x
  // their stored bytes) either (ranges that overlap count once each); 0 turns
  // the ratio off.
  uint64_t max_ratio = 100;
  uint64_t ratio_floor_bytes = uint64_t{64} << 20;
  size_t max_plugins = 1024;  // records of the plug-in list, malformed ones included
  ZipLimits archive{};        // "bind.zip"
};

// What packed pieces of `stored` bytes in all may unpack to together.
size_t unpack_allowance(const BlockLimits& limits, uint64_t stored);

// E: the client's length without the trailer.
size_t client_data_end(BytesView client);
// The bytes [offset, offset + length) of the client, cut at its end; empty when
// the offset or length is negative or the offset lies past the end.
BytesView client_range(BytesView client, int64_t offset, int64_t length);
// Reads the tail and the block.
ClientBlock read_client_block(BytesView client, const BlockLimits& limits = {});

// One plug-in record of the packed list.
struct PluginRecord {
  Bytes name;  // GBK
  Bytes bytes;
  bool well_formed = false;  // exactly one name mark: the record is written
};
enum class PatchResult {
  applied,           // the block was whole and within its limits: its pieces were written
  too_short,         // E <= 8: the client carries no block
  no_block,          // the block does not unpack into five parts and 26 fields
  too_large,         // the block, its data file or its plug-in list unpacks beyond its limit
  too_many_plugins,  // more plug-in records than max_plugins
  archive_refused,   // "bind.zip" has too many entries or unpacks beyond its limit (see `archive`)
  write_failed,      // taken (its settings stored), but the game folder could not be written to
};
const char* patch_result_name(PatchResult result);

struct PluginList {
  std::vector<PluginRecord> records;
  PatchResult refused = PatchResult::applied;  // too_large or too_many_plugins: `records` is empty
  size_t unpacked = 0;
};
// Unpacks a plug-in list (within `max_unpacked`) and splits it into at most
// `max_plugins` records; no records when it does not unpack or breaks a limit.
PluginList read_plugins(BytesView packed, size_t max_unpacked, size_t max_plugins);
// The records alone, with the limits of one block.
std::vector<PluginRecord> read_plugin_list(BytesView packed, const BlockLimits& limits = {});

struct BuiltinPatchTarget {
  std::filesystem::path game_dir;  // launcher_dir + game_folder
  // The launcher's own "PlugIn" folder whose "*.dll" files are removed before
  // plug-ins are written; empty to leave it alone.
  std::filesystem::path launcher_plugin_dir;
  // Sets the update window's status line (GBK); empty when no window is open.
  // Called on the caller's thread.
  std::function<void(const std::string&)> set_status;
};

struct BuiltinPatchReport {
  PatchResult result = PatchResult::applied;
  ZipFault archive = ZipFault::none;           // how "bind.zip" fared (none: extracted, or none there)
  std::vector<std::filesystem::path> written;  // relative to game_dir (files already holding their bytes are not)
  std::vector<std::string> skipped;            // names refused by the path rules (raw)
};

// Finds the block in `client`, stores the fields and the package prefix in
// `state`, writes "bind.zip" when its size differs and extracts it, writes the
// data file into "data" and the plug-ins into "PlugIn" of the game folder.
//
// Every limit is checked before anything is written: the block, the data file
// and the plug-in list unpacked within `limits`, the plug-in count, and the
// archive that is to be extracted (its entries inflated into a staging folder
// inside the game folder). A block that breaks one is refused whole
// (report->result says why): nothing is written and `state` keeps its values,
// as with a block of fewer than 26 fields. An archive that is no archive,
// breaks its own sizes or cannot be staged is passed over (nothing of it
// extracted) and the rest goes on. Names that would leave their folder are skipped; files that cannot
// be written are passed over. False only when the client is too short to carry
// a block (E <= 8).
bool apply_builtin_patches(BytesView client, const BuiltinPatchTarget& target, BuiltinPatchState& state,
                           BuiltinPatchReport* report = nullptr, const BlockLimits& limits = {});

}  // namespace quorvix
