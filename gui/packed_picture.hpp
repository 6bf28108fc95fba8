#pragma once
// The packed form of an opaque window picture: its RGB bytes, deflated, behind
// a 16-byte header. Unpacking is one inflate into the buffer the image keeps,
// with no per-pixel work, so the large backgrounds cost little at start.
//
//   bytes 0..7   "QVPIXRGB"
//   bytes 8..11  width, little-endian
//   bytes 12..15 height, little-endian
//   then         zlib stream of width * height * 3 bytes (rows top to bottom)
//
// No toolkit types here: unpacking may run on any thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quorvix::gui {

inline constexpr size_t kPackedHeaderSize = 16;
// Larger than any window picture; bounds what a damaged header can ask for.
inline constexpr int kPackedMaxSide = 8192;

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct UnpackedRgb {
  int width = 0;
  int height = 0;
  // width * height * 3 bytes, released with free(): wxImage may take it over.
  std::unique_ptr<unsigned char, FreeDeleter> rgb;
};

// True when the bytes start with the packed form's header.
bool is_packed_picture(const unsigned char* data, size_t size);

// The packed form of width x height RGB pixels ("" when the sizes are out of
// range or deflating fails).
std::string pack_rgb(int width, int height, const unsigned char* rgb);

// The pixels, or nullopt for a damaged form (bad header, sizes out of range,
// a stream that does not inflate to exactly width * height * 3 bytes).
std::optional<UnpackedRgb> unpack_rgb(const unsigned char* data, size_t size);

}  // namespace quorvix::gui
