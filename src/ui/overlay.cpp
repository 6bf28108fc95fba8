#include "ui/overlay.hpp"

#include <algorithm>

namespace quorvix::ui {

namespace {

// Black over the picture at 50/255: p * (255 - 50) / 255.
constexpr uint32_t kDarkenOpacity = 50;
constexpr int kBlurFactor = 4;  // radius 2, factor 2 x 2

// The small picture keeps each channel darkened and in 1/256 steps (at most
// 255 * 256), so the up-scaling adds no rounding of its own; its alpha is 255.
constexpr uint32_t kOpaque = 255 * 256;

// Down-scales src_w x src_h RGBA to w x h by averaging the source block that each target
// pixel covers (src_w/w by src_h/h: exactly 4 x 4 when src_w and src_h are multiples of 4), and
// darkens. Rows are summed first (a plain loop over whole rows), then columns.
void shrink_darken(const uint8_t* src, int src_w, int src_h, int w, int h, std::vector<uint16_t>& small) {
  small.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  std::vector<int> x_start(w + 1);
  for (int i = 0; i <= w; ++i) x_start[i] = static_cast<int>(static_cast<int64_t>(i) * src_w / w);
  const size_t row_len = static_cast<size_t>(src_w) * 4;
  std::vector<uint32_t> col(row_len);
  for (int j = 0; j < h; ++j) {
    const int y0 = static_cast<int>(static_cast<int64_t>(j) * src_h / h);
    const int y1 = static_cast<int>(static_cast<int64_t>(j + 1) * src_h / h);
    std::fill(col.begin(), col.end(), 0u);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = src + static_cast<size_t>(y) * row_len;
      uint32_t* c = col.data();
      for (size_t k = 0; k < row_len; ++k) c[k] += row[k];
    }
    uint16_t* out = small.data() + static_cast<size_t>(j) * static_cast<size_t>(w) * 4;
    const uint64_t rows = static_cast<uint64_t>(y1 - y0);
    for (int i = 0; i < w; ++i) {
      uint32_t sum[3] = {0, 0, 0};
      for (int x = x_start[i]; x < x_start[i + 1]; ++x) {
        const size_t b = static_cast<size_t>(x) * 4;
        sum[0] += col[b];
        sum[1] += col[b + 1];
        sum[2] += col[b + 2];
      }
      // average * (255 - 50) / 255 * 256, rounded
      const uint64_t den = rows * static_cast<uint64_t>(x_start[i + 1] - x_start[i]) * 255;
      for (int c = 0; c < 3; ++c)
        out[i * 4 + c] = static_cast<uint16_t>((sum[c] * (uint64_t{255 - kDarkenOpacity} * 256) + den / 2) / den);
      out[i * 4 + 3] = kOpaque;
    }
  }
}

// Bilinear sampling positions: target pixel t of n maps to source position
// (t + 0.5) * m / n - 0.5, clamped to the source, in 1/256 steps.
struct Tap {
  int i0, i1;
  uint32_t f;  // weight of i1, 0..256
};

void make_taps(int n, int m, std::vector<Tap>& taps) {
  taps.resize(n);
  for (int t = 0; t < n; ++t) {
    int64_t pos = (static_cast<int64_t>(2 * t + 1) * m * 128) / n - 128;
    if (pos < 0) pos = 0;
    int i0 = static_cast<int>(pos >> 8);
    uint32_t f = static_cast<uint32_t>(pos & 255);
    if (i0 >= m - 1) {
      i0 = m - 1;
      f = 0;
    }
    taps[t] = {i0, std::min(i0 + 1, m - 1), f};
  }
}

// Up-scales the small picture to src_w x src_h RGBA bilinearly. Values stay within
// 32 bits: 255 * 256 (small) * 256 (across) * 256 (down) < 2^32.
void enlarge(const std::vector<uint16_t>& small, int w, int h, int src_w, int src_h, uint8_t* dst) {
  std::vector<Tap> xt, yt;
  make_taps(src_w, w, xt);
  make_taps(src_h, h, yt);
  // Horizontally interpolated source rows, cached per source row: each serves
  // about four target rows.
  const size_t row_len = static_cast<size_t>(src_w) * 4;
  std::vector<uint32_t> row_a(row_len), row_b(row_len);
  int have_a = -1, have_b = -1;
  auto fill = [&](int sy, std::vector<uint32_t>& row) {
    const uint16_t* s = small.data() + static_cast<size_t>(sy) * static_cast<size_t>(w) * 4;
    uint32_t* r = row.data();
    for (int x = 0; x < src_w; ++x, r += 4) {
      const Tap& t = xt[x];
      const uint16_t* p0 = s + static_cast<ptrdiff_t>(t.i0) * 4;
      const uint16_t* p1 = s + static_cast<ptrdiff_t>(t.i1) * 4;
      const uint32_t f1 = t.f, f0 = 256 - t.f;
      for (int c = 0; c < 4; ++c) r[c] = p0[c] * f0 + p1[c] * f1;
    }
  };
  for (int y = 0; y < src_h; ++y) {
    const Tap& t = yt[y];
    if (have_a != t.i0) {
      if (have_b == t.i0) {
        std::swap(row_a, row_b);
        std::swap(have_a, have_b);
      } else {
        fill(t.i0, row_a);
        have_a = t.i0;
      }
    }
    if (have_b != t.i1) {
      fill(t.i1, row_b);
      have_b = t.i1;
    }
    const uint32_t f1 = t.f, f0 = 256 - t.f;
    const uint32_t* a = row_a.data();
    const uint32_t* b = row_b.data();
    uint8_t* out = dst + static_cast<size_t>(y) * row_len;
    for (size_t k = 0; k < row_len; ++k) out[k] = static_cast<uint8_t>((a[k] * f0 + b[k] * f1 + (1u << 23)) >> 24);
  }
}

}  // namespace

void make_overlay_picture(const Image& snapshot, Image& out) {
  const int src_w = snapshot.width, src_h = snapshot.height;
  if (src_w <= 0 || src_h <= 0 || snapshot.rgba.size() != static_cast<size_t>(src_w) * src_h * 4) {
    out.width = out.height = 0;
    out.rgba.clear();
    return;
  }
  out.width = src_w;
  out.height = src_h;
  out.rgba.resize(static_cast<size_t>(src_w) * src_h * 4);
  const int w = src_w / kBlurFactor, h = src_h / kBlurFactor;
  if (w == 0 || h == 0) {
    // Too small to blur: only darkened.
    const uint8_t* s = snapshot.rgba.data();
    uint8_t* d = out.rgba.data();
    for (size_t i = 0, n = out.rgba.size(); i < n; i += 4) {
      for (int c = 0; c < 3; ++c) d[i + c] = static_cast<uint8_t>((s[i + c] * (255 - kDarkenOpacity) + 127) / 255);
      d[i + 3] = 255;
    }
    return;
  }
  std::vector<uint16_t> small;
  shrink_darken(snapshot.rgba.data(), src_w, src_h, w, h, small);
  enlarge(small, w, h, src_w, src_h, out.rgba.data());
}

Image make_overlay_picture(const Image& snapshot) {
  Image out;
  make_overlay_picture(snapshot, out);
  return out;
}

// ---- Overlays ------------------------------------------------------------------

Overlays::Overlays(WindowSet& windows, SnapshotSource source) : windows_(windows), snapshot_(std::move(source)) {}

Overlays::~Overlays() {
  for (const auto& [host, id] : listeners_)
    if (WindowModel* w = windows_.find(host)) w->unsubscribe(id);
}

std::optional<OverlayId> Overlays::show_overlay(const std::string& window) {
  WindowModel* host = windows_.find(window);
  if (!host) return std::nullopt;
  // Every launcher window is top level, so the host is the window itself.
  if (auto old = overlay_of(window)) remove(*old);

  Entry e;
  e.id = next_id_++;
  e.host = window;
  track(window);
  // The snapshot is taken with the old overlay gone, before the new one shows.
  std::optional<Image> shot = snapshot_ ? snapshot_(window) : std::nullopt;
  e.picture = std::make_shared<const Image>(shot ? make_overlay_picture(*shot) : Image{});
  list_.push_back(e);

  place(window);
  const std::string control(kMainOverlay);
  if (host->control(control)) {
    host->set_picture(control, "overlay:" + std::to_string(e.id));
    host->set_visible(control, true);
  }
  return e.id;
}

void Overlays::hide_overlay() {
  std::vector<OverlayId> ids;
  for (const auto& e : list_) ids.push_back(e.id);
  for (OverlayId id : ids) remove(id);
  list_.clear();
}

void Overlays::host_destroyed(const std::string& host) {
  if (auto id = overlay_of(host)) remove(*id);
  untrack(host);
}

const Image* Overlays::overlay_picture(const std::string& host) const {
  for (const auto& e : list_)
    if (e.host == host) return e.picture.get();
  return nullptr;
}

std::optional<OverlayId> Overlays::overlay_of(const std::string& host) const {
  for (const auto& e : list_)
    if (e.host == host) return e.id;
  return std::nullopt;
}

std::vector<OverlayId> Overlays::list() const {
  std::vector<OverlayId> ids;
  for (const auto& e : list_) ids.push_back(e.id);
  return ids;
}

bool Overlays::tracking(const std::string& host) const {
  return listeners_.count(host) != 0;
}

void Overlays::remove(OverlayId id) {
  auto it = std::find_if(list_.begin(), list_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == list_.end()) return;
  const std::string host = it->host;
  list_.erase(it);
  if (WindowModel* w = windows_.find(host); w && w->control(std::string(kMainOverlay))) {
    const std::string control(kMainOverlay);
    w->set_visible(control, false);
    w->set_picture(control, "");
  }
  untrack(host);
}

void Overlays::place(const std::string& host) {
  WindowModel* w = windows_.find(host);
  if (!w || !w->control(std::string(kMainOverlay))) return;
  // Borderless windows: the client area is the whole window.
  w->set_rect(std::string(kMainOverlay), Rect{0, 0, w->rect().w, w->rect().h});
}

void Overlays::track(const std::string& host) {
  if (listeners_.count(host)) return;
  WindowModel* w = windows_.find(host);
  if (!w) return;
  listeners_[host] = w->subscribe([this, host](const WindowModel&, const std::string& control, Change what) {
    if (control.empty() && what == Change::rect && overlay_of(host)) place(host);
  });
}

void Overlays::untrack(const std::string& host) {
  auto it = listeners_.find(host);
  if (it == listeners_.end()) return;
  if (WindowModel* w = windows_.find(host)) w->unsubscribe(it->second);
  listeners_.erase(it);
}

}  // namespace quorvix::ui
