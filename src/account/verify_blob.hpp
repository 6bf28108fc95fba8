#pragma once
// The verification picture blob, read from its end: the last 4 bytes are the
// region count N (signed 32-bit LE), before them N regions of four signed
// 32-bit LE values (left, top, right, bottom), and the picture file is
// everything before. A count below 0, or one whose regions do not fit in the
// blob, refuses the whole blob; nothing is ever read outside it. Pure
// functions, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix {

struct VerifyRegion {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
  bool operator==(const VerifyRegion&) const = default;
};

struct VerifyBlob {
  std::string picture;  // the image file's bytes
  std::vector<VerifyRegion> regions;
};

// None when the blob is 4 bytes or less or its count lies.
std::optional<VerifyBlob> parse_verify_blob(std::string_view blob);

// The pixel size of an image file held in memory; none when it cannot be read.
// The front end's decoder is the real one; this reads the header of PNG, BMP,
// GIF and JPEG files, enough to lay out the window.
std::optional<std::pair<int, int>> image_size(std::string_view file);

}  // namespace quorvix
