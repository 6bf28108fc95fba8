// Build-time tool: prepares the window pictures for embedding.
//
//     quorvix-picture-pack OUT_DIR PICTURE...
//
// Writes OUT_DIR/<name>.pic for every picture. A PNG that decodes to an opaque
// image (no alpha, no mask) is written in the packed form of packed_picture.hpp:
// the very RGB bytes wxWidgets' own PNG decoder gives, so the launcher shows the
// same pixels while skipping PNG's filters and wx's per-pixel conversion at
// start. Any other file (pictures with transparency, animations) is copied as
// it is. Each output is written under a temporary name and renamed into place.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "packed_picture.hpp"

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const fs::path& path, const std::string& bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// The packed form of an opaque PNG, or "" when the picture is kept as it is.
std::string pack_if_opaque(const std::string& file) {
  static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < sizeof kPngSignature || std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) != 0)
    return {};
  wxMemoryInputStream in(file.data(), file.size());
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_PNG) || !image.IsOk()) return {};
  if (image.HasAlpha() || image.HasMask()) return {};
  return quorvix::gui::pack_rgb(image.GetWidth(), image.GetHeight(), image.GetData());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: quorvix-picture-pack OUT_DIR PICTURE...\n";
    return 2;
  }
  wxInitializer wx;
  if (!wx.IsOk()) {
    std::cerr << "quorvix-picture-pack: wxWidgets did not start\n";
    return 1;
  }
  wxLogNull quiet;  // a PNG wx cannot read is copied, not reported in a dialog
  wxImage::AddHandler(new wxPNGHandler);
  const fs::path out_dir = argv[1];
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  int packed = 0;
  for (int i = 2; i < argc; ++i) {
    const fs::path source = argv[i];
    std::string bytes;
    if (!read_file(source, bytes)) {
      std::cerr << "quorvix-picture-pack: cannot read " << source << "\n";
      return 1;
    }
    std::string form = pack_if_opaque(bytes);
    if (!form.empty()) ++packed;
    const fs::path target = out_dir / (source.stem().string() + ".pic");
    if (!write_file(target, form.empty() ? bytes : form)) {
      std::cerr << "quorvix-picture-pack: cannot write " << target << "\n";
      return 1;
    }
  }
  std::cout << "quorvix-picture-pack: " << argc - 2 << " pictures, " << packed << " opaque ones packed\n";
  return 0;
}
