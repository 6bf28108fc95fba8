// The overlay picture of a main-window-sized snapshot: blur (quarter size and
// back) and darkening, computed once per secondary window that opens.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ui/overlay.hpp"

namespace {

quorvix::ui::Image test_snapshot(int w, int h) {
  quorvix::ui::Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  uint32_t seed = 12345;
  for (size_t i = 0; i < img.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    img.rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(seed >> 24);
  }
  return img;
}

void BM_OverlayPicture(benchmark::State& state) {
  const auto shot = test_snapshot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  quorvix::ui::Image out;
  for (auto _ : state) {
    quorvix::ui::make_overlay_picture(shot, out);
    benchmark::DoNotOptimize(out.rgba.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(shot.rgba.size()));
}
BENCHMARK(BM_OverlayPicture)->Args({1280, 728})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// As show_overlay does it: a fresh result each time.
void BM_OverlayPictureFresh(benchmark::State& state) {
  const auto shot = test_snapshot(1280, 728);
  for (auto _ : state) {
    auto out = quorvix::ui::make_overlay_picture(shot);
    benchmark::DoNotOptimize(out.rgba.data());
  }
}
BENCHMARK(BM_OverlayPictureFresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
