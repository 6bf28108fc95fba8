/*
 * Tests the picture that covers a window behind a secondary one, and the bookkeeping of such
 * overlays. The OverlayPicture tests feed synthetic snapshots to make_overlay_picture() and
 * measure the blur, the darkening and the edge cases of size. The OverlaysTest cases drive
 * Overlays on a WindowSet with a fake snapshot source, then compare its list, tracking and
 * pictures with the state of the mask control. Pixels are four bytes, with red first and opacity
 * last.
 */
#include "ui/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace quorvix::ui {
namespace {

const std::string kMain(kMainWindow);
const std::string kMask(kMainOverlay);

Image uniform(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

// The parity of the square's column plus row picks the colour. With square 2, pixel (0, 0) gives 0
// + 0, black, and pixel (2, 0) gives 1 + 0, white.
Image checkerboard(int w, int h, int square) {
  Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = ((x / square + y / square) % 2) ? 255 : 0;
      uint8_t* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return img;
}

// Mean absolute difference of the red channel between horizontal and vertical
// neighbours: how much the picture changes from one pixel to the next.
double local_contrast(const Image& img) {
  double sum = 0;
  int n = 0;
  // The last row and column are left out because they lack a neighbour below or to the right. An
  // image one pixel wide or high therefore has no pairs and yields 0.
  for (int y = 0; y + 1 < img.height; ++y)
    for (int x = 0; x + 1 < img.width; ++x) {
      const int v = img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
      sum += std::abs(v - img.rgba[(static_cast<size_t>(y) * img.width + x + 1) * 4]);
      sum += std::abs(v - img.rgba[(static_cast<size_t>(y + 1) * img.width + x) * 4]);
      n += 2;
    }
  return n ? sum / n : 0;
}

double mean_red(const Image& img) {
  double sum = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4) sum += img.rgba[i];
  return sum / (img.rgba.size() / 4);
}

TEST(OverlayPicture, BlursAndDarkensACheckerboard) {
  // All these squares are smaller than the 4x4 blocks the picture is reduced by, and squares of 3
  // do not line up with them.
  for (int square : {1, 2, 3}) {
    SCOPED_TRACE(square);
    const Image shot = checkerboard(1280, 728, square);
    const Image pic = make_overlay_picture(shot);
    ASSERT_EQ(pic.width, 1280);
    ASSERT_EQ(pic.height, 728);
    ASSERT_EQ(pic.rgba.size(), shot.rgba.size());
    // Far lower local contrast than the sharp snapshot (one 255 step per square edge).
    EXPECT_LT(local_contrast(pic), local_contrast(shot) / 8);
    // Darker by 50/255 of the way to black: mean 127.5 becomes about 102.5.
    EXPECT_NEAR(mean_red(pic), 127.5 * 205 / 255, 2.0);
    for (size_t i = 3; i < pic.rgba.size(); i += 4) ASSERT_EQ(pic.rgba[i], 255);
  }
}

TEST(OverlayPicture, AUniformPictureOfAnySizeStaysUniformAndDarkened) {
  // Sizes that do not divide by 4, and sizes too small to blur.
  const int sizes[][2] = {{1, 1}, {3, 5}, {4, 4}, {5, 4}, {13, 7}, {7, 13}, {1280, 728}, {1281, 729}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Image pic = make_overlay_picture(uniform(w, h, 200, 100, 0));
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    // 200 * 205 / 255 = 160.8, 100 * 205 / 255 = 80.4
    EXPECT_TRUE(pic.rgba == uniform(w, h, 161, 80, 0).rgba);
  }
}

TEST(OverlayPicture, BlursThroughAQuarterSizePicture) {
  // One white 4x4 block of a 1280x728 snapshot is one pixel of the 320x182
  // intermediate; scaled back up it spreads over exactly 8x8 pixels.
  Image shot = uniform(1280, 728, 0, 0, 0);
  // The block starts at multiples of 4, so it maps to the single reduced pixel (160, 91). Its
  // centre lies at x = 160.5 * 4 = 642, and linear scaling reaches 4 pixels to each side: columns
  // 638 to 645, and likewise rows 362 to 369. A block off this grid would touch several reduced
  // pixels and spread wider.
  for (int y = 364; y < 368; ++y)
    for (int x = 640; x < 644; ++x) shot.rgba[(static_cast<size_t>(y) * 1280 + x) * 4] = 255;
  const Image pic = make_overlay_picture(shot);
  // The bounds start inverted, so the first lit pixel sets all four, and a fully black picture
  // leaves left at 1280 and fails.
  int left = 1280, right = -1, top = 728, bottom = -1;
  for (int y = 0; y < 728; ++y)
    for (int x = 0; x < 1280; ++x)
      if (pic.rgba[(static_cast<size_t>(y) * 1280 + x) * 4] != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(left, 638);
  EXPECT_EQ(right, 645);
  EXPECT_EQ(top, 362);
  EXPECT_EQ(bottom, 369);
}

TEST(OverlayPicture, EmptyOrMalformedSnapshotGivesAnEmptyPicture) {
  Image bad = uniform(8, 8, 1, 2, 3);
  // 8 x 8 x 4 is 256 bytes; with one removed the buffer no longer matches the stated size.
  bad.rgba.pop_back();
  for (const Image& shot : {Image{}, Image{0, 10, {}}, bad}) {
    const Image pic = make_overlay_picture(shot);
    EXPECT_EQ(pic.width, 0);
    EXPECT_TRUE(pic.rgba.empty());
  }
}

TEST(OverlayPicture, BlurKeepsTheLayoutOfLargeShapes) {
  // Left half white, right half black: the edge is softened over a few pixels but
  // stays where it was.
  Image shot = uniform(64, 16, 0, 0, 0);
  // The edge at x = 32 falls between two 4-pixel blocks, so the reduced picture holds only pure
  // black and white there and the softening comes from scaling up.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) shot.rgba[(y * 64 + x) * 4 + c] = 255;
  const Image pic = make_overlay_picture(shot);
  // Reads row 8, in the middle of the height.
  auto red = [&](int x) { return pic.rgba[(8 * 64 + x) * 4]; };
  // White darkens to 255 * 205 / 255 = 205. Columns 24 and 40 are far enough from the edge to keep
  // their full value.
  EXPECT_EQ(red(0), 205);
  EXPECT_EQ(red(24), 205);
  EXPECT_EQ(red(40), 0);
  EXPECT_EQ(red(63), 0);
  EXPECT_GT(red(31), 0);
  EXPECT_LT(red(31), 205);
  // Brightness may only fall from left to right, so the blur must add no bright or dark fringe
  // beside the edge.
  for (int x = 1; x < 64; ++x) EXPECT_LE(red(x), red(x - 1)) << x;
}

class OverlaysTest : public ::testing::Test {
 protected:
  OverlaysTest() {
    // Records every request, so a test can count the snapshots, and sizes the picture to the
    // window's current rectangle as a real capture would be.
    overlays.set_snapshot_source([this](const std::string& window) -> std::optional<Image> {
      snapshots.push_back(window);
      const Rect r = windows.get(window).rect();
      return checkerboard(r.w, r.h, 2);
    });
  }
  WindowModel& main() { return windows.get(kMain); }
  const ControlState& mask() { return *main().control(kMask); }

  WindowSet windows;
  Overlays overlays{windows};
  std::vector<std::string> snapshots;
};

TEST_F(OverlaysTest, ShowCoversTheHostWithOneFreshPicture) {
  // An unknown host is refused and leaves no entry behind.
  EXPECT_FALSE(overlays.show_overlay("no such window"));
  EXPECT_TRUE(overlays.list().empty());
  EXPECT_FALSE(mask().visible);

  main().set_rect({100, 50, 1280, 728});
  auto first = overlays.show_overlay(kMain);
  ASSERT_TRUE(first);
  EXPECT_TRUE(mask().visible);
  // The mask's rectangle is relative to its host, so it starts at 0, 0 although the window sits at
  // 100, 50.
  EXPECT_EQ(mask().rect, (Rect{0, 0, 1280, 728}));
  EXPECT_EQ(overlays.overlay_of(kMain), first);
  ASSERT_NE(overlays.overlay_picture(kMain), nullptr);
  EXPECT_EQ(overlays.overlay_picture(kMain)->width, 1280);
  EXPECT_TRUE(overlays.tracking(kMain));
  // A copy, because mask() refers to live state that the second show changes.
  const std::string first_picture = mask().picture;
  EXPECT_FALSE(first_picture.empty());

  // Showing again (another secondary window opens) replaces it with a new snapshot.
  auto second = overlays.show_overlay(kMain);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(overlays.list(), std::vector<OverlayId>{*second});
  // One snapshot for each successful show; the refused call at the top took none.
  EXPECT_EQ(snapshots.size(), 2u);
  EXPECT_TRUE(mask().visible);
  EXPECT_NE(mask().picture, first_picture);

  overlays.hide_overlay();
  EXPECT_TRUE(overlays.list().empty());
  EXPECT_FALSE(mask().visible);
  EXPECT_TRUE(mask().picture.empty());
  // A null picture means that no overlay exists, unlike the empty picture of an overlay shown
  // without a snapshot.
  EXPECT_EQ(overlays.overlay_picture(kMain), nullptr);
  EXPECT_FALSE(overlays.tracking(kMain));
  overlays.hide_overlay();  // empty list: nothing happens
  EXPECT_FALSE(mask().visible);
}

TEST_F(OverlaysTest, FollowsTheHostAndGoesWithIt) {
  overlays.show_overlay(kMain);
  main().set_rect({300, 200, 1000, 600});  // moved and resized
  // Only the new size reaches the mask; moving the host leaves its origin at 0, 0.
  EXPECT_EQ(mask().rect, (Rect{0, 0, 1000, 600}));

  overlays.host_destroyed(kMain);
  EXPECT_TRUE(overlays.list().empty());
  EXPECT_FALSE(overlays.tracking(kMain));
  EXPECT_FALSE(mask().visible);
  // No longer followed: a later move leaves the (hidden) control alone.
  main().set_rect({0, 0, 1280, 728});
  // Still the size from before the host went.
  EXPECT_EQ(mask().rect, (Rect{0, 0, 1000, 600}));
}

TEST_F(OverlaysTest, OnePerHostAllRemovedInOrder) {
  const std::string update(kUpdateWindow);
  auto a = overlays.show_overlay(kMain);
  auto b = overlays.show_overlay(update);
  ASSERT_TRUE(a && b);
  // The list keeps the order in which the overlays were shown. hide_overlay() names no host and
  // removes them all.
  EXPECT_EQ(overlays.list(), (std::vector<OverlayId>{*a, *b}));
  EXPECT_TRUE(overlays.tracking(update));
  overlays.hide_overlay();
  EXPECT_TRUE(overlays.list().empty());
  EXPECT_FALSE(overlays.tracking(kMain));
  EXPECT_FALSE(overlays.tracking(update));
}

TEST_F(OverlaysTest, WithoutASnapshotTheOverlayStillCovers) {
  // A failed snapshot does not stop the overlay: the control is still shown, with a picture object
  // of width 0. Code that draws it must look at the size as well as the pointer.
  overlays.set_snapshot_source([](const std::string&) { return std::nullopt; });
  ASSERT_TRUE(overlays.show_overlay(kMain));
  EXPECT_TRUE(mask().visible);
  ASSERT_NE(overlays.overlay_picture(kMain), nullptr);
  EXPECT_EQ(overlays.overlay_picture(kMain)->width, 0);
}

}  // namespace
}  // namespace quorvix::ui
