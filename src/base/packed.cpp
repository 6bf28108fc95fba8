#include "base/packed.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace quorvix {
namespace {

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get_le32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

std::string pack_data(std::string_view plain) {
  std::string out;
  if (plain.size() > static_cast<size_t>(INT32_MAX)) return out;  // the length field is a signed 32-bit value
  uLongf bound = compressBound(static_cast<uLong>(plain.size()));
  out.reserve(8 + bound);
  put_le32(out, kPackedMark);
  put_le32(out, static_cast<uint32_t>(plain.size()));
  out.resize(8 + bound);
  uLongf written = bound;
  int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 8), &written, reinterpret_cast<const Bytef*>(plain.data()),
                     static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return std::string();
  out.resize(8 + written);
  return out;
}

std::string unpack_data(std::string_view packed, size_t max_unpacked) {
  return unpack_data_checked(packed, max_unpacked).value_or(std::string());
}

tl::expected<std::string, UnpackError> unpack_data_checked(std::string_view packed, size_t max_unpacked) {
  if (packed.size() < 8) return tl::unexpected(UnpackError::not_packed);
  if (get_le32(packed, 0) != kPackedMark) return tl::unexpected(UnpackError::not_packed);
  const int32_t stored = static_cast<int32_t>(get_le32(packed, 4));
  if (stored <= 0) return tl::unexpected(UnpackError::not_packed);
  if (static_cast<uint64_t>(stored) > max_unpacked) return tl::unexpected(UnpackError::too_large);

  // The stored length only bounds the output; the buffer grows with what the
  // stream really yields, so a lying header cannot make us reserve much.
  const uint64_t limit = std::min<uint64_t>(2 * static_cast<uint64_t>(stored), max_unpacked);
  std::string_view stream = packed.substr(8);

  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return tl::unexpected(UnpackError::corrupt);

  std::string out;
  size_t cap = static_cast<size_t>(std::min<uint64_t>(limit, std::max<uint64_t>(4096, stream.size() * 4ull)));
  out.resize(cap);
  size_t produced = 0;
  size_t consumed = 0;
  bool over_limit = false;  // the stream had output beyond `limit`
  int rc = Z_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= limit) {
        // Full at the limit: any further output breaks the limit. Probe one byte.
        unsigned char probe;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + consumed));
        zs.avail_in = static_cast<uInt>(std::min<size_t>(stream.size() - consumed, UINT_MAX));
        zs.next_out = &probe;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END && zs.avail_out == 1) break;
        over_limit = zs.avail_out == 0;
        rc = Z_DATA_ERROR;
        break;
      }
      out.resize(static_cast<size_t>(std::min<uint64_t>(limit, static_cast<uint64_t>(out.size()) * 2)));
    }
    const size_t in_chunk = std::min<size_t>(stream.size() - consumed, UINT_MAX);
    const size_t out_chunk = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + consumed));
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(out_chunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    consumed += in_chunk - zs.avail_in;
    produced += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR) {
      // No progress possible: either the input ran out (truncated stream) or
      // the output is full (grow and go on).
      if (produced == out.size()) continue;
      break;
    }
    if (rc != Z_OK) break;
    if (consumed == stream.size() && produced < out.size()) {
      // All input taken, room left, and still no end of stream: truncated.
      rc = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    // Output at the limit and more to come: over the caller's limit when that was
    // the tighter one, else a stream that breaks its own stored length.
    if (over_limit && limit == max_unpacked && limit < 2 * static_cast<uint64_t>(stored))
      return tl::unexpected(UnpackError::too_large);
    return tl::unexpected(UnpackError::corrupt);
  }
  out.resize(produced);
  return out;
}

}  // namespace quorvix
