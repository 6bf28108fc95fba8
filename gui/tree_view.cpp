/*
 * Draws the server list as rows of equal height and turns mouse and key input into selection,
 * expansion and callbacks. Loading the items derives depth, subtree ends and shown flags in one
 * pass, and a Fenwick tree over those flags converts between item indices and row numbers.
 * Painting and hit testing start from the first visible row and look up its item, while a toggle
 * updates the flags of one subtree and then the row count. Expansion and selection are kept here
 * as view state, apart from the shared items. Callbacks report user input only, so selecting from
 * code stays silent.
 */
#include "tree_view.hpp"

#include <algorithm>
#include <optional>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "desktop.hpp"
#include "serverlist/server_tree.hpp"
#include "wx_text.hpp"

namespace quorvix::gui {

namespace {
const wxColour kTreeBack(0x16, 0x16, 0x1b);
const wxColour kSelectedUnfocused(0x3a, 0x38, 0x33);
const wxColour kExpander(0xb0, 0xa8, 0x98);

// Colours of the model are 0xRRGGBB; larger values mean "not set".
bool colour_set(uint32_t c) {
  // Zero is a set colour, black; 0xFFFFFFFF is not set.
  return c <= 0xFFFFFF;
}
// For example 0xFFC13D gives red 255, green 193, blue 61.
wxColour rgb(uint32_t c) {
  return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}
uint32_t rgb_of(const wxColour& c) {
  return (static_cast<uint32_t>(c.Red()) << 16) | (static_cast<uint32_t>(c.Green()) << 8) | c.Blue();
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
  // wxAutoBufferedPaintDC requires this style; on_paint then has to fill the whole background
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kTreeBack);
  SetFont(wxFont(wxFontInfo(9).FaceName(skin_font_face())));
  Bind(wxEVT_PAINT, &TreeView::on_paint, this);
  Bind(wxEVT_LEFT_DOWN, &TreeView::on_left_down, this);
  Bind(wxEVT_LEFT_DCLICK, &TreeView::on_left_dclick, this);
  Bind(wxEVT_KEY_DOWN, &TreeView::on_key, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    // The selected row has another background without the focus, so both focus handlers repaint.
    Refresh();
    if (cb_.focus_gained) cb_.focus_gained();
    // Skipped so that the toolkit's own focus handling still runs.
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    if (cb_.focus_lost) cb_.focus_lost();
    e.Skip();
  });
  SetRowCount(0);
}

void TreeView::set_items(const ui::TreeList& items) {
  items_ = items;
  count_ = static_cast<int>(items_.size());
  const auto n = static_cast<size_t>(count_);
  expanded_.assign(n, 0);
  depth_.assign(n, 0);
  subtree_end_.assign(n, 0);
  shown_.assign(n, 0);
  fenwick_.assign(n + 1, 0);
  // One pass with the chain of open ancestors: an item's parent must be on it.
  std::vector<int> open;
  // With parents -1, 0, 0, 0, -1, 4, 4, item 4 closes items 3 and 0, whose subtrees end at 4.
  // Items 4 and 6 are still open after the loop and get the end 7.
  for (int i = 0; i < count_; ++i) {
    expanded_[i] = items_.expanded(i) ? 1 : 0;
    const int parent = items_.parent(i);
    while (!open.empty() && open.back() != parent) {
      subtree_end_[open.back()] = i;
      open.pop_back();
    }
    // Shown when every ancestor is expanded: the parent is shown and expanded.
    const bool shown = open.empty() || (shown_[open.back()] && expanded_[open.back()]);
    // The cap keeps the value within uint8_t. It limits the indentation only, since nesting is
    // taken from the chain.
    depth_[i] = static_cast<uint8_t>(std::min<size_t>(open.size(), 64));
    shown_[i] = shown ? 1 : 0;
    open.push_back(i);
  }
  for (int p : open) subtree_end_[p] = count_;
  // Fenwick tree in O(n): each node adds itself to its parent node.
  rows_ = 0;
  // Shown flags 1, 1, 0, 1 give partial sums 1, 2, 0, 3 and three rows.
  for (int i = 1; i <= count_; ++i) {
    fenwick_[i] += shown_[i - 1];
    rows_ += shown_[i - 1];
    const int up = i + (i & -i);
    if (up <= count_) fenwick_[up] += fenwick_[i];
  }
  top_bit_ = 1;
  while (top_bit_ * 2 <= count_) top_bit_ *= 2;
  // An index still in range stays selected, even if another item now stands there.
  if (selection_ >= count_) selection_ = -1;
  SetRowCount(rows_);
  Refresh();
}

void TreeView::set_shown(int index, bool shown) {
  // Without this test an unchanged item would be counted twice in rows_ and in the sums.
  if (static_cast<bool>(shown_[index]) == shown) return;
  shown_[index] = shown ? 1 : 0;
  const int delta = shown ? 1 : -1;
  rows_ += delta;
  for (int i = index + 1; i <= count_; i += i & -i) fenwick_[i] += delta;
}

// The prefix sum counts the item itself, hence the minus one: the first shown item has row 0.
int TreeView::row_of(int index) const {
  if (index < 0 || index >= count_ || !shown_[index]) return -1;
  int sum = 0;
  for (int i = index + 1; i > 0; i -= i & -i) sum += fenwick_[i];
  return sum - 1;
}

int TreeView::index_of_row(int row) const {
  if (row < 0 || row >= rows_) return -1;
  // The smallest item whose prefix count exceeds row.
  int pos = 0, rest = row;
  // Taking a step on equality passes hidden items. With flags 1, 1, 0, 1 and row 2, step 4 is
  // refused (3 > 2), step 2 leaves rest 0, and step 1 passes hidden item 2, so the result is item
  // 3.
  for (int step = top_bit_; step > 0; step >>= 1) {
    if (pos + step <= count_ && fenwick_[pos + step] <= rest) {
      pos += step;
      rest -= fenwick_[pos];
    }
  }
  return pos;  // 0-based item = 1-based position pos + 1, minus one
}

int TreeView::next_shown(int index) const {
  // After a shown item comes its first child when it is open, else the first item
  // after its subtree; the ancestors of both are those of a shown item, all open.
  const int next = (expanded_[index] && has_children(index)) ? index + 1 : subtree_end_[index];
  return next < count_ ? next : -1;
}

void TreeView::set_selection(int index) {
  selection_ = (index >= 0 && index < count_) ? index : -1;
  if (selection_ >= 0) {
    const int row = row_of(selection_);
    // An item inside a closed group has no row; it is selected without scrolling.
    if (row >= 0 && !IsRowVisible(row)) ScrollToRow(row);
  }
  Refresh();
}

void TreeView::toggle(int index) {
  if (index < 0 || index >= count_ || !has_children(index)) return;
  expanded_[index] = !expanded_[index];
  // Below a closed ancestor only the flag changes. The descendants are hidden already, and the
  // walk from that ancestor reads the flag when it opens.
  if (shown_[index]) {
    // Only this subtree changes: walk it, skipping the subtrees of closed items.
    const bool open = expanded_[index];
    for (int i = index + 1; i < subtree_end_[index];) {
      set_shown(i, open);
      // On opening, a nested closed group gets its own row but its children stay hidden. On
      // closing, every descendant is visited.
      i = (open && !expanded_[i]) ? subtree_end_[i] : i + 1;
    }
  }
  SetRowCount(rows_);
  Refresh();
}

int TreeView::index_at(const wxPoint& p, bool* on_expander) const {
  const int row = static_cast<int>(GetVisibleRowsBegin()) + p.y / kRowHeight;
  // A negative y needs its own test, because integer division turns -5 / 22 into 0. On a miss
  // on_expander is left unwritten.
  if (p.y < 0 || row < 0 || row >= rows_) return -1;
  const int index = index_of_row(row);
  // The zone reaches from the left edge to the start of the label: x below 18 at depth 0, below 34
  // at depth 1. It is reported for items without children too.
  if (on_expander) *on_expander = p.x < 4 + depth_[index] * kIndent + 14;
  return index;
}

void TreeView::on_paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(kTreeBack));
  dc.Clear();
  dc.SetFont(GetFont());
  const int first = static_cast<int>(GetVisibleRowsBegin());
  // The two extra rows cover the partly visible one at the bottom.
  const int last = std::min(rows_, first + size.y / kRowHeight + 2);
  int index = index_of_row(first);
  // Only the first row needs a lookup in the Fenwick tree; next_shown finds each following item
  // directly.
  for (int row = first; row < last && index >= 0; ++row, index = next_shown(index)) {
    const ui::TreeItem item = items_[index];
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
    const int x = 4 + depth_[index] * kIndent;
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
    if (index == selection_) {
      // A label colour close to the selection colour gets a band of its own.
      if (const auto band = label_band_rgb(rgb_of(text), rgb_of(*back))) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(rgb(*band)));
        dc.DrawRectangle(x + 11, r.y + 2, ext.x + 6, kRowHeight - 4);
      }
    }
    dc.DrawText(label, x + 14, r.y + (kRowHeight - ext.y) / 2);
  }
}

void TreeView::on_left_down(wxMouseEvent& e) {
  SetFocus();
  bool on_expander = false;
  const int index = index_at(e.GetPosition(), &on_expander);
  if (index < 0) return;
  if (on_expander && has_children(index)) toggle(index);
  // Reported for each press on an item, even the selected one, whereas select follows only a
  // change and after selection_ is updated.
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
  // The first press of a double click has already toggled a group hit on its expander, so only the
  // rest of the row toggles here.
  if (!on_expander) toggle(index);
  if (cb_.double_click) cb_.double_click(index);
}

void TreeView::on_key(wxKeyEvent& e) {
  if (rows_ == 0) return;
  // With nothing selected, or the selection hidden in a closed group, row is -1, and both Up and
  // Down lead to row 0.
  int row = selection_ >= 0 ? row_of(selection_) : -1;
  switch (e.GetKeyCode()) {
    case WXK_UP:
      row = std::max(0, row - 1);
      break;
    case WXK_DOWN:
      row = std::min(rows_ - 1, row + 1);
      break;
    case WXK_HOME:
      row = 0;
      break;
    case WXK_END:
      row = rows_ - 1;
      break;
    case WXK_LEFT:
    case WXK_RIGHT:
      // Left closes only an open group and Right opens only a closed one.
      if (selection_ >= 0 && has_children(selection_) && expanded_[selection_] == (e.GetKeyCode() == WXK_LEFT))
        toggle(selection_);
      return;
    default:
      e.Skip();
      return;
  }
  if (row < 0) return;
  const int index = index_of_row(row);
  // At either end of the list the row stays the same, and no callback is made.
  if (index != selection_) {
    set_selection(index);
    if (cb_.select) cb_.select(index);
  }
}

}  // namespace quorvix::gui
