#pragma once
// The window pictures, compiled into the program (resources/pictures/*.png and
// *.gif, named after their resource names) so that an installed copy of the
// launcher carries its own skin. A GIF with several frames is an animation.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>

namespace quorvix::gui {

struct EmbeddedPicture {
  const char* file;  // "btn_start.png"
  const unsigned char* data;
  size_t size;
};
// Generated at build time (pictures_data.cpp).
const std::vector<EmbeddedPicture>& embedded_pictures();

struct Picture {
  std::vector<wxBitmap> frames;  // one for a still picture
  std::vector<wxImage> images;   // the same, for scaling and sampling
  int frame_ms = 100;            // animations: time per frame
  bool animated() const { return frames.size() > 1; }
};

class PictureStore {
 public:
  // UI thread; pictures decode on first use. nullptr for an unknown name.
  const Picture* get(const std::string& resource);
  bool has(const std::string& resource) const;

 private:
  std::map<std::string, Picture> cache_;
};

}  // namespace quorvix::gui
