#include "account/password_windows.hpp"

#include <gtest/gtest.h>

#include "account/codec.hpp"
#include "account_rig.hpp"

namespace quorvix {
namespace {

constexpr const char* kE = "from_editpassword";
constexpr const char* kG = "from_getpassword";

bool submit_enabled(AccountRig& rig, const char* w) {
  return rig.w(w).control(account_ui::submit_of(w))->enabled;
}

// Opens the window before typing, because opening empties the boxes. The default account is in
// capitals so that requests show whether it was turned into lower case.
void fill_change(AccountRig& rig, std::string account = "ABC") {
  rig.passwords->open_change();
  rig.type(kE, {{"编辑框2", account}, {"编辑框3", "old1"}, {"编辑框4", "new1"}, {"编辑框5", "new1"}});
}

// The same for recovery, with all six boxes valid, so that a test needs to empty only the ones it
// is about.
void fill_recover(AccountRig& rig) {
  rig.passwords->open_recover();
  rig.type(kG, {{"编辑框2", "Bob"},
                {"编辑框6", "1990/1/1"},
                {"编辑框7", "q1"},
                {"编辑框8", "a1"},
                {"编辑框9", "q2"},
                {"编辑框10", "a2"}});
}

TEST(PasswordWindows, ShowingEmptiesTheBoxesAndFollowsTheLink) {
  AccountRig rig;
  rig.w(kE).set_text("编辑框2", "left over");
  rig.passwords->open_change();
  EXPECT_EQ(rig.text_of(kE, "编辑框2"), "");
  EXPECT_EQ(rig.w(kE).focus(), "编辑框2");
  EXPECT_TRUE(submit_enabled(rig, kE));
  EXPECT_EQ(rig.overlays, 1);
  rig.click(kE, "_取消");
  EXPECT_EQ(rig.overlays, 0);
  rig.link_up = false;
  rig.passwords->open_recover();
  EXPECT_FALSE(submit_enabled(rig, kG));
}

TEST(PasswordWindows, ChangeChecksInOrder) {
  struct Case {
    const char* control;
    std::string value;
    const char* message;
    const char* focus;
  } cases[] = {
      {"编辑框2", "", "登陆帐号输入不正确！！！", "编辑框2"},
      {"编辑框3", "", "旧密码输入不正确！！！", "编辑框3"},
      {"编辑框4", "abc", "新密码位数小于四位！！！", "编辑框4"},
      {"编辑框5", "new2", "二次输入的密码不匹配！！！。", "编辑框4"},
  };
  // Each case spoils one box of a valid form in a new rig, so neither the throttle nor an earlier
  // message can interfere. When the two new passwords differ, the focus goes to the first of them,
  // not to the repeated one that was altered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AccountRig rig;
    fill_change(rig);
    rig.type(kE, {{c.control, c.value}});
    rig.click(kE, "_修改密码确定");
    EXPECT_EQ(rig.messages, std::vector<std::string>{G(c.message)});
    EXPECT_EQ(rig.w(kE).focus(), c.focus);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(submit_enabled(rig, kE));
  }
  // Two Chinese characters are four bytes: long enough.
  AccountRig rig;
  fill_change(rig);
  // The minimum is counted in bytes: "abc" with three is refused above, while these two characters
  // pass.
  rig.type(kE, {{"编辑框4", G("密码")}, {"编辑框5", G("密码")}});
  rig.click(kE, "_修改密码确定");
  EXPECT_TRUE(rig.messages.empty());
  EXPECT_EQ(rig.sent.size(), 1u);
}

TEST(PasswordWindows, Mode0RequestsAndThrottle) {
  AccountRig rig;
  fill_change(rig, "A");
  rig.type(kE, {{"编辑框3", "b"}, {"编辑框4", "cdef"}, {"编辑框5", "cdef"}});
  rig.click(kE, "_修改密码确定");
  ASSERT_EQ(rig.sent.size(), 1u);
  // The box itself is rewritten in lower case, not just the request.
  EXPECT_EQ(rig.text_of(kE, "编辑框2"), "a");
  // The literal is split between the two question marks because, followed by >, they would form a
  // trigraph in older language modes.
  EXPECT_EQ(rig.sent[0],
            "<<<<<<<<<<?"
            "?>l<<<<<<<<" +
                encode_6bit("a\tb\tcdef"));
  EXPECT_FALSE(submit_enabled(rig, kE));
  // Submitting switched the button off. It is switched on again so that the second click gets
  // through to the throttle, which still holds after 4000 of its 5000 ms.
  rig.w(kE).set_enabled("_修改密码确定", true);
  rig.advance(4000);
  rig.click(kE, "_修改密码确定");
  EXPECT_EQ(rig.messages, std::vector<std::string>{G("提交过快，请稍后提交！！")});
  EXPECT_EQ(rig.sent.size(), 1u);

  // The body of a one-letter change is 5 bytes, 7 characters encoded.
  EXPECT_EQ(encode_6bit("a\tb\tc").size(), 7u);

  AccountRig rec;
  fill_recover(rec);
  rec.click(kG, "_找回密码确定");
  ASSERT_EQ(rec.sent.size(), 1u);
  EXPECT_EQ(rec.sent[0], "<<<<<<<<<<>{>l<<<<<<<<" + encode_6bit("bob\tq1\ta1\tq2\ta2\t1990/1/1"));
}

TEST(PasswordWindows, RecoveryChecksQuestionTwoBeforeAnswerOneAndRefusesBadBirthdaysSilently) {
  struct Case {
    std::vector<const char*> emptied;
    const char* message;  // nullptr: silent
    const char* focus;
  } cases[] = {
      {{"编辑框2"}, "帐号输入不正确！！", "编辑框2"},
      {{"编辑框7"}, "问题1输入不正确！！", "编辑框7"},
      {{"编辑框8", "编辑框9"}, "问题2输入不正确！！", "编辑框9"},
      {{"编辑框8"}, "答案1输入不正确！！", "编辑框8"},
      {{"编辑框10"}, "答案2输入不正确！！", "编辑框10"},
      {{"编辑框6"}, "出生日期输入不正确！！", "编辑框6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AccountRig rig;
    fill_recover(rig);
    for (const char* e : c.emptied) rig.type(kG, {{e, ""}});
    rig.click(kG, "_找回密码确定");
    EXPECT_EQ(rig.messages, std::vector<std::string>{G(c.message)});
    EXPECT_EQ(rig.w(kG).focus(), c.focus);
    EXPECT_TRUE(rig.sent.empty());
  }
  AccountRig rig;
  fill_recover(rig);
  EXPECT_EQ(rig.w(kG).control("_生日提示")->text, "");
  rig.type(kG, {{"编辑框6", "1990-1-1"}});
  rig.click(kG, "_找回密码确定");
  EXPECT_TRUE(rig.messages.empty());
  EXPECT_EQ(rig.w(kG).focus(), "编辑框6");
  EXPECT_TRUE(rig.w(kG).control("编辑框6")->text_selected);
  EXPECT_TRUE(rig.sent.empty());
  // No message, but the form the birthday takes stands under its box until a
  // submit passes the birthday or the window is shown again.
  const std::string hint = G("生日格式：年/月/日,例如 1990/1/1");
  EXPECT_EQ(rig.w(kG).control("_生日提示")->text, hint);
  rig.type(kG, {{"编辑框6", "1990/1/1"}});
  rig.click(kG, "_找回密码确定");
  EXPECT_EQ(rig.w(kG).control("_生日提示")->text, "");
  rig.type(kG, {{"编辑框6", "1990.1.1"}});
  rig.click(kG, "_找回密码确定");
  EXPECT_EQ(rig.w(kG).control("_生日提示")->text, hint);
  rig.w(kG).set_visible(false);
  rig.passwords->open_recover();
  EXPECT_EQ(rig.w(kG).control("_生日提示")->text, "");
}

TEST(PasswordWindows, HookRouteTexts) {
  AccountRig rig(1);
  fill_change(rig);
  rig.click(kE, "_修改密码确定");
  AccountRig rec(1);
  fill_recover(rec);
  rec.click(kG, "_找回密码确定");
  // The fields are joined by tabs with two more at the end, and the number is the kind of request:
  // 3 for a change, 2 for a recovery.
  EXPECT_EQ(rig.hook.requests, (std::vector<std::pair<std::string, int>>{{"abc\told1\tnew1\t\t", 3}}));
  EXPECT_EQ(rec.hook.requests, (std::vector<std::pair<std::string, int>>{{"bob\tq1\ta1\tq2\ta2\t1990/1/1\t\t", 2}}));
  // Hiding the window is what releases the library; the calls checked next end with uninit.
  rec.w(kG).set_visible(false);
  EXPECT_EQ(rec.hook.calls, (std::vector<std::string>{"init 127.0.0.1:7000", "uninit"}));
}

// Mode 2: the library's buffer goes out whole, the window then watches for a
// verification picture, and a passed verification resubmits through the throttle.
TEST(PasswordWindows, Mode2VerificationRoundTrip) {
  AccountRig rig(2);
  fill_change(rig);
  rig.click(kE, "_修改密码确定");
  EXPECT_EQ(rig.box.calls, std::vector<std::string>{"change abc old1 new1"});
  ASSERT_EQ(rig.sent.size(), 1u);
  // The whole buffer is sent, not just the part the library filled, so the size is the same for
  // short and long fields.
  EXPECT_EQ(rig.sent[0].size(), 8192u);
  EXPECT_EQ(rig.sent[0].substr(0, 4), std::string("REQ\0", 4));
  EXPECT_TRUE(rig.passwords->watching(kE));

  rig.advance(400);
  EXPECT_FALSE(rig.verify->exists());
  rig.replies->handle_box_result(6, 0, "ab");  // under 3 bytes: no window
  rig.advance(200);
  EXPECT_FALSE(rig.verify->exists());
  std::string blob = "GIF89a\x10\x00\x20\x00";
  blob += std::string("\x00\x00\x00\x00", 4);  // no regions
  rig.replies->handle_box_result(6, 0, blob);
  // The picture is handed over first, and the watch then gets time to find it before the window is
  // checked.
  rig.advance(200);
  EXPECT_TRUE(rig.verify->exists());

  // Accepted within 5 s of the first submit: the throttle message, no resend.
  rig.replies->handle_box_result(7, 0, "");
  EXPECT_FALSE(rig.verify->exists());
  // Only 400 + 200 + 200 = 800 ms have passed since the first submit. The verification window
  // closes all the same, so passing the check does not get round the throttle.
  EXPECT_EQ(rig.messages, std::vector<std::string>{G("提交过快，请稍后提交！！")});
  EXPECT_EQ(rig.sent.size(), 1u);
  // Later, the resubmit goes out.
  rig.advance(5000);
  // The clock now stands 5800 ms after the first submit, so the same result leads to a second
  // frame.
  rig.replies->handle_box_result(7, 0, "");
  EXPECT_EQ(rig.sent.size(), 2u);

  AccountRig failing(2);
  // When the library reports failure, nothing is sent and no watch is started. The error goes to
  // the system message box instead of the launcher's own messages, with the same text for a
  // recovery.
  failing.box.result = -1;
  fill_recover(failing);
  failing.click(kG, "_找回密码确定");
  EXPECT_TRUE(failing.sent.empty());
  EXPECT_EQ(failing.boxes, std::vector<std::string>{"ChangePassword Error"});
  EXPECT_FALSE(failing.passwords->watching(kG));
}

// The verification window lies over the window whose request brought the
// picture: that one takes no input while it shows, the main window and the other
// password window go on as before.
TEST(PasswordWindows, TheVerificationWindowIsModalOverItsOpener) {
  struct Case {
    const char* opener;
    const char* other;
    void (*fill)(AccountRig&);
    const char* submit;
  };
  const Case cases[] = {{kE, kG, [](AccountRig& r) { fill_change(r); }, "_修改密码确定"},
                        {kG, kE, fill_recover, "_找回密码确定"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    AccountRig rig(2);
    c.fill(rig);
    rig.click(c.opener, c.submit);
    rig.replies->handle_box_result(6, 0, std::string("GIF89a\x10\x00\x20\x00\x00\x00\x00\x00", 14));
    rig.advance(200);
    ASSERT_TRUE(rig.verify->exists());
    EXPECT_FALSE(rig.w(c.opener).enabled());
    EXPECT_TRUE(rig.w("1w7WinFrom").enabled());
    EXPECT_TRUE(rig.w(c.other).enabled());
    EXPECT_EQ(rig.w("AT56D55").owner(), c.opener);

    rig.click("AT56D55", "_取消");
    EXPECT_TRUE(rig.w(c.opener).enabled());
  }
}

}  // namespace
}  // namespace quorvix
