// The toolkit of the Windows build reads every picture form the launcher meets:
// its own PNG and GIF pictures and the JPEG verification pictures a login
// server sends (the libraries are cross-built for it, see setup-windows.sh).
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <string>

namespace quorvix::gui {
namespace {

// A picture of unknown form, read as the view reads one.
wxImage read_any(const void* bytes, size_t size) {
  wxMemoryInputStream in(bytes, size);
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_ANY)) return {};
  return image;
}

TEST(PictureFormats, EachFormTheLauncherMeetsIsReadBack) {
  wxInitializer wx;
  ASSERT_TRUE(wx.IsOk());
  wxInitAllImageHandlers();
  wxImage source(12, 8);
  source.SetRGB(wxRect(0, 0, 12, 8), 200, 40, 30);
  for (const auto& [type, name] : {std::pair{wxBITMAP_TYPE_PNG, "PNG"}, {wxBITMAP_TYPE_JPEG, "JPEG"}}) {
    SCOPED_TRACE(name);
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, type));
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    const wxImage read = read_any(bytes.data(), bytes.size());
    ASSERT_TRUE(read.IsOk());
    ASSERT_EQ(read.GetSize(), source.GetSize());
    EXPECT_NEAR(read.GetRed(5, 4), 200, 12);
    EXPECT_NEAR(read.GetGreen(5, 4), 40, 12);
  }
  // The toolkit writes no GIF without a palette: one red pixel, written out.
  const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,   0,
                               0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
  const wxImage read = read_any(gif, sizeof gif);
  ASSERT_TRUE(read.IsOk()) << "GIF";
  EXPECT_EQ(read.GetSize(), wxSize(1, 1));
  EXPECT_EQ(read.GetRed(0, 0), 0xFF);
  EXPECT_EQ(read.GetGreen(0, 0), 0);
}

}  // namespace
}  // namespace quorvix::gui
