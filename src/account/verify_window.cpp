#include "account/verify_window.hpp"

#include <algorithm>
#include <cstring>

#include "account/account_windows.hpp"
#include "account/replies.hpp"
#include "ui/form.hpp"

namespace quorvix {

namespace aw = account_ui;

namespace {
constexpr const char* kCanvas = "画板1";
constexpr const char* kBottomBand = "图片框2";
constexpr const char* kConfirm = "_确定";
constexpr int kReloadMs = 500;
constexpr int kBandsHeight = 85;
constexpr int kBottomBandHeight = 54;
constexpr int kMaxSide = 16384;  // larger pictures are not verification pictures

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint32_t be32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
unsigned u16(std::string_view b, size_t at, bool big) {
  const unsigned x = static_cast<unsigned char>(b[at]);
  const unsigned y = static_cast<unsigned char>(b[at + 1]);
  return big ? (x << 8) | y : (y << 8) | x;
}

std::optional<std::pair<int, int>> checked(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

std::optional<std::pair<int, int>> tiff_size(std::string_view f) {
  const bool big = f[0] == 'M';
  const uint32_t ifd = big ? be32(f, 4) : le32(f, 4);
  if (ifd > f.size() || f.size() - ifd < 2) return std::nullopt;
  const unsigned n = u16(f, ifd, big);
  int64_t w = 0, h = 0;
  for (unsigned i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
    if (e + 12 > f.size()) return std::nullopt;
    const unsigned tag = u16(f, e, big);
    const unsigned type = u16(f, e + 2, big);
    const int64_t v = type == 3 ? u16(f, e + 8, big) : (big ? be32(f, e + 8) : le32(f, e + 8));
    if (tag == 256) w = v;
    if (tag == 257) h = v;
  }
  return checked(w, h);
}
}  // namespace

std::optional<VerifyBlob> parse_verify_blob(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  const int32_t n = static_cast<int32_t>(le32(blob, blob.size() - 4));
  if (n < 0) return std::nullopt;
  // 16 * n computed in 64 bits: a lying count cannot wrap around.
  const uint64_t regions_bytes = 16ULL * static_cast<uint64_t>(n);
  if (regions_bytes > blob.size() - 4) return std::nullopt;
  VerifyBlob out;
  const size_t picture_bytes = blob.size() - 4 - static_cast<size_t>(regions_bytes);
  out.picture.assign(blob.substr(0, picture_bytes));
  out.regions.reserve(static_cast<size_t>(n));
  for (size_t at = picture_bytes; at + 4 < blob.size(); at += 16) {
    VerifyRegion r;
    r.left = static_cast<int32_t>(le32(blob, at));
    r.top = static_cast<int32_t>(le32(blob, at + 4));
    r.right = static_cast<int32_t>(le32(blob, at + 8));
    r.bottom = static_cast<int32_t>(le32(blob, at + 12));
    out.regions.push_back(r);
  }
  return out;
}

std::optional<std::pair<int, int>> image_size(std::string_view f) {
  if (f.size() >= 24 && f.substr(0, 8) == "\x89PNG\r\n\x1a\n" && f.substr(12, 4) == "IHDR")
    return checked(be32(f, 16), be32(f, 20));
  if (f.size() >= 26 && f.substr(0, 2) == "BM") {
    const int32_t w = static_cast<int32_t>(le32(f, 18));
    const int32_t h = static_cast<int32_t>(le32(f, 22));
    return checked(w, h < 0 ? -static_cast<int64_t>(h) : h);  // negative height: top-down rows
  }
  if (f.size() >= 10 && (f.substr(0, 6) == "GIF87a" || f.substr(0, 6) == "GIF89a"))
    return checked(u16(f, 6, false), u16(f, 8, false));
  if (f.size() >= 8 &&
      (f.substr(0, 4) == std::string_view("II*\0", 4) || f.substr(0, 4) == std::string_view("MM\0*", 4)))
    return tiff_size(f);
  if (f.size() >= 4 && static_cast<unsigned char>(f[0]) == 0xFF && static_cast<unsigned char>(f[1]) == 0xD8) {
    size_t at = 2;
    while (at + 4 <= f.size()) {
      if (static_cast<unsigned char>(f[at]) != 0xFF) return std::nullopt;
      const unsigned marker = static_cast<unsigned char>(f[at + 1]);
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      const unsigned len = u16(f, at + 2, true);
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (at + 9 > f.size()) return std::nullopt;
        return checked(u16(f, at + 7, true), u16(f, at + 5, true));
      }
      if (len < 2) return std::nullopt;
      at += 2 + len;
    }
  }
  return std::nullopt;
}

VerifyWindow::VerifyWindow(AccountContext& ctx) : ctx_(ctx) {
  ctx_.events->on(ui::EventKind::click, aw::kVerify, kConfirm, [this](const ui::Event&) { confirm(); });
  ctx_.events->on(ui::EventKind::click, aw::kVerify, aw::kCancel, [this](const ui::Event&) { close(); });
  ctx_.events->on(ui::EventKind::close, aw::kVerify, "", [this](const ui::Event&) { close(); });
}

VerifyWindow::~VerifyWindow() {
  if (timer_) ctx_.timers->stop(timer_);
}

bool VerifyWindow::exists() const {
  return aw::is_visible(*ctx_.windows, aw::kVerify);
}

void VerifyWindow::open() {
  if (exists()) return;
  ui::WindowModel& w = ctx_.windows->get(aw::kVerify);
  if (ui::WindowModel* main = ctx_.windows->find(std::string(ui::kMainWindow)))
    w.set_rect(ui::centred_over(main->rect(), w.rect()));
  w.set_visible(true);
  load_picture();
  timer_ = ctx_.timers->start(kReloadMs, [this] { load_picture(); });
}

void VerifyWindow::close() {
  if (timer_) ctx_.timers->stop(timer_);
  timer_ = 0;
  regions_.clear();
  selection_.clear();
  marks_.clear();
  picture_.clear();
  if (ui::WindowModel* w = ctx_.windows->find(aw::kVerify)) aw::reset_window(*w);
}

void VerifyWindow::load_picture() {
  if (!ctx_.replies) return;
  std::string& waiting = ctx_.replies->verify_picture();
  if (waiting.empty()) return;
  selection_.clear();
  if (waiting.size() <= 1) {
    draw_marks();
    return;
  }
  const std::string blob = std::move(waiting);
  waiting.clear();
  std::optional<VerifyBlob> parsed = parse_verify_blob(blob);
  std::optional<std::pair<int, int>> size;
  if (parsed) size = image_size(parsed->picture);
  if (!parsed || !size) {
    draw_marks();
    return;  // the blob is dropped; the window keeps what it showed
  }
  regions_ = std::move(parsed->regions);
  picture_ = std::move(parsed->picture);
  ui::WindowModel& w = ctx_.windows->get(aw::kVerify);
  const auto [pw, ph] = *size;
  ui::Rect wr = w.rect();
  wr.h = ph + kBandsHeight;
  w.set_rect(wr);
  ui::Rect band = w.control(kBottomBand)->rect;
  band.y = wr.h - kBottomBandHeight;
  w.set_rect(kBottomBand, band);
  ui::Rect canvas = w.control(kCanvas)->rect;
  canvas.w = pw;
  canvas.h = ph;
  canvas.x = (wr.w - pw) / 2;
  w.set_rect(kCanvas, canvas);
  static int generation = 0;
  w.set_picture(kCanvas, "verify:" + std::to_string(++generation));
  draw_marks();
}

void VerifyWindow::left_click(int x, int y) {
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (!regions_[i].contains(x, y)) continue;
    marks_.push_back(regions_[i]);
    const int number = static_cast<int>(i) + 1;
    if (std::find(selection_.begin(), selection_.end(), number) == selection_.end()) selection_.push_back(number);
    return;
  }
}

void VerifyWindow::right_click(int x, int y) {
  std::erase_if(selection_, [&](int n) { return regions_[static_cast<size_t>(n) - 1].contains(x, y); });
  draw_marks();
}

void VerifyWindow::draw_marks() {
  marks_.clear();
  for (int n : selection_) marks_.push_back(regions_[static_cast<size_t>(n) - 1]);
}

void VerifyWindow::confirm() {
  std::vector<VerifyPoint> points;
  for (int n : selection_) {
    const VerifyRegion& r = regions_[static_cast<size_t>(n) - 1];
    points.push_back({r.left, r.top});
  }
  std::string buffer(kLibraryBufferBytes, '\0');
  if (ctx_.box) ctx_.box->random_code(points, buffer);
  buffer.resize(kLibraryBufferBytes, '\0');
  if (ctx_.send_login_frame) ctx_.send_login_frame(buffer);
}

}  // namespace quorvix
