// The view's drawing: light controls in model order on their layer, the pictures
// they show, and the animation of animated ones.
#include <algorithm>
#include <cmath>

#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "ui/label_text.hpp"
#include "window_view.hpp"
#include "window_view_parts.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

using ui::ControlKind;
using namespace view_parts;

namespace {

// Breaks a text into lines that fit `width`: at line breaks, else before the first
// character that does not fit (at the last space when the line has one). Stops
// after `max_lines` lines: the rest would not show.
std::vector<wxString> wrap_lines(wxDC& dc, const wxString& text, int width, size_t max_lines) {
  std::vector<wxString> out;
  wxString normalised = text;
  normalised.Replace("\r\n", "\n");
  for (const wxString& para : wxSplit(normalised, '\n', '\0')) {
    if (out.size() >= max_lines) break;
    wxString rest = para;
    while (!rest.empty() && out.size() < max_lines) {
      wxArrayInt widths;
      dc.GetPartialTextExtents(rest, widths);
      size_t fit = 0;
      while (fit < widths.size() && widths[fit] <= width) ++fit;
      if (fit >= rest.length()) {
        out.push_back(rest);
        break;
      }
      if (fit == 0) fit = 1;
      size_t cut = fit;
      const size_t space = rest.rfind(' ', fit);
      if (space != wxString::npos && space > 0 && rest[fit] != ' ' && rest[fit - 1] < 0x80) cut = space + 1;
      out.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
    }
    if (para.empty()) out.push_back(wxString());
  }
  return out;
}

}  // namespace

std::string WindowView::picture_for(const Node& n) const {
  const ui::ControlState* s = state(n);
  if (!s) return {};
  const ui::ControlDef& d = *n.def;
  if (n.kind != ControlKind::picture_button) return s->picture;
  if (!s->enabled) return s->picture_disabled.empty() ? s->picture : s->picture_disabled;
  const bool hovered = hover_ == &n;
  const bool down = pressed_ == &n && hovered;
  // The designed hover and pressed pictures belong to the designed picture; a
  // picture set at run time brings its own "_hover" / "_down" when it has them.
  auto variant = [&](const std::string& designed, const char* suffix) -> std::string {
    if (s->picture == d.picture && !designed.empty()) return designed;
    const std::string own = s->picture + suffix;
    return svc_.pictures->has(own) ? own : std::string();
  };
  if (down) {
    std::string p = variant(d.picture_down, "_down");
    if (!p.empty()) return p;
  }
  if (hovered || down) {
    std::string p = variant(d.picture_hover, "_hover");
    if (!p.empty()) return p;
  }
  return s->picture;
}

const Picture* WindowView::picture_named(const std::string& resource) {
  if (resource.empty()) return nullptr;
  if (svc_.pictures->has(resource)) return svc_.pictures->get(resource);
  if (auto it = generated_.find(resource); it != generated_.end()) return &it->second;
  const std::string* file = svc_.generated_picture ? svc_.generated_picture(resource) : nullptr;
  if (!file || file->empty()) return nullptr;
  wxMemoryInputStream in(file->data(), file->size());
  wxImage image;
  {
    wxLogNull quiet;  // a picture that does not decode shows nothing, without a dialog
    if (!image.LoadFile(in, wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
  }
  generated_.clear();  // one generated picture per view is shown at a time
  Picture& p = generated_[resource];
  p.images.push_back(image);
  p.frames.emplace_back(image);
  return &p;
}

void WindowView::draw_node(wxDC& dc, const Node& n, const wxPoint& origin) {
  const ui::ControlState* s = state(n);
  wxRect r = abs_rect(n.name);
  r.Offset(-origin);
  if (r.width <= 0 || r.height <= 0) return;
  const ui::ControlDef& d = *n.def;

  if (const Picture* pic = picture_named(picture_for(n))) {
    const size_t frame = pic->animated() ? static_cast<size_t>(anim_frame_) % pic->frames.size() : 0;
    const wxBitmap& bmp = pic->frames[frame];
    if (bmp.GetWidth() == r.width && bmp.GetHeight() == r.height) {
      dc.DrawBitmap(bmp, r.GetPosition(), true);
    } else {
      wxImage scaled = pic->images[frame].Scale(r.width, r.height, wxIMAGE_QUALITY_BILINEAR);
      dc.DrawBitmap(wxBitmap(scaled), r.GetPosition(), true);
    }
  }

  switch (n.kind) {
    case ControlKind::label:
    case ControlKind::transparent_label: {
      if (s->text.empty()) break;
      dc.SetFont(font_of(d.font_size));
      dc.SetTextForeground(rgb(d.text_colour));
      const int line_h = dc.GetCharHeight();
      // Inside a container the text may show up to the container's edges.
      wxRect area = r;
      if (!s->parent.empty()) {
        wxRect p = abs_rect(s->parent);
        p.Offset(-origin);
        area.width = std::max(r.width, p.GetRight() + 1 - r.x);
        area.height = std::max(r.height, p.GetBottom() + 1 - r.y);
      }
      // Only what can show is converted, measured and drawn.
      wxString text = wx_gbk(ui::label_visible_text(s->text, area.width, area.height, line_h));
      // A label with room for one line shows one line; taller ones wrap.
      std::vector<wxString> lines;
      if (r.height >= 2 * line_h) {
        lines = wrap_lines(dc, text, r.width, static_cast<size_t>(ui::label_visible_lines(area.height, line_h)));
      } else {
        text.Replace("\r\n", " ");
        text.Replace("\n", " ");
        lines.push_back(text);
      }
      // Clipped to its own rectangle, or, inside a container, to the container
      // (a scrolling notice is sized by its text's byte length, not its glyphs).
      std::optional<wxDCClipper> clip;
      if (s->parent.empty()) clip.emplace(dc, r);
      const int total = line_h * static_cast<int>(lines.size());
      int y = r.y + std::max(0, (r.height - total) / 2);
      if (total > r.height) y = r.y;
      for (const auto& line : lines) {
        const int w = dc.GetTextExtent(line).x;
        int x = r.x;
        if (d.align == ui::TextAlign::centre) x = r.x + (r.width - w) / 2;
        if (d.align == ui::TextAlign::right) x = r.GetRight() + 1 - w;
        dc.DrawText(line, x, y);
        y += line_h;
      }
      break;
    }
    case ControlKind::canvas: {
      // Marks: outlined rectangles in the picture's pixels, clipped to the canvas.
      if (s->marks.empty()) break;
      wxDCClipper clip(dc, r);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.SetPen(wxPen(wxColour(0xff, 0xd8, 0x20), 2));  // bright against any picture
      for (const ui::Rect& m : s->marks) dc.DrawRectangle(r.x + m.x, r.y + m.y, m.w, m.h);
      break;
    }
    case ControlKind::progress: {
      dc.SetPen(wxPen(wxColour(0x3a, 0x33, 0x27)));
      dc.SetBrush(wxBrush(wxColour(0x12, 0x11, 0x16)));
      dc.DrawRoundedRectangle(r, r.height / 2.0);
      const int v = std::clamp(s->value, 0, 100);
      if (v > 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(0xff, 0xc1, 0x3d)));
        dc.DrawRoundedRectangle(wxRect(r.x + 1, r.y + 1, (r.width - 2) * v / 100, r.height - 2), (r.height - 2) / 2.0);
      }
      break;
    }
    case ControlKind::combo: {
      const bool hovered = hover_ == &n;
      dc.SetPen(wxPen(hovered ? wxColour(0xff, 0xc1, 0x3d) : wxColour(0x6b, 0x55, 0x2a)));
      dc.SetBrush(wxBrush(s->enabled ? wxColour(0x1b, 0x1a, 0x1f) : wxColour(0x26, 0x26, 0x29)));
      dc.DrawRoundedRectangle(r, 3);
      dc.SetFont(font_of(d.font_size));
      dc.SetTextForeground(s->enabled ? wxColour(0xfe, 0xf3, 0xd8) : wxColour(0x7a, 0x76, 0x70));
      wxString label;
      if (s->selection >= 0 && s->selection < static_cast<int>(s->items.size()))
        label = wx_gbk(s->items[s->selection]);
      else
        label = wx_gbk(s->text);
      wxDCClipper clip(dc, wxRect(r.x + 1, r.y, r.width - 16, r.height));
      dc.DrawText(label, r.x + 6, r.y + (r.height - dc.GetCharHeight()) / 2);
      dc.DestroyClippingRegion();
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(0xff, 0xc1, 0x3d)));
      const int ax = r.GetRight() - 12, ay = r.y + r.height / 2 - 2;
      const wxPoint tri[3] = {{ax, ay}, {ax + 8, ay}, {ax + 4, ay + 5}};
      dc.DrawPolygon(3, tri);
      break;
    }
    default:
      break;
  }
}

void WindowView::paint_layer(Layer& layer, wxDC& dc) {
  const wxPoint origin = layer.origin();
  dc.SetBackground(wxBrush(wxColour(0x0f, 0x0f, 0x12)));
  dc.Clear();
  if (layer.host().empty()) {
    if (const Picture* bg = svc_.pictures->get(model_.def().background)) dc.DrawBitmap(bg->frames[0], 0, 0, false);
  } else if (Node* host = find(layer.host())) {
    draw_node(dc, *host, origin);
  }
  for (const auto& n : nodes_) {
    if (n.layer != &layer || !effective_visible(n.name)) continue;
    const ui::ControlState* s = state(n);
    // A control inside a container is clipped to the container, or to the part
    // of it the control is shown in.
    std::optional<wxDCClipper> clip;
    if (!s->parent.empty()) {
      wxRect pr = abs_rect(s->parent);
      if (const ui::Rect& in = n.def->shown_in; in.w > 0) pr = wxRect(pr.x + in.x, pr.y + in.y, in.w, in.h);
      pr.Offset(-origin);
      clip.emplace(dc, pr);
    }
    draw_node(dc, n, origin);
  }
}

void WindowView::update_animation() {
  bool wanted = false;
  if (frame_ && frame_->IsShown()) {
    for (const auto& n : nodes_) {
      if (!effective_visible(n.name)) continue;
      const Picture* pic = svc_.pictures->get(picture_for(n));
      if (pic && pic->animated()) {
        wanted = true;
        break;
      }
    }
  }
  if (wanted && !anim_timer_.IsRunning())
    anim_timer_.Start(120);
  else if (!wanted && anim_timer_.IsRunning())
    anim_timer_.Stop();
}

void WindowView::animate() {
  ++anim_frame_;
  if (!frame_->IsShown()) {
    update_animation();
    return;
  }
  for (auto& n : nodes_) {
    if (!effective_visible(n.name)) continue;
    const Picture* pic = svc_.pictures->get(picture_for(n));
    if (!pic || !pic->animated()) continue;
    if (n.own_layer)
      n.own_layer->Refresh(false);
    else if (n.layer)
      refresh_node(n);
  }
}

wxColour WindowView::sample_background(const wxRect& r) {
  // The colour under the middle of the left edge, from the window background and
  // the pictures drawn over it.
  const wxPoint p(r.x + 2, r.y + r.height / 2);
  wxColour c(0x1b, 0x1a, 0x1f);
  auto sample = [&](const std::string& resource, const wxRect& at) {
    const Picture* pic = svc_.pictures->get(resource);
    if (!pic || !at.Contains(p)) return;
    const wxImage& img = pic->images[0];
    const int x = (p.x - at.x) * img.GetWidth() / std::max(1, at.width);
    const int y = (p.y - at.y) * img.GetHeight() / std::max(1, at.height);
    if (img.HasAlpha() && img.GetAlpha(x, y) < 128) return;
    c = wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
  };
  sample(model_.def().background, wxRect(0, 0, model_.rect().w, model_.rect().h));
  for (const auto& n : nodes_)
    if (!n.native && effective_visible(n.name)) sample(picture_for(n), abs_rect(n.name));
  return c;
}

}  // namespace quorvix::gui
