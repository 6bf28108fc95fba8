#include "picture_store.hpp"

#include <cstring>

#include <wx/mstream.h>

namespace quorvix::gui {

namespace {

const EmbeddedPicture* find_embedded(const std::string& resource) {
  for (const char* ext : {".png", ".gif"}) {
    const std::string file = resource + ext;
    for (const auto& p : embedded_pictures())
      if (file == p.file) return &p;
  }
  return nullptr;
}

}  // namespace

bool PictureStore::has(const std::string& resource) const {
  return find_embedded(resource) != nullptr;
}

const Picture* PictureStore::get(const std::string& resource) {
  if (resource.empty()) return nullptr;
  if (auto it = cache_.find(resource); it != cache_.end()) return it->second.frames.empty() ? nullptr : &it->second;
  Picture& pic = cache_[resource];
  const EmbeddedPicture* e = find_embedded(resource);
  if (!e) return nullptr;
  const bool gif = std::strstr(e->file, ".gif") != nullptr;
  const wxBitmapType type = gif ? wxBITMAP_TYPE_GIF : wxBITMAP_TYPE_PNG;
  int count = 1;
  if (gif) {
    wxMemoryInputStream probe(e->data, e->size);
    count = std::max(1, wxImage::GetImageCount(probe, type));
  }
  for (int i = 0; i < count; ++i) {
    wxMemoryInputStream in(e->data, e->size);
    wxImage img;
    if (!img.LoadFile(in, type, i)) break;
    if (gif && img.HasMask() && !img.HasAlpha()) img.InitAlpha();
    pic.images.push_back(img);
    pic.frames.emplace_back(img);
  }
  if (gif) pic.frame_ms = 120;
  return pic.frames.empty() ? nullptr : &pic;
}

}  // namespace quorvix::gui
