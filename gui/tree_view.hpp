#pragma once
// The server tree: a flat list of ui::TreeItem (groups and their servers) drawn
// with each item's own text and background colours. A selected item of a focused
// tree gets the palette's selection background (entry 152); an item whose text
// colour is unset (above 0xFFFFFF) keeps the tree's default colours.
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

  // Replaces the items; expansion comes from the items.
  void set_items(const std::vector<ui::TreeItem>& items);
  // Selects an item (-1: none) and scrolls it into view. No callback.
  void set_selection(int index);
  int selection() const { return selection_; }
  // Expands or collapses a group item (view state).
  void toggle(int index);

  static wxColour selected_focused_background();

 private:
  wxCoord OnGetRowHeight(size_t) const override { return kRowHeight; }
  void rebuild_rows();
  int row_of(int index) const;
  int depth_of(int index) const;
  bool has_children(int index) const;
  int index_at(const wxPoint& p, bool* on_expander) const;
  void on_paint(wxPaintEvent&);
  void on_left_down(wxMouseEvent&);
  void on_left_dclick(wxMouseEvent&);
  void on_key(wxKeyEvent&);

  static constexpr int kRowHeight = 22;
  static constexpr int kIndent = 16;
  std::vector<ui::TreeItem> items_;
  std::vector<bool> expanded_;
  std::vector<int> rows_;  // item indices of the visible rows
  int selection_ = -1;
  wxColour default_text_;
  Callbacks cb_;
};

}  // namespace quorvix::gui
