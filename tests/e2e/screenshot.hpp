#pragma once
// A screenshot read back for pixel checks.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvix::e2e {

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> px;  // RGB rows
  double at(int x, int y, int ch) const { return px[(static_cast<size_t>(y) * width + x) * 3 + ch]; }
  // Mean brightness (all channels) over a rectangle.
  double mean(int x0, int y0, int w, int h) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) sum += at(x, y, 0) + at(x, y, 1) + at(x, y, 2);
    return sum / (3.0 * w * h);
  }
  // Sum of absolute differences between horizontal neighbours: the detail.
  double detail(int x0, int y0, int w, int h) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x + 1 < x0 + w; ++x)
        for (int ch = 0; ch < 3; ++ch) sum += std::abs(at(x + 1, y, ch) - at(x, y, ch));
    return sum;
  }
};

inline std::optional<Rgb> read_png(const std::filesystem::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGB;
  Rgb out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.px.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) return std::nullopt;
  return out;
}

}  // namespace quorvix::e2e
