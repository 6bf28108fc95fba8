#include <algorithm>
#include <cstdint>

#include "base/packed.hpp"
#include "base/text.hpp"
#include "update/builtin_patches.hpp"

namespace quorvix {
namespace {

// Needs four bytes from at. Unsigned bytes keep values above 0x7F from sign-extending into the
// higher ones.
uint32_t read_le32(BytesView b, size_t at) {
  const unsigned char* p = ubytes(b) + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Splits at every occurrence of `sep`, byte by byte; every piece is kept,
// including an empty one after a trailing separator.
std::vector<Bytes> split_bytes(BytesView data, BytesView sep) {
  std::vector<Bytes> out;
  size_t start = 0;
  while (true) {
    // The search resumes after the previous match, so n matches give n + 1 pieces and the result
    // has at least one, which read_plugin_list relies on. An empty sep would never advance.
    const size_t at = data.find(sep, start);
    if (at == BytesView::npos) break;
    out.emplace_back(data.substr(start, at - start));
    start = at + sep.size();
  }
  out.emplace_back(data.substr(start));
  return out;
}

// Needs at least 26 entries, as the indices are not checked; all is moved last, after its texts
// are copied.
ClientFields name_fields(std::vector<std::string> all) {
  ClientFields f;
  f.bind_zip_offset = c_atoll(all[2]);
  f.bind_zip_length = c_atoll(all[3]);
  f.plugins_offset = c_atoll(all[4]);
  f.plugins_length = c_atoll(all[5]);
  f.start_text = all[10];
  f.start_code = c_atoi(all[11]);
  f.data_file_offset = c_atoll(all[12]);
  f.data_file_length = c_atoll(all[13]);
  f.data_file_name = all[14];
  f.hardware = all[16];
  f.vsync = all[17];
  f.screen_mode = all[18];
  f.bit_count = all[19];
  f.client_ini_name = all[23];
  f.lib_text = all[24];
  f.list_check = all[25];
  f.all = std::move(all);
  return f;
}

}  // namespace

size_t client_data_end(BytesView client) {
  if (client.size() >= kClientTrailer.size() && client.substr(client.size() - kClientTrailer.size()) == kClientTrailer)
    return client.size() - kClientTrailer.size();
  return client.size();
}

BytesView client_range(BytesView client, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0 || static_cast<uint64_t>(offset) >= client.size()) return {};
  // Comparing against what is left avoids offset + length overflowing: in 100 bytes, offset 90 and
  // length 50 give 10 bytes.
  const uint64_t left = client.size() - static_cast<uint64_t>(offset);
  return client.substr(static_cast<size_t>(offset), static_cast<size_t>(std::min<uint64_t>(left, length)));
}

size_t unpack_allowance(const BlockLimits& limits, uint64_t stored) {
  uint64_t limit = limits.max_unpacked;
  if (limits.max_ratio != 0) {
    const uint64_t by_ratio = stored > UINT64_MAX / limits.max_ratio ? UINT64_MAX : stored * limits.max_ratio;
    limit = std::min<uint64_t>(limit, std::max(limits.ratio_floor_bytes, by_ratio));
  }
  return static_cast<size_t>(limit);
}

const char* patch_result_name(PatchResult result) {
  switch (result) {
    case PatchResult::applied:
      return "applied";
    case PatchResult::too_short:
      return "too_short";
    case PatchResult::no_block:
      return "no_block";
    case PatchResult::too_large:
      return "too_large";
    case PatchResult::too_many_plugins:
      return "too_many_plugins";
    case PatchResult::archive_refused:
      return "archive_refused";
    case PatchResult::write_failed:
      return "write_failed";
  }
  return "unknown";
}

ClientBlock read_client_block(BytesView client, const BlockLimits& limits) {
  ClientBlock out;
  const size_t e = client_data_end(client);
  if (e <= 8) return out;
  out.long_enough = true;
  const auto key = static_cast<unsigned char>(client[e - 9]);
  const uint32_t length = read_le32(client, e - 8);
  const uint32_t offset = read_le32(client, e - 4) ^ length;
  // The block is cut at E: it never reaches into the tail or the trailer.
  const BytesView raw = client_range(client.substr(0, e), offset, length);
  Bytes packed(raw);
  for (char& c : packed) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
  out.stored = packed.size();
  auto unpacked = unpack_data_checked(packed, unpack_allowance(limits, packed.size()));
  if (!unpacked) {
    out.too_large = unpacked.error() == UnpackError::too_large;
    return out;
  }
  const Bytes block = std::move(*unpacked);
  out.unpacked = block.size();
  if (block.size() < 1 + kBlockSeparatorLength) return out;
  const BytesView sep = BytesView(block).substr(1, kBlockSeparatorLength);
  std::vector<Bytes> parts = split_bytes(block, sep);
  if (parts.size() < 5) return out;
  out.found = true;
  out.lib_prefix = parts[3] + Bytes(kLibRecordMark) + parts[4] + Bytes(kLibRecordMark);
  std::vector<std::string> fields = split_gbk(parts[1], "|");
  if (fields.size() >= kClientFieldCount) out.fields = name_fields(std::move(fields));
  out.parts = std::move(parts);
  return out;
}

PluginList read_plugins(BytesView packed, size_t max_unpacked, size_t max_plugins) {
  PluginList out;
  auto list = unpack_data_checked(packed, max_unpacked);
  if (!list) {
    if (list.error() == UnpackError::too_large) out.refused = PatchResult::too_large;
    return out;
  }
  out.unpacked = list->size();
  // Counted before anything is split off: a list of a million records costs one pass.
  size_t count = 1;
  for (size_t at = list->find(kPluginRecordMark); at != Bytes::npos;
       at = list->find(kPluginRecordMark, at + kPluginRecordMark.size()))
    if (++count > max_plugins) {
      out.refused = PatchResult::too_many_plugins;
      return out;
    }
  out.records.reserve(count);
  for (Bytes& record : split_bytes(*list, kPluginRecordMark)) {
    std::vector<Bytes> pieces = split_bytes(record, kPluginNameMark);
    PluginRecord r;
    r.well_formed = pieces.size() == 2;
    r.name = std::move(pieces[0]);
    if (r.well_formed) r.bytes = std::move(pieces[1]);
    out.records.push_back(std::move(r));
  }
  return out;
}

std::vector<PluginRecord> read_plugin_list(BytesView packed, const BlockLimits& limits) {
  return read_plugins(packed, unpack_allowance(limits, packed.size()), limits.max_plugins).records;
}

}  // namespace quorvix
