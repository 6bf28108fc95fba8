#include "ui/message_window.hpp"

#include <gtest/gtest.h>

#include "base/gbk.hpp"

namespace quorvix::ui {
namespace {

const std::string kMain(kMainWindow);
const std::string kMessage(kMessageWindow);

class MessageWindowTest : public ::testing::Test {
 protected:
  MessageWindowTest() {
    // 4 x 4 pixels of 4 bytes make the 64 bytes. The content is irrelevant, as these tests ask
    // only whether an overlay is up.
    overlays.set_snapshot_source([](const std::string&) -> std::optional<Image> {
      return Image{4, 4, std::vector<uint8_t>(64, 255)};
    });
    main().set_rect({100, 50, 1280, 728});
  }
  WindowModel& main() { return windows.get(kMain); }
  WindowModel& msg() { return windows.get(kMessage); }
  // Both views must agree: the overlay is registered for the main window and its control is
  // visible.
  bool overlay_up() {
    return overlays.overlay_of(kMain).has_value() && main().control(std::string(kMainOverlay))->visible;
  }

  // Order matters: the later members are constructed from the earlier ones and are destroyed
  // before them.
  WindowSet windows;
  EventBus events;
  Overlays overlays{windows};
  MessageWindow messages{windows, events, overlays};
};

TEST_F(MessageWindowTest, ShowsCentredWithOneButtonOverTheOverlay) {
  const std::string text = utf8_to_gbk("两次输入的密码不一致！");
  messages.show_message(text);
  EXPECT_TRUE(msg().visible());
  EXPECT_TRUE(overlay_up());
  // 100 + 1280/2 - 400/2, 50 + 728/2 - 262/2
  EXPECT_EQ(msg().rect(), (Rect{540, 283, 400, 262}));
  EXPECT_EQ(msg().control("标签1")->text, text);
  EXPECT_FALSE(msg().control("图形按钮2")->visible);
  // The single button is centred: (400 - 117) / 2 = 141.5, cut to 141, instead of its defined x of
  // 53.
  EXPECT_EQ(msg().control("图形按钮1")->rect, (Rect{141, 184, 117, 40}));
}

// A second message while the window is up changes the stored text but not the label; only closing
// and showing again fills the label.
TEST_F(MessageWindowTest, TheLabelIsFilledOnlyWhenTheWindowBecomesVisible) {
  messages.show_message("first");
  messages.show_message("second");
  EXPECT_EQ(messages.stored_message(), "second");
  EXPECT_EQ(msg().control("标签1")->text, "first");
  messages.close();
  messages.show_message("");
  EXPECT_TRUE(msg().visible());
  EXPECT_EQ(msg().control("标签1")->text, "");  // an empty text shows an empty window
}

TEST_F(MessageWindowTest, ButtonsEnterSpaceAndEscCloseAndRemoveTheOverlay) {
  struct Case {
    EventKind kind;
    std::string control;
    int code;
    bool closes;
  };
  const Case cases[] = {
      {EventKind::click, "图形按钮1", 0, true}, {EventKind::click, "图形按钮2", 0, true},
      {EventKind::click, "图形按钮3", 0, true}, {EventKind::key, "", 13, true},
      {EventKind::key, "", 32, true},           {EventKind::key, "图形按钮1", 13, true},
      {EventKind::key, "", 27, true},           {EventKind::click, "标签1", 0, false},
      {EventKind::key, "", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control + " " + std::to_string(c.code));
    messages.show_message("x");
    ASSERT_TRUE(overlay_up());
    events.emit(Event{c.kind, kMessage, c.control, c.code});
    EXPECT_EQ(msg().visible(), !c.closes);
    EXPECT_EQ(overlay_up(), !c.closes);
    messages.close();
  }
}

TEST_F(MessageWindowTest, AnOpenAccountWindowKeepsTheOverlay) {
  // The password window is up with its own overlay.
  WindowModel& account = windows.get(std::string(kChangePasswordWindow));
  account.set_visible(true);
  auto own = overlays.show_overlay(kMain);
  ASSERT_TRUE(own);

  messages.show_message("x");
  // The same id shows that the message reused the overlay already there.
  EXPECT_EQ(overlays.overlay_of(kMain), own);  // not replaced
  events.emit(Event{EventKind::click, kMessage, "图形按钮1"});
  EXPECT_FALSE(msg().visible());
  EXPECT_TRUE(overlay_up());

  // Once the account window has gone, a message brings its own overlay and takes it away.
  account.set_visible(false);
  // Closing the message left this overlay up, so it is removed by hand before the second half.
  overlays.hide_overlay();
  messages.show_message("y");
  EXPECT_TRUE(overlay_up());
  events.emit(Event{EventKind::key, kMessage, "", 32});
  EXPECT_FALSE(overlay_up());
}

}  // namespace
}  // namespace quorvix::ui
