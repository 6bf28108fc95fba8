/*
 * Checks the window definitions returned by all_forms() against values written out here, and
 * against the picture list. Some tests walk every form and enforce general rules, such as unique
 * names, containment and matching picture sizes. Others hold a table of expected values and look
 * each entry up through find_form(), then find() or find_timer(). The tests only read the
 * definitions and share no state, so they can run in any order. A deliberate change to a window's
 * layout has to be made in these tables too.
 */
#include "ui/form.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/pictures.hpp"

namespace quorvix::ui {
namespace {

bool contains(Rect outer, Rect inner) {
  return inner.x >= 0 && inner.y >= 0 && inner.w >= 0 && inner.h >= 0 && inner.x + inner.w <= outer.w &&
         inner.y + inner.h <= outer.h;
}

TEST(Forms, EveryWindowIsDefinedOnceWithItsSize) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"1w7WinFrom", 1280, 728},      {"from_message", 400, 262}, {"from_update", 453, 293},
               {"from_zhuce", 420, 600},       {"from_reguser", 420, 565}, {"from_editpassword", 430, 363},
               {"from_getpassword", 431, 465}, {"AT56D55", 330, 385}};
  // The equal count, together with the lookup of each name below, means that an added, missing or
  // doubly defined window fails the test. A new window needs a row in the table.
  ASSERT_EQ(all_forms().size(), std::size(cases));
  // The order of the list matters here: the main window must stay first.
  EXPECT_EQ(all_forms().front().name, "1w7WinFrom");
  for (const auto& c : cases) {
    const FormDef* f = find_form(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->width, c.w) << c.name;
    EXPECT_EQ(f->height, c.h) << c.name;
    EXPECT_FALSE(f->background.empty()) << c.name;
  }
  // An unknown name gives null, not a default form.
  EXPECT_EQ(find_form("from_nothing"), nullptr);
}

// Names unique per window; every rectangle inside its window, or inside its parent
// control, which must come earlier in the list (drawn below its children).
TEST(Forms, ControlsAreUniqueAndLieInsideTheirContainer) {
  for (const auto& f : all_forms()) {
    SCOPED_TRACE(f.name);
    // Filled while the list is walked, so the parent lookup finds only controls that came earlier.
    // It starts empty for each form, which lets different windows reuse a control name.
    std::map<std::string, Rect> seen;
    for (const auto& c : f.controls) {
      EXPECT_FALSE(c.name.empty());
      // A control without a parent is measured against the whole window.
      Rect container{0, 0, f.width, f.height};
      if (!c.parent.empty()) {
        auto p = seen.find(c.parent);
        // Must be an ASSERT, because p is dereferenced straight after.
        ASSERT_NE(p, seen.end()) << c.name << " in " << c.parent;
        container = p->second;
      }
      EXPECT_TRUE(contains(container, c.rect))
          << c.name << " at " << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h;
      // emplace() keeps the first entry and returns false for a repeated name, so later children
      // are still measured against the first control of that name.
      EXPECT_TRUE(seen.emplace(c.name, c.rect).second) << "duplicate control " << c.name;
    }
    // Timers have a set of their own: a timer may share its name with a control, but not with
    // another timer of the same window.
    std::set<std::string> timers;
    for (const auto& t : f.timers) {
      EXPECT_GT(t.interval_ms, 0) << t.name;
      EXPECT_TRUE(timers.insert(t.name).second) << "duplicate timer " << t.name;
    }
  }
}

// Sample controls from each window, compared exactly. 浏览器1 and 图片框4 of the main window are
// expected at the same rectangle, so moving one without the other fails here.
TEST(Forms, RectanglesOfTheDesign) {
  struct Case {
    const char* window;
    const char* control;
    Rect rect;
  } cases[] = {
      {"1w7WinFrom", "图形按钮1", {0, 0, 311, 86}},
      {"1w7WinFrom", "_资源修复", {836, 0, 66, 80}},
      {"1w7WinFrom", "_搜索框", {1010, 32, 143, 20}},
      {"1w7WinFrom", "_关闭", {1256, 7, 14, 14}},
      {"1w7WinFrom", "标签1", {11, 1, 549, 24}},
      {"1w7WinFrom", "图片框3", {13, 92, 22, 22}},
      {"1w7WinFrom", "浏览器1", {10, 122, 902, 599}},
      {"1w7WinFrom", "图片框4", {10, 122, 902, 599}},
      {"1w7WinFrom", "_列表框", {920, 122, 344, 440}},
      {"1w7WinFrom", "图片框2", {920, 118, 347, 446}},
      {"1w7WinFrom", "当前进度条", {932, 571, 324, 16}},
      {"1w7WinFrom", "_分辨率", {1084, 593, 100, 20}},
      {"1w7WinFrom", "_密码找回", {1151, 622, 115, 41}},
      {"1w7WinFrom", "_开始游戏", {922, 665, 342, 55}},
      {"from_message", "图形按钮1", {53, 184, 117, 40}},
      {"from_update", "进度图片1", {2, 2, 0, 12}},
      {"from_update", "_更新文本", {31, 246, 360, 16}},
      {"from_zhuce", "_身份证", {115, 435, 240, 20}},
      {"from_zhuce", "_确定_实名制", {113, 524, 193, 51}},
      {"from_reguser", "_答案2", {115, 440, 240, 20}},
      {"from_editpassword", "编辑框5", {126, 226, 240, 24}},
      {"from_getpassword", "_取消", {383, 15, 28, 28}},
      {"AT56D55", "画板1", {47, 27, 236, 300}},
      {"AT56D55", "_取消", {263, 16, 48, 20}},
  };
  for (const auto& c : cases) {
    const ControlDef* def = find_form(c.window)->find(c.control);
    ASSERT_NE(def, nullptr) << c.window << " " << c.control;
    EXPECT_EQ(def->rect, c.rect) << c.window << " " << c.control;
  }
}

// Periods are in milliseconds, so 900000 is 15 minutes. The name 时钟1 occurs in several windows
// with different periods, which is why a timer is looked up within its window. Just two of the
// listed timers are defined as already running.
TEST(Forms, TimersHaveTheirPeriods) {
  struct Case {
    const char* window;
    const char* timer;
    int interval;
    bool running;
  } cases[] = {
      {"1w7WinFrom", "_滚动公告", 20, false},     {"1w7WinFrom", "_刷新窗口", 900000, false},
      {"1w7WinFrom", "_打开检测", 2000, false},   {"1w7WinFrom", "_定时跳转", 10, false},
      {"1w7WinFrom", "_处理列表数据", 200, true}, {"1w7WinFrom", "时钟1", 1000, false},
      {"from_update", "时钟1", 500, false},       {"from_zhuce", "时钟1", 1000, false},
      {"from_reguser", "时钟1", 1000, false},     {"from_editpassword", "时钟1", 200, false},
      {"from_getpassword", "时钟1", 200, false},  {"AT56D55", "时钟1", 500, true},
  };
  for (const auto& c : cases) {
    const TimerDef* t = find_form(c.window)->find_timer(c.timer);
    ASSERT_NE(t, nullptr) << c.window << " " << c.timer;
    EXPECT_EQ(t->interval_ms, c.interval) << c.window << " " << c.timer;
    EXPECT_EQ(t->enabled, c.running) << c.window << " " << c.timer;
  }
}

TEST(Forms, PasswordBoxesAreMaskedAndLimited) {
  struct Case {
    const char* window;
    const char* control;
  } masked[] = {{"from_zhuce", "_设置密码"},     {"from_zhuce", "_确认密码"},      {"from_reguser", "_密码1"},
                {"from_reguser", "_密码2"},      {"from_editpassword", "编辑框3"}, {"from_editpassword", "编辑框4"},
                {"from_editpassword", "编辑框5"}};
  // Counting over all forms and then checking the listed boxes covers both directions: an unlisted
  // password box raises the count above seven, and a listed box that is no longer masked fails in
  // the second loop.
  int password_boxes = 0;
  for (const auto& f : all_forms())
    for (const auto& c : f.controls) {
      if (c.kind != ControlKind::edit) continue;
      if (c.password)
        ++password_boxes;
      else
        EXPECT_EQ(c.max_length, 0) << f.name << " " << c.name;  // only passwords are limited
    }
  EXPECT_EQ(password_boxes, static_cast<int>(std::size(masked)));
  for (const auto& m : masked) {
    const ControlDef* c = find_form(m.window)->find(m.control);
    ASSERT_NE(c, nullptr) << m.control;
    EXPECT_TRUE(c->password) << m.window << " " << m.control;
    EXPECT_EQ(c->max_length, 16) << m.window << " " << m.control;
  }
}

TEST(Forms, ResolutionListAndToggles) {
  const FormDef& main = *find_form("1w7WinFrom");
  const ControlDef* res = main.find("_分辨率");
  // Asserted before the entries are read, since front(), items[5] and back() need a filled list.
  ASSERT_EQ(res->items.size(), 19u);
  EXPECT_EQ(res->items.front(), "800 X 600");
  EXPECT_EQ(res->items[5], "1280 X 600");
  EXPECT_EQ(res->items.back(), "1920 X 1080");
  EXPECT_EQ(res->selection, 2);
  EXPECT_EQ(main.find("图形按钮2")->tag, 1);  // windowed
  EXPECT_EQ(main.find("图形按钮7")->tag, 0);
  for (const char* b : {"_开始游戏", "_注册帐号", "_修改密码", "_密码找回"}) EXPECT_FALSE(main.find(b)->enabled) << b;
}

// Every picture a form names is in the picture list, drawn at the size it is shown.
TEST(Forms, EveryPictureIsListedWithItsSize) {
  std::set<std::string> names;
  for (const auto& p : picture_specs()) {
    EXPECT_TRUE(names.insert(p.name).second) << "duplicate picture " << p.name;
    EXPECT_GT(p.width, 0) << p.name;
    EXPECT_GT(p.height, 0) << p.name;
    EXPECT_FALSE(p.description.empty()) << p.name;
  }
  // Compares the two lists by length only; the names and sizes checked here come from
  // picture_specs().
  EXPECT_EQ(picture_resources().size(), picture_specs().size());
  for (const auto& f : all_forms()) {
    // A background has to match its window exactly, so resizing a window means changing its
    // picture's size as well.
    const PictureSpec* bg = find_picture(f.background);
    ASSERT_NE(bg, nullptr) << f.background;
    EXPECT_EQ(bg->width, f.width) << f.background;
    EXPECT_EQ(bg->height, f.height) << f.background;
    for (const auto& c : f.controls)
      for (const std::string* pic : {&c.picture, &c.picture_hover, &c.picture_down, &c.picture_disabled}) {
        // An empty name means the control has no picture for that state, which is allowed.
        if (pic->empty()) continue;
        const PictureSpec* p = find_picture(*pic);
        ASSERT_NE(p, nullptr) << f.name << " " << c.name << ": " << *pic;
        if (c.rect.w > 0) {  // fills start at width 0 and stretch
          EXPECT_EQ(p->width, c.rect.w) << *pic;
          EXPECT_EQ(p->height, c.rect.h) << *pic;
        }
      }
  }
  // These names come from functions and not from a form's fields, so the loop above does not cover
  // them.
  for (auto name : switched_pictures()) EXPECT_NE(find_picture(name), nullptr) << name;
  for (int s = 1; s <= 8; ++s) EXPECT_NE(find_picture(status_picture(s)), nullptr) << s;
  // 0 and 9 lie just outside the valid range 1 to 8 and give an empty name.
  EXPECT_EQ(status_picture(0), "");
  EXPECT_EQ(status_picture(9), "");
}

}  // namespace
}  // namespace quorvix::ui
