#include "packed_picture.hpp"

#include <cstring>

#include <zlib.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvix::gui {

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'P', 'I', 'X', 'R', 'G', 'B'};

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool side_ok(int64_t v) {
  return v > 0 && v <= kPackedMaxSide;
}

// A buffer for the pixels, to be released with free(). Fresh memory costs a
// page fault per 4 KiB page on first touch, most of the unpack time of a large
// picture; where the system gives transparent huge pages on request, a buffer
// of a few MiB asks for them and takes one fault per 2 MiB instead. Only the
// huge pages the pixels fill are advised: a huge page over the tail would stay
// resident for as long as the picture is kept, mostly unused.
unsigned char* allocate_pixels(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (size >= kHugePage) {
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      ::madvise(p, size / kHugePage * kHugePage, MADV_HUGEPAGE);  // advice only: without it the pages are small
      return static_cast<unsigned char*>(p);
    }
  }
#endif
  return static_cast<unsigned char*>(std::malloc(size));
}

}  // namespace

bool is_packed_picture(const unsigned char* data, size_t size) {
  return size >= kPackedHeaderSize && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

std::string pack_rgb(int width, int height, const unsigned char* rgb) {
  if (!side_ok(width) || !side_ok(height) || !rgb) return {};
  const uLong raw = static_cast<uLong>(width) * static_cast<uLong>(height) * 3;
  uLongf deflated = compressBound(raw);
  std::string out(kMagic, sizeof kMagic);
  put_u32(out, static_cast<uint32_t>(width));
  put_u32(out, static_cast<uint32_t>(height));
  out.resize(kPackedHeaderSize + deflated);
  if (compress2(reinterpret_cast<Bytef*>(out.data() + kPackedHeaderSize), &deflated, rgb, raw, Z_BEST_COMPRESSION) !=
      Z_OK)
    return {};
  out.resize(kPackedHeaderSize + deflated);
  return out;
}

std::optional<UnpackedRgb> unpack_rgb(const unsigned char* data, size_t size) {
  if (!data || !is_packed_picture(data, size)) return std::nullopt;
  const int64_t width = get_u32(data + 8);
  const int64_t height = get_u32(data + 12);
  if (!side_ok(width) || !side_ok(height)) return std::nullopt;
  const size_t raw = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  UnpackedRgb out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.reset(allocate_pixels(raw));
  if (!out.rgb) return std::nullopt;
  // One inflate that must fill the buffer exactly: a short stream, a longer one
  // or trailing bytes after its end all mean a damaged form.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data + kPackedHeaderSize);
  z.avail_in = static_cast<uInt>(size - kPackedHeaderSize);
  z.next_out = out.rgb.get();
  z.avail_out = static_cast<uInt>(raw);
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace quorvix::gui
