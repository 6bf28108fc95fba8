#include "tree_view.hpp"

#include <algorithm>
#include <optional>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "wx_text.hpp"

namespace quorvix::gui {

namespace {
const wxColour kTreeBack(0x16, 0x16, 0x1b);
const wxColour kSelectedUnfocused(0x3a, 0x38, 0x33);
const wxColour kExpander(0xb0, 0xa8, 0x98);

// Colours of the model are 0xRRGGBB; larger values mean "not set".
bool colour_set(uint32_t c) {
  return c <= 0xFFFFFF;
}
wxColour rgb(uint32_t c) {
  return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}
}  // namespace

wxColour TreeView::selected_focused_background() {
  // Palette entry 152 is 0x5A696B in the BGR order of its table.
  return wxColour(0x6B, 0x69, 0x5A);
}

TreeView::TreeView(wxWindow* parent, const wxRect& rect, const wxColour& default_text, Callbacks callbacks)
    : wxVScrolledWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxWANTS_CHARS),
      default_text_(default_text),
      cb_(std::move(callbacks)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kTreeBack);
  SetFont(wxFont(wxFontInfo(9).FaceName("WenQuanYi Micro Hei")));
  Bind(wxEVT_PAINT, &TreeView::on_paint, this);
  Bind(wxEVT_LEFT_DOWN, &TreeView::on_left_down, this);
  Bind(wxEVT_LEFT_DCLICK, &TreeView::on_left_dclick, this);
  Bind(wxEVT_KEY_DOWN, &TreeView::on_key, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    if (cb_.focus_gained) cb_.focus_gained();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    if (cb_.focus_lost) cb_.focus_lost();
    e.Skip();
  });
  SetRowCount(0);
}

void TreeView::set_items(const std::vector<ui::TreeItem>& items) {
  items_ = items;
  expanded_.assign(items_.size(), false);
  for (size_t i = 0; i < items_.size(); ++i) expanded_[i] = items_[i].expanded;
  if (selection_ >= static_cast<int>(items_.size())) selection_ = -1;
  rebuild_rows();
}

void TreeView::rebuild_rows() {
  rows_.clear();
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    // Shown when every ancestor is expanded.
    bool shown = true;
    for (int p = items_[i].parent, guard = 0; p >= 0 && p < static_cast<int>(items_.size()) && guard < 64;
         p = items_[p].parent, ++guard)
      if (!expanded_[p]) shown = false;
    if (shown) rows_.push_back(i);
  }
  SetRowCount(rows_.size());
  Refresh();
}

int TreeView::row_of(int index) const {
  auto it = std::find(rows_.begin(), rows_.end(), index);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int TreeView::depth_of(int index) const {
  int d = 0;
  for (int p = items_[index].parent; p >= 0 && p < static_cast<int>(items_.size()) && d < 64; p = items_[p].parent) ++d;
  return d;
}

bool TreeView::has_children(int index) const {
  for (const auto& it : items_)
    if (it.parent == index) return true;
  return false;
}

void TreeView::set_selection(int index) {
  selection_ = (index >= 0 && index < static_cast<int>(items_.size())) ? index : -1;
  if (selection_ >= 0) {
    const int row = row_of(selection_);
    if (row >= 0 && !IsRowVisible(row)) ScrollToRow(row);
  }
  Refresh();
}

void TreeView::toggle(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size()) || !has_children(index)) return;
  expanded_[index] = !expanded_[index];
  rebuild_rows();
}

int TreeView::index_at(const wxPoint& p, bool* on_expander) const {
  const int row = static_cast<int>(GetVisibleRowsBegin()) + p.y / kRowHeight;
  if (p.y < 0 || row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  const int index = rows_[row];
  if (on_expander) *on_expander = p.x < 4 + depth_of(index) * kIndent + 14;
  return index;
}

void TreeView::on_paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(kTreeBack));
  dc.Clear();
  dc.SetFont(GetFont());
  const int first = static_cast<int>(GetVisibleRowsBegin());
  const int last = std::min(static_cast<int>(rows_.size()), first + size.y / kRowHeight + 2);
  for (int row = first; row < last; ++row) {
    const int index = rows_[row];
    const ui::TreeItem& item = items_[index];
    const wxRect r(0, (row - first) * kRowHeight, size.x, kRowHeight);
    const bool custom = colour_set(item.text_colour);
    wxColour text = custom ? rgb(item.text_colour) : default_text_;
    std::optional<wxColour> back;
    if (index == selection_) {
      back = HasFocus() ? selected_focused_background() : kSelectedUnfocused;
    } else if (custom && colour_set(item.back_colour)) {
      back = rgb(item.back_colour);
    }
    if (back) {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(*back));
      dc.DrawRectangle(r);
    }
    const int x = 4 + depth_of(index) * kIndent;
    if (has_children(index)) {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(kExpander));
      const int cy = r.y + kRowHeight / 2;
      if (expanded_[index]) {
        const wxPoint tri[3] = {{x + 1, cy - 3}, {x + 10, cy - 3}, {x + 5, cy + 3}};
        dc.DrawPolygon(3, tri);
      } else {
        const wxPoint tri[3] = {{x + 3, cy - 5}, {x + 3, cy + 5}, {x + 8, cy}};
        dc.DrawPolygon(3, tri);
      }
    }
    dc.SetTextForeground(text);
    const wxString label = wx_gbk(item.text);
    const wxSize ext = dc.GetTextExtent(label);
    dc.DrawText(label, x + 14, r.y + (kRowHeight - ext.y) / 2);
  }
}

void TreeView::on_left_down(wxMouseEvent& e) {
  SetFocus();
  bool on_expander = false;
  const int index = index_at(e.GetPosition(), &on_expander);
  if (index < 0) return;
  if (on_expander && has_children(index)) toggle(index);
  if (cb_.left_press) cb_.left_press(index);
  if (index != selection_) {
    set_selection(index);
    if (cb_.select) cb_.select(index);
  }
}

void TreeView::on_left_dclick(wxMouseEvent& e) {
  bool on_expander = false;
  const int index = index_at(e.GetPosition(), &on_expander);
  if (index < 0) return;
  if (!on_expander) toggle(index);
  if (cb_.double_click) cb_.double_click(index);
}

void TreeView::on_key(wxKeyEvent& e) {
  if (rows_.empty()) return;
  int row = selection_ >= 0 ? row_of(selection_) : -1;
  switch (e.GetKeyCode()) {
    case WXK_UP:
      row = std::max(0, row - 1);
      break;
    case WXK_DOWN:
      row = std::min(static_cast<int>(rows_.size()) - 1, row + 1);
      break;
    case WXK_HOME:
      row = 0;
      break;
    case WXK_END:
      row = static_cast<int>(rows_.size()) - 1;
      break;
    case WXK_LEFT:
    case WXK_RIGHT:
      if (selection_ >= 0 && has_children(selection_) && expanded_[selection_] == (e.GetKeyCode() == WXK_LEFT))
        toggle(selection_);
      return;
    default:
      e.Skip();
      return;
  }
  if (row < 0) return;
  const int index = rows_[row];
  if (index != selection_) {
    set_selection(index);
    if (cb_.select) cb_.select(index);
  }
}

}  // namespace quorvix::gui
