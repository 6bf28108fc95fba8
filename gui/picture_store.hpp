#pragma once
// The window pictures, compiled into the program (resources/pictures/*.png and
// *.gif, named after their resource names) so that an installed copy of the
// launcher carries its own skin. A GIF with several frames is an animation.
// Opaque PNGs are embedded in the packed form of packed_picture.hpp.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/image.h>

namespace quorvix::gui {

struct EmbeddedPicture {
  const char* file;  // "btn_start.png": the source file the data was made from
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

// Starts unpacking the named pictures on a worker thread, so that their pixels
// are ready when a store first asks for them (the store waits for the worker
// when it is still at it). Meant for the main window's pictures, called before
// the toolkit starts; touches no toolkit object. Names that are not packed
// pictures are skipped; a second call adds nothing while the first one's worker
// holds pictures nobody took yet.
void unpack_pictures_ahead(const std::vector<std::string>& resources);

class PictureStore {
 public:
  // UI thread; pictures decode on first use. nullptr for an unknown name.
  const Picture* get(const std::string& resource);
  bool has(const std::string& resource) const;

 private:
  std::map<std::string, Picture> cache_;
};

}  // namespace quorvix::gui
