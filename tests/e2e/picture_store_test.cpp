// The embedded window pictures as the launcher shows them: every picture gives
// the pixels wx decodes from its file in resources/pictures, whether it was
// embedded as it is or packed at build time, and whether it was unpacked ahead
// on the worker or on first use. The bitmaps need a display: an X server of
// the test's own.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "launcher_driver.hpp"
#include "packed_picture.hpp"
#include "picture_store.hpp"
#include "toolkit_suite.hpp"

namespace quorvix::e2e {
namespace {

namespace fs = std::filesystem;

// The RGB bytes of an image, with its alpha plane and mask colour when it has them.
std::string pixels_of(const wxImage& img) {
  const size_t n = static_cast<size_t>(img.GetWidth()) * img.GetHeight();
  std::string out(reinterpret_cast<const char*>(img.GetData()), n * 3);
  if (img.HasAlpha()) out.append("|alpha|").append(reinterpret_cast<const char*>(img.GetAlpha()), n);
  if (img.HasMask())
    out += "|mask " + std::to_string(img.GetMaskRed()) + "," + std::to_string(img.GetMaskGreen()) + "," +
           std::to_string(img.GetMaskBlue());
  return out;
}

class PictureStoreTest : public ToolkitSuite {
 protected:
  void SetUp() override { ASSERT_TRUE(toolkit_ok()) << "cannot start Xvfb and the toolkit"; }
};

TEST_F(PictureStoreTest, EveryPictureShowsThePixelsOfItsFile) {
  // Half of the big opaque ones go through the worker, the rest are unpacked on
  // first use; names that are no packed picture are passed over.
  gui::unpack_pictures_ahead({"main_bg", "browser_loading", "logo", "no_such_picture", "main_bg"});
  gui::PictureStore store;
  int files = 0;
  int packed = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVIX_SOURCE_DIR) / "resources" / "pictures")) {
    const fs::path file = entry.path();
    const std::string ext = file.extension().string();
    if (ext != ".png" && ext != ".gif") continue;
    const std::string resource = file.stem().string();
    SCOPED_TRACE(resource);
    ++files;
    const wxBitmapType type = ext == ".gif" ? wxBITMAP_TYPE_GIF : wxBITMAP_TYPE_PNG;
    const int frames = ext == ".gif" ? wxImage::GetImageCount(file.string(), type) : 1;
    const gui::Picture* pic = store.get(resource);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->images.size(), static_cast<size_t>(frames));
    ASSERT_EQ(pic->frames.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      wxImage expected;
      ASSERT_TRUE(expected.LoadFile(file.string(), type, i));
      if (type == wxBITMAP_TYPE_GIF && expected.HasMask() && !expected.HasAlpha()) expected.InitAlpha();
      const wxImage& got = pic->images[i];
      ASSERT_EQ(got.GetSize(), expected.GetSize());
      EXPECT_TRUE(pixels_of(got) == pixels_of(expected)) << "frame " << i;
    }
    const auto& all = gui::embedded_pictures();
    const auto embedded = std::find_if(
        all.begin(), all.end(), [&](const gui::EmbeddedPicture& p) { return file.filename().string() == p.file; });
    ASSERT_NE(embedded, all.end());
    const bool is_packed = gui::is_packed_picture(embedded->data, embedded->size);
    if (resource == "main_bg") {
      EXPECT_TRUE(is_packed) << "the largest opaque picture is embedded packed";
    }
    if (!is_packed) continue;
    ++packed;
    // A packed picture's bitmap is written without the toolkit's conversion:
    // it must hold the same pixels as the image.
    EXPECT_FALSE(pic->images[0].HasAlpha());
    EXPECT_TRUE(pixels_of(pic->frames[0].ConvertToImage()) == pixels_of(pic->images[0]));
  }
  EXPECT_GT(files, 100);
  EXPECT_GT(packed, 10) << "the opaque pictures are embedded packed";
}

TEST(PackedPicture, RoundTripsAndRefusesDamagedForms) {
  const unsigned char rgb[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::string good = gui::pack_rgb(2, 3, rgb);
  ASSERT_FALSE(good.empty());
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  const auto back = gui::unpack_rgb(bytes(good), good.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(std::memcmp(back->rgb.get(), rgb, sizeof rgb), 0);

  auto with_u32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  // The same stream under the header of a picture of another size.
  const std::string other = gui::pack_rgb(3, 2, rgb);
  const struct {
    const char* what;
    std::string form;
  } damaged[] = {
      {"empty", ""},
      {"header only", good.substr(0, gui::kPackedHeaderSize)},
      {"other magic", "PNGPIXRG" + good.substr(8)},
      {"zero width", with_u32(8, 0)},
      {"side beyond the limit", with_u32(12, gui::kPackedMaxSide + 1)},
      {"more pixels than the stream holds", with_u32(12, 4)},
      {"fewer pixels than the stream holds", with_u32(12, 2)},
      {"cut stream", good.substr(0, good.size() - 3)},
      {"bytes after the stream", good + "x"},
      {"stream bytes changed",
       good.substr(0, gui::kPackedHeaderSize + 2) + "\xff\xff\xff" + good.substr(gui::kPackedHeaderSize + 5)},
  };
  for (const auto& d : damaged) EXPECT_FALSE(gui::unpack_rgb(bytes(d.form), d.form.size())) << d.what;
  EXPECT_TRUE(gui::unpack_rgb(bytes(other), other.size())) << "the control case unpacks";
  EXPECT_TRUE(gui::pack_rgb(0, 3, rgb).empty());
}

}  // namespace
}  // namespace quorvix::e2e
