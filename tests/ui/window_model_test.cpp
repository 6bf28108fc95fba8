#include "ui/window_model.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/gbk.hpp"

namespace quorvix::ui {
namespace {

// A small form of its own, so the tests do not depend on the launcher's layout.
FormDef sample_form() {
  FormDef f;
  f.name = "sample";
  f.title = "标题";
  f.width = 200;
  f.height = 100;
  // Sets just the kind, the name and the place; whatever a test relies on beyond that is assigned
  // below, and the remaining fields keep the defaults of ControlDef.
  auto control = [](ControlKind kind, std::string name, Rect r) {
    ControlDef c;
    c.kind = kind;
    c.name = std::move(name);
    c.rect = r;
    return c;
  };
  ControlDef label = control(ControlKind::label, "标签1", {1, 2, 30, 10});
  label.text = "正在获取中...";
  ControlDef combo = control(ControlKind::combo, "_分辨率", {1, 20, 50, 10});
  combo.items = {"800 X 600", "窗口"};
  // Index 1 is the last of the two items, which lets the shrinking test below push the selection
  // past the end by leaving one item.
  combo.selection = 1;
  ControlDef button = control(ControlKind::picture_button, "_开始游戏", {1, 40, 50, 20});
  button.picture = "btn";
  button.picture_disabled = "btn_disabled";
  button.enabled = false;
  button.tag = 1;
  ControlDef edit = control(ControlKind::edit, "_密码", {1, 70, 50, 20});
  edit.max_length = 16;
  edit.password = true;
  f.controls = {label, combo, button, edit};
  return f;
}

struct Event {
  std::string control;
  Change what;
  bool operator==(const Event&) const = default;
};

// def_ is declared before model_ because members are built in that order and the model is made
// from the definition. The listener captures this and appends to events_, so nothing may change
// the model before events_ is built; subscribing in the constructor body ensures that.
class WindowModelTest : public ::testing::Test {
 protected:
  WindowModelTest() : def_(sample_form()), model_(def_) {
    model_.subscribe([this](const WindowModel& w, const std::string& c, Change what) {
      EXPECT_EQ(&w, &model_);
      events_.push_back({c, what});
    });
  }
  // Hands over the events recorded so far and leaves the list empty, so the next check sees just
  // what happened since. Tests also call it without using the result, to drop the events of their
  // own preparation.
  std::vector<Event> take() { return std::exchange(events_, {}); }

  FormDef def_;
  WindowModel model_;
  std::vector<Event> events_;
};

TEST_F(WindowModelTest, StartsHiddenWithTheDefinitionInGbk) {
  EXPECT_EQ(model_.name(), "sample");
  EXPECT_FALSE(model_.visible());
  EXPECT_EQ(model_.rect(), (Rect{0, 0, 200, 100}));
  EXPECT_EQ(model_.title(), utf8_to_gbk("标题"));
  ASSERT_EQ(model_.controls().size(), 4u);
  const ControlState* label = model_.control("标签1");
  ASSERT_NE(label, nullptr);
  // The bytes are spelled out instead of calling utf8_to_gbk, so that a wrong conversion cannot
  // agree with itself.
  EXPECT_EQ(label->text, "\xD5\xFD\xD4\xDA\xBB\xF1\xC8\xA1\xD6\xD0...");  // 正在获取中... in GBK
  const ControlState* combo = model_.control("_分辨率");
  EXPECT_EQ(combo->items, (std::vector<std::string>{"800 X 600", "\xB4\xB0\xBF\xDA"}));
  EXPECT_EQ(combo->selection, 1);
  const ControlState* button = model_.control("_开始游戏");
  EXPECT_FALSE(button->enabled);
  EXPECT_EQ(button->picture, "btn");
  EXPECT_EQ(button->picture_disabled, "btn_disabled");
  EXPECT_EQ(button->tag, 1);
  const ControlState* edit = model_.control("_密码");
  EXPECT_TRUE(edit->password);
  EXPECT_EQ(edit->max_length, 16);
  EXPECT_EQ(model_.control("nothing"), nullptr);
}

// Each setter notifies once per real change, and not at all when the value stays.
TEST_F(WindowModelTest, NotifiesOncePerRealChange) {
  const std::string b = "_开始游戏";
  // The steps share one model and run in order, so each value must differ from what the model
  // holds at that point: the button starts disabled with tag 1, hence true and 0. Selecting index
  // 0 comes after set_items, which gives the button an item to select. Items, tree and url are set
  // on a picture button here, so the setters must not depend on the control's kind.
  std::vector<std::pair<std::function<void()>, Event>> steps = {
      {[&] { model_.set_text(b, "x"); }, {b, Change::text}},
      {[&] { model_.set_enabled(b, true); }, {b, Change::enabled}},
      {[&] { model_.set_visible(b, false); }, {b, Change::visible}},
      {[&] {
         model_.set_rect(b, {2, 2, 3, 3});
       },
       {b, Change::rect}},
      {[&] { model_.set_picture(b, "btn_down"); }, {b, Change::picture}},
      {[&] { model_.set_disabled_picture(b, "count3"); }, {b, Change::picture}},
      {[&] { model_.set_tag(b, 0); }, {b, Change::tag}},
      {[&] { model_.set_items(b, {"a"}); }, {b, Change::items}},
      {[&] { model_.set_selection(b, 0); }, {b, Change::selection}},
      {[&] {
         model_.set_tree(b, {TreeItem{"g", -1, true}});
       },
       {b, Change::tree}},
      {[&] { model_.set_url(b, "file:///html/games.html"); }, {b, Change::url}},
      {[&] { model_.set_value(b, 42); }, {b, Change::value}},
      {[&] {
         model_.set_marks(b, {Rect{1, 2, 3, 4}});
       },
       {b, Change::marks}},
      {[&] { model_.set_visible(true); }, {"", Change::visible}},
      {[&] {
         model_.set_rect(Rect{5, 5, 200, 100});
       },
       {"", Change::rect}},
      {[&] { model_.set_title("t"); }, {"", Change::text}},
      {[&] { model_.set_focus("_密码"); }, {"", Change::focus}},
  };
  for (auto& [step, expected] : steps) {
    step();
    // The whole list is compared, so a setter that sends a second or a different notification
    // fails as well as one that sends none.
    EXPECT_EQ(take(), std::vector<Event>{expected}) << expected.control << " " << int(expected.what);
    step();  // the same value again
    EXPECT_TRUE(take().empty()) << expected.control << " " << int(expected.what);
  }
  EXPECT_EQ(model_.control(b)->text, "x");
  EXPECT_EQ(model_.control(b)->tree.size(), 1u);
  EXPECT_EQ(model_.focus(), "_密码");
}

TEST_F(WindowModelTest, SelectingTheWholeTextNotifiesEveryTimeAndANewTextEndsIt) {
  const std::string e = "_密码";
  model_.set_text(e, "abc");
  take();
  // Unlike the setters above, select_text reports a repeated call too: the model's flag is already
  // true the second time, yet two events are expected.
  model_.select_text(e);
  model_.select_text(e);  // the user may have moved the selection in between
  EXPECT_EQ(take(), (std::vector<Event>{{e, Change::text_selection}, {e, Change::text_selection}}));
  EXPECT_TRUE(model_.control(e)->text_selected);
  model_.set_text(e, "abc");  // the same text keeps it selected
  EXPECT_TRUE(model_.control(e)->text_selected);
  // Only a text that differs ends the selection: "abc" over "abc" left the flag set, "abcd" clears
  // it.
  model_.set_text(e, "abcd");
  EXPECT_FALSE(model_.control(e)->text_selected);
}

TEST_F(WindowModelTest, AnUnknownControlNameIsAFaultOfTheCaller) {
  EXPECT_EQ(model_.control("nothing"), nullptr);  // asking is fine
#ifndef NDEBUG
  // Debug builds stop at once and name the window and the control.
  EXPECT_DEATH(model_.set_text("nothing", "x"), "sample.*nothing");
  EXPECT_DEATH(model_.set_items("nothing", {}), "nothing");
  EXPECT_DEATH(model_.set_focus("nothing"), "nothing");
#else
  // With NDEBUG the same calls are ignored: no notification goes out and the focus stays empty, so
  // the program keeps running after such a mistake.
  model_.set_text("nothing", "x");
  model_.set_items("nothing", {});
  model_.set_focus("nothing");
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(model_.focus(), "");
#endif
}

TEST_F(WindowModelTest, TreeItemChangesAreSeen) {
  std::vector<TreeItem> items{{"group", -1, false}, {"server", 0, false, 3, 0xFFFFFF, 7}};
  model_.set_tree("_开始游戏", items);
  take();
  items[1].text_colour = 4;  // only a colour differs
  model_.set_tree("_开始游戏", items);
  // The comparison of old and new trees must cover the colours of the items; one that looked at
  // the texts alone would swallow this change and leave the old colour on screen.
  EXPECT_EQ(take(), (std::vector<Event>{{"_开始游戏", Change::tree}}));
}

TEST_F(WindowModelTest, ShrinkingTheItemsDropsASelectionPastTheEnd) {
  model_.set_items("_分辨率", {"only"});
  // The combo had index 1 selected and now holds one item, so the index becomes -1. Listeners hear
  // of the items first and of the selection second.
  EXPECT_EQ(take(), (std::vector<Event>{{"_分辨率", Change::items}, {"_分辨率", Change::selection}}));
  EXPECT_EQ(model_.control("_分辨率")->selection, -1);
}

TEST_F(WindowModelTest, ListenersMayUnsubscribeAndChangeTheModelWhileNotified) {
  int calls = 0;
  int id = 0;
  // The listener captures id by reference because the number is known only once subscribe() has
  // returned, which is before the first change below.
  id = model_.subscribe([&](const WindowModel&, const std::string&, Change) {
    ++calls;
    model_.unsubscribe(id);
    model_.set_text("标签1", "again");  // nested change reaches the remaining listener
  });
  // Setting "first" calls both listeners. The second one removes itself and sets "again", and that
  // nested change reaches the recording listener alone: two events in total, one call. Iterating
  // over the live listener list without care for removal would break here.
  model_.set_text("标签1", "first");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(take(), (std::vector<Event>{{"标签1", Change::text}, {"标签1", Change::text}}));
  model_.set_text("标签1", "third");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(take().size(), 1u);
}

TEST(WindowSet, CreatesEveryWindowHidden) {
  WindowSet set;
  ASSERT_EQ(set.all().size(), all_forms().size());
  // Equal sizes alone would not show that the right windows exist, so every form is also looked up
  // by its name and its controls are counted.
  for (const auto& f : all_forms()) {
    WindowModel* w = set.find(f.name);
    ASSERT_NE(w, nullptr) << f.name;
    EXPECT_FALSE(w->visible());
    EXPECT_EQ(w->controls().size(), f.controls.size());
  }
  EXPECT_EQ(set.find("nothing"), nullptr);
  WindowModel& main = set.get("1w7WinFrom");
  EXPECT_EQ(main.rect(), (Rect{0, 0, 1280, 728}));
  EXPECT_EQ(gbk_to_utf8(main.control("_搜索框")->text), "输入版本名称查找");
  EXPECT_EQ(gbk_to_utf8(main.control("_游戏名称")->text), "正在获取中...");
}

// A window is enabled exactly while no modal window shown over it: the update
// window over the main window by its form, the verification window over the
// window that names itself its opener. Windows that are not modal cover nothing.
TEST(WindowSet, AModalWindowDisablesTheWindowItLiesOverWhileItShows) {
  WindowSet set;
  std::vector<bool> main_changes;
  WindowModel& main = set.get("1w7WinFrom");
  main.subscribe([&](const WindowModel& m, const std::string& control, Change what) {
    if (control.empty() && what == Change::enabled) main_changes.push_back(m.enabled());
  });
  auto enabled = [&](const char* w) { return set.get(w).enabled(); };

  set.get("from_message").set_visible(true);
  set.get("from_editpassword").set_visible(true);
  EXPECT_TRUE(enabled("1w7WinFrom"));
  set.get("from_update").set_visible(true);
  EXPECT_FALSE(enabled("1w7WinFrom"));
  EXPECT_TRUE(enabled("from_editpassword"));
  set.get("from_update").set_visible(false);
  EXPECT_TRUE(enabled("1w7WinFrom"));
  EXPECT_EQ(main_changes, (std::vector<bool>{false, true}));

  set.set_owner("AT56D55", "from_editpassword");
  set.get("AT56D55").set_visible(true);
  EXPECT_FALSE(enabled("from_editpassword"));
  EXPECT_TRUE(enabled("1w7WinFrom"));
  set.set_owner("AT56D55", "from_getpassword");  // a new opener while it shows
  EXPECT_TRUE(enabled("from_editpassword"));
  EXPECT_FALSE(enabled("from_getpassword"));
  set.get("AT56D55").set_visible(false);
  EXPECT_TRUE(enabled("from_getpassword"));
}

}  // namespace
}  // namespace quorvix::ui
