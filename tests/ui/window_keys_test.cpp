#include "ui/window_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvix::ui {
namespace {

constexpr const char* kEdit = "from_editpassword";
constexpr const char* kReg = "from_reguser";

ControlDef edit_at(const char* name, Rect r, const char* parent = "") {
  ControlDef c;
  c.kind = ControlKind::edit;
  c.name = name;
  c.rect = r;
  c.parent = parent;
  return c;
}

// Boxes defined out of screen order, one inside a hidden panel, one disabled,
// one in a panel lower down: the order is the screen's.
TEST(WindowKeys, TabOrderIsTheScreensAndSkipsWhatCannotTakeTheFocus) {
  FormDef f;
  f.name = "fixture";
  ControlDef panel;
  panel.kind = ControlKind::picture_box;
  panel.name = "panel";
  panel.rect = {0, 200, 300, 100};
  ControlDef hidden = panel;
  hidden.name = "hidden";
  hidden.visible = false;
  ControlDef off = edit_at("off", {10, 5, 50, 20});
  off.enabled = false;
  f.controls = {panel,
                hidden,
                edit_at("low", {10, 150, 50, 20}),
                edit_at("in_panel", {10, 0, 50, 20}, "panel"),
                edit_at("right", {100, 40, 50, 20}),
                edit_at("left", {10, 40, 50, 20}),
                edit_at("in_hidden", {10, 0, 50, 20}, "hidden"),
                off};
  WindowModel w(f);
  EXPECT_EQ(tab_order(w), (std::vector<std::string>{"left", "right", "low", "in_panel"}));
  w.set_visible("low", false);
  w.set_enabled("off", true);
  EXPECT_EQ(tab_order(w), (std::vector<std::string>{"off", "left", "right", "in_panel"}));
}

class WindowKeysBound : public ::testing::Test {
 protected:
  WindowKeysBound() {
    static const WindowKeys kTable[] = {
        {kEdit, "_取消", "_修改密码确定", {}},
        {kReg, "_取消", "_确定_不实名", {"_答案2"}},
    };
    bind_window_keys(windows_, events_, kTable);
    for (const char* w : {kEdit, kReg})
      for (const char* c : {"_取消", "_修改密码确定", "_确定_不实名"})
        events_.on(EventKind::click, w, c, [this, w, c](const Event&) { clicks_.push_back(std::string(w) + c); });
  }
  void key(const char* window, const char* control, int code, bool shift = false) {
    Event e{EventKind::key, window, control, code};
    e.shift = shift;
    events_.emit(e);
  }
  WindowSet windows_;
  EventBus events_;
  std::vector<std::string> clicks_;
};

TEST_F(WindowKeysBound, EscAndEnterClickTheButtonsTheyStandFor) {
  key(kEdit, "编辑框2", kKeyEscape);
  EXPECT_TRUE(clicks_.empty()) << "a hidden window takes no keys";
  windows_.get(kEdit).set_visible(true);
  key(kEdit, "编辑框2", kKeyEnter);
  key(kEdit, "", kKeyEscape);
  EXPECT_EQ(clicks_, (std::vector<std::string>{"from_editpassword_修改密码确定", "from_editpassword_取消"}));

  clicks_.clear();
  windows_.get(kEdit).set_enabled("_修改密码确定", false);
  key(kEdit, "编辑框3", kKeyEnter);
  EXPECT_TRUE(clicks_.empty()) << "Enter does not do what the disabled button cannot";
  windows_.get(kEdit).set_enabled("_修改密码确定", true);
  // Under a modal window the window takes no input at all.
  windows_.set_owner("AT56D55", kEdit);
  windows_.get("AT56D55").set_visible(true);
  key(kEdit, "编辑框3", kKeyEnter);
  EXPECT_TRUE(clicks_.empty());

  windows_.get(kReg).set_visible(true);
  key(kReg, "_答案2", kKeyEnter);  // that box submits by itself
  key(kReg, "_答案1", kKeyEnter);
  EXPECT_EQ(clicks_, std::vector<std::string>{"from_reguser_确定_不实名"});
}

TEST_F(WindowKeysBound, TabMovesTheFocusRoundTheBoxes) {
  WindowModel& w = windows_.get(kEdit);
  w.set_visible(true);
  const std::vector<std::string> order = {"编辑框2", "编辑框3", "编辑框4", "编辑框5"};
  EXPECT_EQ(tab_order(w), order);
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    key(kEdit, w.focus().c_str(), kKeyTab);
    seen.push_back(w.focus());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"编辑框2", "编辑框3", "编辑框4", "编辑框5", "编辑框2"}));
  key(kEdit, w.focus().c_str(), kKeyTab, true);
  EXPECT_EQ(w.focus(), "编辑框5") << "Shift+Tab goes back round";
}

TEST(WindowPlacement, BesideTheAnchorInsideTheBounds) {
  const Rect bounds{0, 0, 1280, 728};
  const Rect r{0, 0, 330, 205};
  struct Case {
    Rect anchor;
    int x;
  } cases[] = {
      {{425, 182, 430, 363}, 863},    // right of it
      {{900, 182, 300, 363}, 562},    // no room on the right: left of it
      {{100, 182, 1000, 363}, 1108},  // room on neither side: right of it
  };
  for (const Case& c : cases) {
    const Rect placed = beside(c.anchor, bounds, r);
    EXPECT_EQ(placed, (Rect{c.x, c.anchor.y, r.w, r.h})) << c.anchor.x;
  }
}

}  // namespace
}  // namespace quorvix::ui
