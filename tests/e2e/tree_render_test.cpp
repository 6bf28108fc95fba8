// The server tree as drawn: each item in its own colours, items without a text
// colour in the tree's defaults, the selected item of the focused tree on the
// selection background, collapsed groups hiding their servers; and the scrolling
// notice within its strip. The renderer runs in this process on an X server of
// its own; pixels are read from the screen.
#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include "desktop.hpp"
#include "launcher_driver.hpp"
#include "toolkit_suite.hpp"
#include "window_view.hpp"

namespace quorvix::e2e {
namespace {

using namespace std::chrono_literals;

class TreeRender : public ToolkitSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(toolkit_ok()) << "cannot start Xvfb and the toolkit";
    svc_.events = &events_;
    svc_.pictures = &pictures_;
    svc_.browser_address = [](const std::string& u) { return u; };
    svc_.overlay_picture = [](const std::string&) { return nullptr; };
    main_.set_rect(ui::Rect{0, 0, 1280, 728});
    view_ = std::make_unique<gui::WindowView>(main_, svc_, nullptr);
    main_.set_visible(std::string(kCover), false);
  }

  void TearDown() override { view_.reset(); }

  // Lets the toolkit paint.
  static void settle() {
    for (int i = 0; i < 15; ++i) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(10ms);
    }
  }

  // The colour in the middle of a row, right of any text.
  wxColour row_back(int row) {
    settle();
    auto img = gui::capture_screen(kTree.x + 320, kTree.y + row * kRowHeight + kRowHeight / 2, 1, 1);
    return img ? wxColour(img->GetRed(0, 0), img->GetGreen(0, 0), img->GetBlue(0, 0)) : wxColour();
  }
  // The colour just left of a row's label (depth 1), where a band starts.
  wxColour label_pixel(int row) {
    settle();
    auto img = gui::capture_screen(kTree.x + 4 + 16 + 12, kTree.y + row * kRowHeight + 3, 1, 1);
    return img ? wxColour(img->GetRed(0, 0), img->GetGreen(0, 0), img->GetBlue(0, 0)) : wxColour();
  }
  // The largest value of each channel over a row's text.
  std::array<int, 3> row_text_max(int row) {
    settle();
    std::array<int, 3> m{0, 0, 0};
    auto img = gui::capture_screen(kTree.x + 20, kTree.y + row * kRowHeight + 3, 120, kRowHeight - 6);
    if (!img) return m;
    for (int y = 0; y < img->GetHeight(); ++y)
      for (int x = 0; x < img->GetWidth(); ++x) {
        m[0] = std::max<int>(m[0], img->GetRed(x, y));
        m[1] = std::max<int>(m[1], img->GetGreen(x, y));
        m[2] = std::max<int>(m[2], img->GetBlue(x, y));
      }
    return m;
  }

  static constexpr ui::Rect kTree{920, 122, 344, 440};
  static constexpr int kRowHeight = 22;
  static constexpr const char* kCover = "图片框2";
  static constexpr const char* kTreeName = "_列表框";
  static constexpr uint32_t kUnset = 0xFFFFFFFF;

  ui::WindowSet windows_;
  ui::WindowModel& main_ = windows_.get(std::string(ui::kMainWindow));
  ui::EventBus events_;
  gui::PictureStore pictures_;
  gui::ViewServices svc_;
  std::unique_ptr<gui::WindowView> view_;
};

TEST_F(TreeRender, ItemsInTheirColoursSelectionAndCollapsedGroups) {
  const wxColour tree_back(0x16, 0x16, 0x1b);
  main_.set_tree(kTreeName, {
                                {"A", -1, true, 0xFFC13D, 0x000000, 0},   // group, expanded
                                {"a1", 0, false, 0x00FF00, 0x0000FF, 1},  // green on blue
                                {"a2", 0, false, kUnset, 0x00FF00, 2},    // no text colour: defaults
                                {"B", -1, false, 0xFFC13D, 0x000000, 3},  // group, collapsed
                                {"b1", 3, false, 0xFF0000, 0xFF0000, 4},  // hidden inside B
                            });
  main_.set_visible(true);
  settle();

  EXPECT_EQ(row_back(1), wxColour(0, 0, 0xFF));
  const auto text = row_text_max(1);
  EXPECT_GT(text[1], 200) << "green text";
  EXPECT_LT(text[0], 80);
  EXPECT_EQ(row_back(2), tree_back) << "an item without a text colour keeps the tree's background";
  const auto defaults = row_text_max(2);
  EXPECT_GT(defaults[0], 200) << "default text colour 0xFF8000";
  EXPECT_LT(defaults[2], 60);
  EXPECT_EQ(row_back(4), tree_back) << "b1 is inside the collapsed group B";

  // The selected item of the focused tree lies on palette entry 152.
  main_.set_selection(kTreeName, 1);
  main_.set_focus(kTreeName);
  EXPECT_EQ(row_back(1), wxColour(0x6B, 0x69, 0x5A));
  EXPECT_EQ(row_back(0), wxColour(0, 0, 0)) << "the group keeps its own background";
  // A label in about the selection colour is drawn on a light band of its own;
  // green text is readable there and gets none.
  EXPECT_GT(row_text_max(1)[1], 200);
  std::vector<ui::TreeItem> same(main_.control(kTreeName)->tree.begin(), main_.control(kTreeName)->tree.end());
  same[1].text_colour = 0x6B695A;
  main_.set_tree(kTreeName, same);
  main_.set_selection(kTreeName, 1);
  EXPECT_EQ(row_back(1), wxColour(0x6B, 0x69, 0x5A));
  EXPECT_EQ(label_pixel(1), wxColour(0xF4, 0xF4, 0xF4)) << "the band under the label";
  same[1].text_colour = 0x00FF00;
  main_.set_tree(kTreeName, same);
  main_.set_selection(kTreeName, 1);
  EXPECT_EQ(label_pixel(1), wxColour(0x6B, 0x69, 0x5A));

  // A rebuild with B expanded shows its server.
  std::vector<ui::TreeItem> items(main_.control(kTreeName)->tree.begin(), main_.control(kTreeName)->tree.end());
  items[3].expanded = true;
  main_.set_tree(kTreeName, items);
  EXPECT_EQ(row_back(4), wxColour(0xFF, 0, 0));
}

// Animation frames are drawn only while an animated picture is on screen: the
// window's timer stops when the window or the control is hidden.
TEST_F(TreeRender, AnimationTimerRunsOnlyWhileAnAnimatedPictureIsOnScreen) {
  main_.set_picture("图片框3", "refresh_busy");  // an animated spinner
  main_.set_visible("图片框3", false);
  EXPECT_FALSE(view_->animating()) << "window hidden";
  main_.set_visible(true);
  settle();
  const bool other_animated = view_->animating();  // the skin may animate elsewhere
  main_.set_visible("图片框3", true);
  EXPECT_TRUE(view_->animating());
  main_.set_visible(false);
  settle();
  EXPECT_FALSE(view_->animating()) << "window hidden again";
  main_.set_visible(true);
  main_.set_visible("图片框3", false);
  settle();
  EXPECT_EQ(view_->animating(), other_animated);
}

// The scrolling notice moves through the whole strip right of the speaker icon
// and is never drawn over the icon, wherever the text stands.
TEST_F(TreeRender, TheNoticeShowsRightOfTheSpeakerIconOnly) {
  const ui::Rect box{40, 90, 584, 26};
  const std::string label = ui::main_controls::kNoticeLabel;
  main_.set_visible(true);
  main_.set_visible(ui::main_controls::kNoticeBox, true);
  auto strip = [&](int x, int w) {
    settle();
    auto img = gui::capture_screen(box.x + x, box.y, w, box.h);
    return img ? std::vector<unsigned char>(img->GetData(), img->GetData() + w * box.h * 3)
               : std::vector<unsigned char>();
  };
  const auto icon = strip(0, 11), left_part = strip(11, 60), right_end = strip(box.w - 30, 30);
  ASSERT_FALSE(icon.empty());
  main_.set_text(label, std::string(40, 'W'));
  main_.set_rect(label, {-20, 1, 240, 24});  // its start has passed over the icon
  EXPECT_TRUE(strip(0, 11) == icon) << "drawn over the speaker icon";
  EXPECT_TRUE(strip(11, 60) != left_part) << "the text shows right of the icon";
  main_.set_rect(label, {box.w - 30, 1, 240, 24});  // coming in at the right end
  EXPECT_TRUE(strip(box.w - 30, 30) != right_end) << "the text shows up to the strip's right end";
}

// Real clicks and keys: an expander opens and closes its group (the rows below
// move), a click on a label selects that item in the model, a key moves on.
TEST_F(TreeRender, ClicksExpandCollapseAndSelect) {
  const wxColour tree_back(0x16, 0x16, 0x1b);
  const wxColour red(0xFF, 0, 0);
  main_.set_tree(kTreeName, {
                                {"A", -1, true, 0xFFC13D, 0x000000, 0},
                                {"a1", 0, false, 0x00FF00, 0x0000FF, 1},
                                {"B", -1, false, 0xFFC13D, 0x000000, 2},
                                {"b1", 2, false, 0xFF0000, 0xFF0000, 3},
                            });
  main_.set_visible(true);
  settle();
  wxUIActionSimulator sim;
  auto click = [&](int x, int row) {
    sim.MouseMove(kTree.x + x, kTree.y + row * kRowHeight + kRowHeight / 2);
    settle();
    sim.MouseClick();
    settle();
  };
  EXPECT_EQ(row_back(3), tree_back) << "b1 starts hidden";
  click(8, 2);  // B's expander
  EXPECT_EQ(row_back(3), red) << "B opened: b1 below it";
  click(8, 0);  // A's expander: A closes, B and b1 move up one row
  EXPECT_EQ(row_back(2), red);
  EXPECT_EQ(row_back(3), tree_back);
  click(8, 0);  // and opens again
  EXPECT_EQ(row_back(3), red);

  click(60, 1);  // the label of a1
  EXPECT_EQ(main_.control(kTreeName)->selection, 1);
  sim.Char(WXK_DOWN);
  settle();
  EXPECT_EQ(main_.control(kTreeName)->selection, 2);
  click(8, 2);  // B closes; the selection stays on B
  EXPECT_EQ(row_back(3), tree_back);
  sim.Char(WXK_DOWN);
  settle();
  EXPECT_EQ(main_.control(kTreeName)->selection, 2) << "nothing below a closed last group";
}

}  // namespace
}  // namespace quorvix::e2e
