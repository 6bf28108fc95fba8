#include "account/verify_window.hpp"

#include <algorithm>
#include <cstring>

#include "account/account_windows.hpp"
#include "account/replies.hpp"
#include "base/diag_log.hpp"
#include "ui/form.hpp"

namespace quorvix {

namespace aw = account_ui;

namespace {
constexpr const char* kCanvas = ui::verify_controls::kCanvas;
constexpr const char* kBottomBand = ui::verify_controls::kBottomBand;
constexpr const char* kConfirm = ui::verify_controls::kConfirm;
constexpr int kReloadMs = 500;
constexpr int kBandsHeight = 85;
constexpr int kBottomBandHeight = 54;
}  // namespace

VerifyWindow::VerifyWindow(const AccountWindowNeeds& needs) : needs_(needs) {
  needs_.events.on(ui::EventKind::click, aw::kVerify, kConfirm, [this](const ui::Event&) { confirm(); });
  needs_.events.on(ui::EventKind::click, aw::kVerify, aw::kCancel, [this](const ui::Event&) { close(); });
  needs_.events.on(ui::EventKind::close, aw::kVerify, "", [this](const ui::Event&) { close(); });
  // The front end reports canvas clicks in the canvas's pixels, which are the
  // picture's: load_picture sizes the canvas to the picture.
  needs_.events.on(ui::EventKind::click, aw::kVerify, kCanvas, [this](const ui::Event& e) { left_click(e.x, e.y); });
  needs_.events.on(ui::EventKind::right_click, aw::kVerify, kCanvas,
                   [this](const ui::Event& e) { right_click(e.x, e.y); });
}

VerifyWindow::~VerifyWindow() {
  if (timer_) needs_.timers.stop(timer_);
}

bool VerifyWindow::exists() const {
  return aw::is_visible(needs_.windows, aw::kVerify);
}

void VerifyWindow::open(const std::string& opener) {
  if (exists()) return;
  needs_.windows.set_owner(aw::kVerify, opener);
  ui::WindowModel& w = needs_.windows.get(aw::kVerify);
  // Beside the window whose boxes the player is filling in, not over them.
  ui::WindowModel* main = needs_.windows.find(std::string(ui::kMainWindow));
  const ui::WindowModel* by = needs_.windows.find(opener);
  if (main && by)
    w.set_rect(ui::beside(by->rect(), main->rect(), w.rect()));
  else if (main)
    w.set_rect(ui::centred_over(main->rect(), w.rect()));
  w.set_visible(true);
  load_picture();
  timer_ = needs_.timers.start(kReloadMs, [this] { load_picture(); });
}

void VerifyWindow::close() {
  if (timer_) needs_.timers.stop(timer_);
  timer_ = 0;
  regions_.clear();
  selection_.clear();
  marks_.clear();
  picture_.clear();
  picture_name_.clear();
  publish_marks();
  if (ui::WindowModel* w = needs_.windows.find(aw::kVerify)) aw::reset_window(*w);
}

void VerifyWindow::load_picture() {
  std::string& waiting = needs_.replies.verify_picture();
  // A blob of 1 byte or less is no picture: it never replaces the one shown nor
  // touches the player's selection.
  if (waiting.size() <= 1) return;
  selection_.clear();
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
  ui::WindowModel& w = needs_.windows.get(aw::kVerify);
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
  // A new name for every picture, so the front end decodes each one afresh.
  static int generation = 0;
  picture_name_ = "verify:" + std::to_string(++generation);
  w.set_picture(kCanvas, picture_name_);
  draw_marks();
}

const std::string* VerifyWindow::picture_file(const std::string& resource) const {
  // The empty test matters after close, when picture_name_ is empty and would match an empty
  // resource name.
  return !picture_.empty() && resource == picture_name_ ? &picture_ : nullptr;
}

void VerifyWindow::left_click(int x, int y) {
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (!regions_[i].contains(x, y)) continue;
    // The first region containing the point wins. A repeated click adds a second mark but no
    // second number: clicking region 3 twice leaves selection_ as {3}.
    marks_.push_back(regions_[i]);
    publish_marks();
    const int number = static_cast<int>(i) + 1;
    if (std::find(selection_.begin(), selection_.end(), number) == selection_.end()) selection_.push_back(number);
    return;
  }
}

void VerifyWindow::right_click(int x, int y) {
  // Overlapping regions under the point all go, and the rest keep their order: {3, 1, 2} becomes
  // {3, 2} for a point inside region 1 only. Rebuilding the marks also drops repeated ones.
  std::erase_if(selection_, [&](int n) { return regions_[static_cast<size_t>(n) - 1].contains(x, y); });
  draw_marks();
}

void VerifyWindow::draw_marks() {
  marks_.clear();
  for (int n : selection_) marks_.push_back(regions_[static_cast<size_t>(n) - 1]);
  publish_marks();
}

void VerifyWindow::publish_marks() {
  ui::WindowModel* w = needs_.windows.find(aw::kVerify);
  if (!w) return;
  std::vector<ui::Rect> rects;
  rects.reserve(marks_.size());
  for (const VerifyRegion& r : marks_) rects.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
  w->set_marks(kCanvas, std::move(rects));
}

void VerifyWindow::confirm() {
  std::vector<VerifyPoint> points;
  for (int n : selection_) {
    const VerifyRegion& r = regions_[static_cast<size_t>(n) - 1];
    points.push_back({r.left, r.top});
  }
  if (diag_log_enabled()) diag_log("account", "request verification answer");
  std::string buffer(kLibraryBufferBytes, '\0');
  needs_.box.random_code(points, buffer);
  buffer.resize(kLibraryBufferBytes, '\0');
  needs_.login.send_frame(buffer);
}

}  // namespace quorvix
