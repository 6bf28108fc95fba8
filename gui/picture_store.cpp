#include "picture_store.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <wx/mstream.h>
#include <wx/rawbmp.h>

#include "packed_picture.hpp"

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

const EmbeddedPicture* find_packed(const std::string& resource) {
  const EmbeddedPicture* e = find_embedded(resource);
  return e && is_packed_picture(e->data, e->size) ? e : nullptr;
}

// Pictures unpacked by the worker of unpack_pictures_ahead. Each name is in
// `pending` from the call until the worker has put its result in `ready`; a
// store takes the result out, so each unpacked buffer has one owner at a time.
class AheadQueue {
 public:
  static AheadQueue& instance() {
    static AheadQueue queue;
    return queue;
  }

  void start(std::vector<const EmbeddedPicture*> pictures, std::vector<std::string> names) {
    std::lock_guard lock(mu_);
    if (!pending_.empty() || !ready_.empty() || names.empty()) return;
    pending_.insert(names.begin(), names.end());
    if (worker_.joinable()) worker_.join();  // an earlier worker that has finished
    try {
      worker_ = std::thread([this, pictures = std::move(pictures), names = std::move(names)] {
        for (size_t i = 0; i < pictures.size(); ++i) {
          auto unpacked = unpack_rgb(pictures[i]->data, pictures[i]->size);
          std::lock_guard done(mu_);
          pending_.erase(names[i]);
          ready_.emplace(names[i], std::move(unpacked));
          cv_.notify_all();
        }
      });
    } catch (const std::system_error&) {
      pending_.clear();  // no worker: each store unpacks for itself
    }
  }

  // The worker's result for a name it was given: waits while it is pending.
  // nullopt when the name was never given (or already taken); an inner
  // nullopt when the worker could not unpack it.
  std::optional<std::optional<UnpackedRgb>> take(const std::string& resource) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pending_.count(resource) == 0; });
    auto it = ready_.find(resource);
    if (it == ready_.end()) return std::nullopt;
    auto out = std::move(it->second);
    ready_.erase(it);
    return out;
  }

  ~AheadQueue() {
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> pending_;
  std::map<std::string, std::optional<UnpackedRgb>> ready_;
  std::thread worker_;
};

// The bitmap of an opaque picture written straight from its pixels: the same
// pixels as wxBitmap(image), without the toolkit's conversion pass over the
// image.
wxBitmap opaque_bitmap(const wxImage& image) {
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  wxBitmap bitmap;
  if (!bitmap.Create(w, h, 24)) return wxBitmap(image);
  wxNativePixelData data(bitmap);
  if (!data) return wxBitmap(image);
  wxNativePixelData::Iterator row_start(data);
  const unsigned char* src = image.GetData();
  for (int y = 0; y < h; ++y) {
    wxNativePixelData::Iterator p = row_start;
    for (int x = 0; x < w; ++x, ++p, src += 3) {
      p.Red() = src[0];
      p.Green() = src[1];
      p.Blue() = src[2];
    }
    row_start.OffsetY(data, 1);
  }
  return bitmap;
}

}  // namespace

void unpack_pictures_ahead(const std::vector<std::string>& resources) {
  std::vector<const EmbeddedPicture*> pictures;
  std::vector<std::string> names;
  for (const std::string& r : resources) {
    const EmbeddedPicture* e = find_packed(r);
    if (!e || std::find(names.begin(), names.end(), r) != names.end()) continue;
    pictures.push_back(e);
    names.push_back(r);
  }
  AheadQueue::instance().start(std::move(pictures), std::move(names));
}

bool PictureStore::has(const std::string& resource) const {
  return find_embedded(resource) != nullptr;
}

const Picture* PictureStore::get(const std::string& resource) {
  if (resource.empty()) return nullptr;
  if (auto it = cache_.find(resource); it != cache_.end()) return it->second.frames.empty() ? nullptr : &it->second;
  Picture& pic = cache_[resource];
  const EmbeddedPicture* e = find_embedded(resource);
  if (!e) return nullptr;
  if (is_packed_picture(e->data, e->size)) {
    // An opaque picture packed at build time: the pixels wx's PNG decoder gives.
    auto ahead = AheadQueue::instance().take(resource);
    auto unpacked = ahead ? std::move(*ahead) : unpack_rgb(e->data, e->size);
    if (!unpacked) return nullptr;
    // The image takes the malloc'd buffer over.
    const wxImage image(unpacked->width, unpacked->height, unpacked->rgb.release(), false);
    pic.images.push_back(image);
    pic.frames.push_back(opaque_bitmap(image));
    return &pic;
  }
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
