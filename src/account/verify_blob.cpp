/*
 * Splits a verification blob into its picture file and click regions, and reads an image's pixel
 * size from its header without decoding the pixels. Both entry points return nullopt instead of a
 * partial result. The byte readers at the top do no bounds checking, so their callers prove the
 * range first, and the sizes found by image_size pass through one common range check.
 */
#include "account/verify_blob.hpp"

namespace quorvix {

namespace {
constexpr int kMaxSide = 16384;  // larger pictures are not verification pictures

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint32_t be32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
unsigned u16(std::string_view b, size_t at, bool big) {
  const unsigned x = static_cast<unsigned char>(b[at]);
  const unsigned y = static_cast<unsigned char>(b[at + 1]);
  return big ? (x << 8) | y : (y << 8) | x;
}

// Takes 64-bit values so that unsigned 32-bit sizes are compared unchanged before narrowing to
// int. Zero is refused too, which covers a TIFF directory lacking either size tag.
std::optional<std::pair<int, int>> checked(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

std::optional<std::pair<int, int>> tiff_size(std::string_view f) {
  const bool big = f[0] == 'M';
  const uint32_t ifd = big ? be32(f, 4) : le32(f, 4);
  if (ifd > f.size() || f.size() - ifd < 2) return std::nullopt;
  const unsigned n = u16(f, ifd, big);
  int64_t w = 0, h = 0;
  for (unsigned i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
    if (e + 12 > f.size()) return std::nullopt;
    const unsigned tag = u16(f, e, big);
    const unsigned type = u16(f, e + 2, big);
    // A type 3 value is 16 bits wide and sits in the first two bytes of the field. Read as 32 bits
    // in a big-endian file, 640 would come out as 640 * 65536.
    const int64_t v = type == 3 ? u16(f, e + 8, big) : (big ? be32(f, e + 8) : le32(f, e + 8));
    if (tag == 256) w = v;
    if (tag == 257) h = v;
  }
  return checked(w, h);
}
}  // namespace

std::optional<VerifyBlob> parse_verify_blob(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  const int32_t n = static_cast<int32_t>(le32(blob, blob.size() - 4));
  if (n < 0) return std::nullopt;
  // 16 * n computed in 64 bits: a lying count cannot wrap around.
  const uint64_t regions_bytes = 16ULL * static_cast<uint64_t>(n);
  if (regions_bytes > blob.size() - 4) return std::nullopt;
  VerifyBlob out;
  // For a 136-byte blob with count 2, the regions take 32 bytes and the picture 136 - 4 - 32 =
  // 100. The loop then reads at 100 and 116 and stops at 132, where the count begins.
  const size_t picture_bytes = blob.size() - 4 - static_cast<size_t>(regions_bytes);
  out.picture.assign(blob.substr(0, picture_bytes));
  out.regions.reserve(static_cast<size_t>(n));
  for (size_t at = picture_bytes; at + 4 < blob.size(); at += 16) {
    VerifyRegion r;
    r.left = static_cast<int32_t>(le32(blob, at));
    r.top = static_cast<int32_t>(le32(blob, at + 4));
    r.right = static_cast<int32_t>(le32(blob, at + 8));
    r.bottom = static_cast<int32_t>(le32(blob, at + 12));
    out.regions.push_back(r);
  }
  return out;
}

std::optional<std::pair<int, int>> image_size(std::string_view f) {
  if (f.size() >= 24 && f.substr(0, 8) == "\x89PNG\r\n\x1a\n" && f.substr(12, 4) == "IHDR")
    return checked(be32(f, 16), be32(f, 20));
  if (f.size() >= 26 && f.substr(0, 2) == "BM") {
    // Width and height are signed; negating the height in 64 bits keeps -2147483648 from
    // overflowing.
    const int32_t w = static_cast<int32_t>(le32(f, 18));
    const int32_t h = static_cast<int32_t>(le32(f, 22));
    return checked(w, h < 0 ? -static_cast<int64_t>(h) : h);  // negative height: top-down rows
  }
  if (f.size() >= 10 && (f.substr(0, 6) == "GIF87a" || f.substr(0, 6) == "GIF89a"))
    return checked(u16(f, 6, false), u16(f, 8, false));
  if (f.size() >= 8 &&
      (f.substr(0, 4) == std::string_view("II*\0", 4) || f.substr(0, 4) == std::string_view("MM\0*", 4)))
    return tiff_size(f);
  if (f.size() >= 4 && static_cast<unsigned char>(f[0]) == 0xFF && static_cast<unsigned char>(f[1]) == 0xD8) {
    size_t at = 2;
    while (at + 4 <= f.size()) {
      if (static_cast<unsigned char>(f[at]) != 0xFF) return std::nullopt;
      const unsigned marker = static_cast<unsigned char>(f[at + 1]);
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const unsigned len = u16(f, at + 2, true);
      // C4, C8 and CC lie within the range of the frame headers but do not carry a picture size.
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (at + 9 > f.size()) return std::nullopt;
        return checked(u16(f, at + 7, true), u16(f, at + 5, true));
      }
      // The length counts its own two bytes but not the marker: a segment at offset 2 with length
      // 16 puts the next marker at 20.
      if (len < 2) return std::nullopt;
      at += 2 + len;
    }
  }
  return std::nullopt;
}

}  // namespace quorvix
