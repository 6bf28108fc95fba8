#pragma once
// The server tree: a flat list of tree items in pre-order (groups and their
// servers) drawn with each item's own text and background colours. A selected
// item of a focused tree gets the palette's selection background (entry 152); an
// item whose text colour is unset (above 0xFFFFFF) keeps the tree's default
// colours.
//
// The items are shared with the window model, never copied. Everything a paint, a
// selection or a toggle needs per item is computed once per set_items (O(n)):
// depth, whether it has children, where its subtree ends. Which items are shown
// is kept in a Fenwick tree of 0/1 weights, so row <-> item is O(log n), a paint
// reads only the rows on screen, and a toggle costs the toggled group's size.
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/vscroll.h>

#include "ui/window_model.hpp"

namespace quorvix::gui {

class TreeView : public wxVScrolledWindow {
 public:
  struct Callbacks {
    std::function<void(int index)> left_press;
    std::function<void(int index)> select;  // the user chose another item
    std::function<void(int index)> double_click;
    std::function<void()> focus_gained, focus_lost;
  };

  TreeView(wxWindow* parent, const wxRect& rect, const wxColour& default_text, Callbacks callbacks);

  // Replaces the items; expansion comes from the items. Items whose parent is not
  // an earlier ancestor in pre-order are laid out at the top level.
  void set_items(const ui::TreeList& items);
  // Selects an item (-1: none) and scrolls it into view. No callback.
  void set_selection(int index);
  int selection() const { return selection_; }
  // Expands or collapses a group item (view state).
  void toggle(int index);

  static wxColour selected_focused_background();

 private:
  wxCoord OnGetRowHeight(size_t) const override { return kRowHeight; }
  // Shown rows: a Fenwick tree over the items (1 = the item has a row).
  void set_shown(int index, bool shown);
  int row_of(int index) const;      // -1 when hidden
  int index_of_row(int row) const;  // the item with that row
  int next_shown(int index) const;  // the item of the next row after a shown item
  bool has_children(int index) const { return subtree_end_[index] > index + 1; }
  int index_at(const wxPoint& p, bool* on_expander) const;
  void on_paint(wxPaintEvent&);
  void on_left_down(wxMouseEvent&);
  void on_left_dclick(wxMouseEvent&);
  void on_key(wxKeyEvent&);

  static constexpr int kRowHeight = 22;
  static constexpr int kIndent = 16;
  ui::TreeList items_;
  int count_ = 0;
  std::vector<uint8_t> expanded_;  // view state
  std::vector<uint8_t> depth_;     // capped at 64
  std::vector<int> subtree_end_;   // one past the item's last descendant
  std::vector<int> fenwick_;       // 1-based partial sums of the shown flags
  std::vector<uint8_t> shown_;
  int rows_ = 0;     // shown items
  int top_bit_ = 0;  // highest power of two <= count_
  int selection_ = -1;
  wxColour default_text_;
  Callbacks cb_;
};

}  // namespace quorvix::gui
