#include "account/verify_window.hpp"

#include <gtest/gtest.h>

#include "account_rig.hpp"

namespace quorvix {
namespace {

std::string le32(int32_t v) {
  std::string s(4, '\0');
  // The unsigned cast keeps the shift well defined for negative values; 9 becomes 09 00 00 00.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// A PNG header of the given size (enough for the layout), then the regions and count.
std::string png(int w, int h) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s += std::string("\0\0\0\x0d", 4) + "IHDR";
  // Width and height are big-endian, unlike the region numbers, and sit at offsets 16 and 20.
  for (int v : {w, h}) {
    s += static_cast<char>((v >> 24) & 0xFF);
    s += static_cast<char>((v >> 16) & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
  }
  return s + std::string(5, '\0');
}

std::string blob(const std::string& picture, const std::vector<VerifyRegion>& regions, int32_t count) {
  std::string b = picture;
  for (const auto& r : regions) b += le32(r.left) + le32(r.top) + le32(r.right) + le32(r.bottom);
  // The count comes last, so a reader needs it from the end to know where the picture stops: "PIC"
  // with two regions is 3 + 2 * 16 + 4 = 39 bytes.
  return b + le32(count);
}

TEST(VerifyBlob, CountsAndLengthsAreCheckedAgainstTheBlob) {
  const VerifyRegion a{10, 10, 50, 50}, b{60, 10, 100, 50};
  auto ok = parse_verify_blob(blob("PIC", {a, b}, 2));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->picture, "PIC");
  EXPECT_EQ(ok->regions, (std::vector<VerifyRegion>{a, b}));
  auto empty_picture = parse_verify_blob(blob("", {a}, 1));
  ASSERT_TRUE(empty_picture);
  EXPECT_EQ(empty_picture->picture, "");
  // Three regions would need 52 bytes where 39 exist. 0x10000000 regions of 16 bytes make 2^32,
  // which wraps to 0 in 32-bit arithmetic and would seem to fit.
  for (int32_t lying : {3, -1, 0x7FFFFFFF, static_cast<int32_t>(0x10000000)})
    EXPECT_FALSE(parse_verify_blob(blob("PIC", {a, b}, lying))) << lying;
  EXPECT_FALSE(parse_verify_blob("abc"));
}

TEST(VerifyBlob, ImageSizesOfTheFormats) {
  EXPECT_EQ(image_size(png(236, 120)), std::make_pair(236, 120));
  EXPECT_EQ(image_size(std::string("GIF87a\x20\x01\x40\x00", 10)), std::make_pair(288, 64));
  // A negative BMP height marks rows stored from the top down; the size is its absolute value.
  std::string bmp = "BM" + std::string(16, '\0') + le32(40) + le32(-30);
  EXPECT_EQ(image_size(bmp), std::make_pair(40, 30));
  // The E0 segment has to be skipped by its length to reach C0, where the height (0x50) comes
  // before the width (0x64).
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC0\x00\x11\x08\x00\x50\x00\x64", 17);
  EXPECT_EQ(image_size(jpeg), std::make_pair(100, 80));
  std::string tiff = std::string("II*\0", 4) + le32(8) + std::string("\x02\x00", 2) +
                     std::string("\x00\x01\x03\x00\x01\x00\x00\x00\x21\x00\x00\x00", 12) +
                     std::string("\x01\x01\x03\x00\x01\x00\x00\x00\x12\x00\x00\x00", 12);
  EXPECT_EQ(image_size(tiff), std::make_pair(33, 18));
  EXPECT_FALSE(image_size("PIC"));
  EXPECT_FALSE(image_size(png(0, 10)));
}

TEST(VerifyWindow, ClicksSelectRegionsInOrderAndConfirmSendsTheirCorners) {
  AccountRig rig(2);
  rig.replies->verify_picture() = blob(png(236, 120), {{10, 10, 50, 50}, {60, 10, 100, 50}}, 2);
  rig.verify->open("from_editpassword");
  ASSERT_TRUE(rig.verify->exists());
  EXPECT_TRUE(rig.replies->verify_picture().empty());
  ui::WindowModel& w = rig.w("AT56D55");
  EXPECT_EQ(w.rect().h, 205);
  EXPECT_EQ(w.control("图片框2")->rect.y, 151);
  EXPECT_EQ(w.control("画板1")->rect, (ui::Rect{47, 27, 236, 120}));

  // The region test is strict: a click on any of region 1's four edges selects nothing.
  for (const auto& [x, y] : {std::pair{10, 30}, {50, 30}, {30, 10}, {30, 50}}) {
    rig.verify->left_click(x, y);
    EXPECT_TRUE(rig.verify->selection().empty()) << x << "," << y;
  }
  rig.verify->left_click(30, 30);
  rig.verify->left_click(10, 30);  // on the edge: nothing
  rig.verify->left_click(30, 30);  // not added twice
  EXPECT_EQ(rig.verify->selection(), std::vector<int>{1});
  rig.verify->left_click(70, 20);
  rig.verify->right_click(30, 30);
  EXPECT_EQ(rig.verify->selection(), std::vector<int>{2});
  EXPECT_EQ(rig.verify->marks(), (std::vector<VerifyRegion>{{60, 10, 100, 50}}));
  // Clicks reach the canvas with their point; the marks live in its model.
  ui::Event at{ui::EventKind::click, "AT56D55", "画板1"};
  at.x = 20, at.y = 20;
  rig.events.emit(at);
  EXPECT_EQ(w.control("画板1")->marks, (std::vector<ui::Rect>{{60, 10, 40, 40}, {10, 10, 40, 40}}));
  rig.click("AT56D55", "_确定");
  EXPECT_EQ(rig.box.points, (std::vector<VerifyPoint>{{60, 10}, {10, 10}}));
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].size(), 8192u);

  // A new picture empties the selection and resizes the window; a lying one is
  // dropped and leaves the window as it was.
  rig.replies->verify_picture() = blob(png(200, 300), {{0, 0, 5, 5}}, 1);
  rig.advance(500);
  EXPECT_TRUE(rig.verify->selection().empty());
  EXPECT_EQ(w.rect().h, 385);
  EXPECT_EQ(w.control("画板1")->rect.x, 65);
  rig.verify->left_click(2, 2);
  // A picture of 1 byte is none: every tick leaves the window and its marks alone.
  rig.replies->verify_picture() = "x";
  rig.advance(1500);
  EXPECT_EQ(rig.verify->selection(), std::vector<int>{1});
  EXPECT_EQ(w.control("画板1")->marks, (std::vector<ui::Rect>{{0, 0, 5, 5}}));
  rig.replies->verify_picture() = blob(png(10, 10), {}, 9);
  rig.advance(500);
  EXPECT_TRUE(rig.replies->verify_picture().empty());
  EXPECT_EQ(w.rect().h, 385);
  EXPECT_EQ(rig.verify->regions().size(), 1u);

  rig.click("AT56D55", "_取消");
  EXPECT_FALSE(rig.verify->exists());
  EXPECT_TRUE(w.control("画板1")->marks.empty());
  EXPECT_EQ(w.rect().h, 385);  // reset to its designed size
}

// The player was typing in the change window's boxes: the picture opens beside
// that window, inside the main window, never over the boxes.
TEST(VerifyWindow, OpensBesideTheWindowBeingFilledIn) {
  AccountRig rig(2);
  rig.passwords->open_change();
  const ui::Rect opener = rig.w("from_editpassword").rect();
  const ui::Rect main = rig.w("1w7WinFrom").rect();
  rig.replies->verify_picture() = blob(png(236, 120), {{10, 10, 50, 50}}, 1);
  rig.verify->open("from_editpassword");
  const ui::Rect r = rig.w("AT56D55").rect();
  EXPECT_EQ(r.y, opener.y);
  EXPECT_GE(r.x, opener.x + opener.w);
  EXPECT_LE(r.x + r.w, main.x + main.w);
}

}  // namespace
}  // namespace quorvix
