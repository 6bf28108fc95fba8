#pragma once
// The items of a tree control. A long server list is shown from its own shared,
// immutable records instead of being copied into the window model and again into
// the widget: the model holds a TreeList, a cheap handle on a TreeSource.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quorvix::ui {

// A tree colour that leaves the tree's own (skinned) colour in place.
inline constexpr uint32_t kDefaultTreeColour = 0xFFFFFFFF;

struct TreeItem {
  std::string text;  // GBK
  int parent = -1;   // index of the group item, -1 for top level
  bool expanded = false;
  uint32_t text_colour = 0x000000;            // 0xRRGGBB
  uint32_t back_colour = kDefaultTreeColour;  // 0xRRGGBB or kDefaultTreeColour
  int64_t data = 0;                           // behaviour's own value (group / server index)
  bool operator==(const TreeItem&) const = default;
};

// Items in pre-order: every item's parent comes before it, and the items of one
// subtree are contiguous. Immutable once shared; any thread may read it.
class TreeSource {
 public:
  virtual ~TreeSource() = default;
  virtual size_t size() const = 0;
  // The whole item; cost independent of size().
  virtual TreeItem item(size_t i) const = 0;
  // Cheap facts the widget reads for every item once.
  virtual int parent(size_t i) const { return item(i).parent; }
  virtual bool expanded(size_t i) const { return item(i).expanded; }
  // The items as a vector when the source is one (for value comparison), else null.
  virtual const std::vector<TreeItem>* as_vector() const { return nullptr; }
};

// Items kept in a vector: small trees, previews and tests.
class VectorTreeSource final : public TreeSource {
 public:
  explicit VectorTreeSource(std::vector<TreeItem> items) : items_(std::move(items)) {}
  size_t size() const override { return items_.size(); }
  TreeItem item(size_t i) const override { return items_[i]; }
  int parent(size_t i) const override { return items_[i].parent; }
  bool expanded(size_t i) const override { return items_[i].expanded; }
  const std::vector<TreeItem>* as_vector() const override { return &items_; }

 private:
  std::vector<TreeItem> items_;
};

// A handle on shared items. Two lists are equal when they share one source, or
// when both hold vectors with equal items.
class TreeList {
 public:
  TreeList() = default;
  TreeList(std::vector<TreeItem> items)  // NOLINT(google-explicit-constructor): a vector is a list
      : source_(items.empty() ? nullptr : std::make_shared<VectorTreeSource>(std::move(items))) {}
  TreeList(std::initializer_list<TreeItem> items) : TreeList(std::vector<TreeItem>(items)) {}
  explicit TreeList(std::shared_ptr<const TreeSource> source) : source_(std::move(source)) {}

  size_t size() const { return source_ ? source_->size() : 0; }
  bool empty() const { return size() == 0; }
  TreeItem operator[](size_t i) const { return source_->item(i); }
  int parent(size_t i) const { return source_->parent(i); }
  bool expanded(size_t i) const { return source_->expanded(i); }
  const std::shared_ptr<const TreeSource>& source() const { return source_; }

  bool operator==(const TreeList& o) const {
    if (source_ == o.source_) return true;
    if (empty() && o.empty()) return true;
    const auto* a = source_ ? source_->as_vector() : nullptr;
    const auto* b = o.source_ ? o.source_->as_vector() : nullptr;
    return a && b && *a == *b;
  }

  // Iteration yields items by value.
  class Iterator {
   public:
    // The standard library's names for an iterator's traits.
    // NOLINTBEGIN(readability-identifier-naming)
    using iterator_category = std::input_iterator_tag;
    using value_type = TreeItem;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TreeItem;
    // NOLINTEND(readability-identifier-naming)
    Iterator(const TreeSource* s, size_t i) : s_(s), i_(i) {}
    TreeItem operator*() const { return s_->item(i_); }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const TreeSource* s_;
    size_t i_;
  };
  Iterator begin() const { return {source_.get(), 0}; }
  Iterator end() const { return {source_.get(), size()}; }

 private:
  std::shared_ptr<const TreeSource> source_;
};

}  // namespace quorvix::ui
