#include "account/registration.hpp"

#include <gtest/gtest.h>

#include "account/codec.hpp"
#include "account_rig.hpp"
#include "ui/form.hpp"
#include "ui/pictures.hpp"

namespace quorvix {
namespace {

// open(true) shows this window, which asks for an identity card; open(false) shows the other.
// Several control names differ between them, such as _确定_实名制 against _确定_不实名, so window and
// control have to be passed as a matching pair.
constexpr const char* kZ = "from_zhuce";
constexpr const char* kR = "from_reguser";

const ui::ControlState& ctl(AccountRig& rig, const char* w, const char* c) {
  // The pointer is dereferenced unchecked, so both names must exist. Returning a reference lets a
  // test hold one control and watch its state change.
  return *rig.w(w).control(c);
}

TEST(RegistrationShow, RemembersTextsAndCountsDownBeforeSubmitIsUsable) {
  AccountRig rig;
  rig.registration->open(true);
  // A fresh database's one-field text only sets the birthday.
  EXPECT_EQ(rig.text_of(kZ, "_您的生日"), "1990/01/01");
  EXPECT_EQ(rig.text_of(kZ, "_游戏账号"), "");
  EXPECT_EQ(rig.w(kZ).focus(), "_游戏账号");
  EXPECT_EQ(rig.overlays, 1);
  const auto& submit = ctl(rig, kZ, "_确定_实名制");
  const std::string_view steps[] = {ui::pic::kRegSubmitCount3, ui::pic::kRegSubmitCount2, ui::pic::kRegSubmitCount1};
  for (std::string_view picture : steps) {
    EXPECT_FALSE(submit.enabled);
    EXPECT_EQ(submit.picture_disabled, picture);
    rig.advance(1000);
  }
  EXPECT_TRUE(submit.enabled);
  EXPECT_FALSE(rig.registration->countdown_running(kZ));
  rig.click(kZ, "_取消");
  EXPECT_FALSE(rig.w(kZ).visible());
  EXPECT_EQ(rig.overlays, 0);

  // Nine fields fill the identity card of from_zhuce; from_reguser reads the same
  // text without position 8. Passwords and answers come back as stored.
  AccountRig nine;
  nine.link_up = false;
  nine.remembered = "acc|pw|name|2000/1/1|q1|a1|q2|a2|110101";
  nine.registration->open(true);
  EXPECT_EQ(nine.text_of(kZ, "_身份证"), "110101");
  EXPECT_EQ(nine.text_of(kZ, "_真实姓名"), "name");
  EXPECT_EQ(nine.text_of(kZ, "_确认密码"), "pw");
  EXPECT_EQ(nine.text_of(kZ, "_答案二"), "a2");
  // Not connected: the plain picture, no countdown.
  EXPECT_EQ(ctl(nine, kZ, "_确定_实名制").picture_disabled, ui::pic::kRegSubmitPlain);
  nine.advance(5000);
  EXPECT_FALSE(ctl(nine, kZ, "_确定_实名制").enabled);
  nine.registration->open(false);
  EXPECT_EQ(nine.text_of(kR, "_游戏账号"), "acc");
  EXPECT_EQ(nine.text_of(kR, "_问题2"), "q2");
  // Eight fields written by from_reguser (the last one empty) are read back too.
  AccountRig eight;
  eight.remembered = "acc||name|2000/1/1|q1||q2|";
  eight.registration->open(false);
  EXPECT_EQ(eight.text_of(kR, "_生日"), "2000/1/1");
  EXPECT_EQ(eight.text_of(kR, "_真实姓名"), "name");
}

TEST(RegistrationShow, HookRouteOpensTheLinkAndConnectedStartsTheCountdown) {
  AccountRig rig(1);
  rig.registration->open(false);
  EXPECT_EQ(rig.hook.calls, std::vector<std::string>{"init 127.0.0.1:7000"});
  EXPECT_EQ(ctl(rig, kR, "_密码1").max_length, 10);
  // Waiting alone must not enable the button on this route; the three seconds are counted from the
  // connected message.
  rig.advance(5000);
  EXPECT_FALSE(ctl(rig, kR, "_确定_不实名").enabled);
  rig.hook.on_message(G("连接服务器成功！"), "");
  rig.advance(3000);
  EXPECT_TRUE(ctl(rig, kR, "_确定_不实名").enabled);
  rig.w(kR).set_visible(false);
  EXPECT_EQ(rig.hook.calls.back(), "uninit");
}

TEST(RegistrationShow, AgreementLinksAndShortLayout) {
  struct Case {
    std::string agreement, privacy;
    bool agreement_link, privacy_link, check_box, required;
    int height;
  } cases[] = {
      {"https://a.example/1", "https://a.example/2", true, true, true, true, 600},
      {"12345", "", false, false, true, true, 600},
      {"1234", "", false, false, false, false, 555},
      {"", "https://a.example/2", false, true, true, true, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agreement + " / " + c.privacy);
    AccountRig rig;
    rig.addresses.agreement_url = c.agreement;
    rig.addresses.privacy_url = c.privacy;
    rig.registration->open(true);
    EXPECT_EQ(ctl(rig, kZ, "透明标签1").visible, c.agreement_link);
    EXPECT_EQ(ctl(rig, kZ, "透明标签3").visible, c.privacy_link);
    EXPECT_EQ(ctl(rig, kZ, "图形按钮1").visible, c.check_box);
    EXPECT_EQ(rig.registration->agreement_required(), c.required);
    EXPECT_EQ(rig.w(kZ).rect().h, c.height);
    EXPECT_EQ(ctl(rig, kZ, "_确定_实名制").rect.y, c.height == 555 ? 482 : 524);
    if (c.agreement_link != c.privacy_link) {
      EXPECT_EQ(ctl(rig, kZ, c.agreement_link ? "透明标签1" : "透明标签3").rect.x, 171);
    }
  }
  // A later showing with both addresses starts again from the designed layout.
  AccountRig again;
  again.addresses = {"", "", ""};
  again.registration->open(true);
  again.w(kZ).set_visible(false);
  again.addresses = {"https://a.example/1", "https://a.example/2", ""};
  again.registration->open(true);
  EXPECT_EQ(again.w(kZ).rect().h, 600);
  EXPECT_TRUE(ctl(again, kZ, "图形按钮1").visible);
  EXPECT_TRUE(ctl(again, kZ, "透明标签2").visible);
  EXPECT_EQ(ctl(again, kZ, "_确定_实名制").rect.y, 524);

  AccountRig rig;
  rig.registration->open(true);
  rig.click(kZ, "透明标签1");
  rig.click(kZ, "透明标签3");
  EXPECT_EQ(rig.opened, (std::vector<std::string>{rig.addresses.agreement_url, rig.addresses.privacy_url}));
  rig.click(kZ, "图形按钮1");
  EXPECT_EQ(ctl(rig, kZ, "图形按钮1").picture, ui::pic::kRegAgreeOn);
  rig.click(kZ, "图形按钮1");
  EXPECT_EQ(ctl(rig, kZ, "图形按钮1").picture, ui::pic::kRegAgreeOff);
}

TEST(RegistrationSubmit, EveryCheckInOrderWithItsMessageAndFocus) {
  // Each row spoils one field of an otherwise complete form, so the single message names the check
  // that stopped it. The password "abc" also differs from its confirmation, yet only the length
  // message appears: length is checked before the comparison.
  struct Case {
    const char* control;
    std::string value;
    std::string message;  // UTF-8
    std::string focus;
    bool selected = false;  // the focused box's whole text is selected
  } cases[] = {
      {"_游戏账号", "", "提示:账号不能为空.", ""},
      {"_游戏账号", G("ab中"), "提示：账号中不能含有中文字符,请重新编辑!", ""},
      {"_真实姓名", "x", "实名制认证:姓名不能为空!", "_真实姓名"},
      {"_身份证", "12345678901234567", "实名制认证:身份证输入不正确,请重新输入!", "_身份证"},
      {"_游戏账号", "ABC", "登陆帐号的长度必须大于3位！！", "_游戏账号"},
      {"_您的生日", "1990-01-01", "出生日期信息输入不正确.", "_您的生日", true},
      {"_设置密码", "abc", "登陆密码的长度必须大于3位！！", ""},
      {"_确认密码", "other", "两次密码输入不一致,请重新输入.", "_确认密码", true},
      {"_问题一", "", "问题1不能为空,请重新输入.", "_问题一"},
      {"_答案一", "", "答案1不能为空,请重新输入.", "_答案一"},
      {"_问题二", "", "问题2不能为空,请重新输入.", "_问题二"},
      {"_答案二", "", "答案2不能为空,请重新输入.", "_答案二"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AccountRig rig;
    rig.ready_zhuce();
    // Focus is cleared first, so a row expecting none shows that its check left the focus alone.
    rig.w(kZ).set_focus("");
    rig.type(kZ, {{c.control, c.value}});
    rig.click(kZ, "_确定_实名制");
    EXPECT_EQ(rig.messages, std::vector<std::string>{G(c.message.c_str())});
    EXPECT_EQ(rig.w(kZ).focus(), c.focus);
    if (!c.focus.empty()) {
      EXPECT_EQ(ctl(rig, kZ, c.focus.c_str()).text_selected, c.selected);
    }
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(rig.realname_requests.empty());
    EXPECT_TRUE(ctl(rig, kZ, "_确定_实名制").enabled);
  }
  // The agreement box must be ticked.
  AccountRig rig;
  rig.ready_zhuce();
  // ready_zhuce leaves the box ticked, so this click clears it.
  rig.click(kZ, "图形按钮1");
  rig.click(kZ, "_确定_实名制");
  EXPECT_EQ(rig.messages, std::vector<std::string>{G("提示：请阅读并同意《用户服务协议》和《隐私政策》")});
}

TEST(RegistrationSubmit, BirthdayRule) {
  // The rule limits the form, not the calendar: "0/0/0" passes, while month 13, day 32, year 2100
  // and a five-digit year fail. The whole text has to match, so one trailing space is enough to
  // refuse it.
  for (const char* ok : {"2099/1/1", "0/0/0", "0999/1/1", "1990/12/31", "2050/01/09"})
    EXPECT_TRUE(birthday_matches(ok)) << ok;
  for (const char* bad : {"2100/1/1", "1990/13/01", "1990/1/32", "1990-01-01", "", "1990/1/1 ", "01990/1/1"})
    EXPECT_FALSE(birthday_matches(bad)) << bad;
}

TEST(RegistrationSubmit, ChineseCharacterRule) {
  EXPECT_TRUE(has_chinese_character(G("a中b")));
  EXPECT_TRUE(has_chinese_character("\x81\x40"));
  EXPECT_FALSE(has_chinese_character("abc\xB0"));  // a last lead byte is no pair
  EXPECT_FALSE(has_chinese_character(G("ａ")));    // a full-width letter is not Chinese
  EXPECT_FALSE(has_chinese_character("Player_1"));
  // Two high bytes are stepped over as one pair: "B0 A1" inside "A3 B0 A1" is never read as a pair.
  EXPECT_FALSE(has_chinese_character("\xA3\xB0\xA1"));
  EXPECT_TRUE(has_chinese_character("a\xB0\xA1"));  // a single low byte steps one
}

// Enter submits from the last box of each window only, and no other key does.
TEST(RegistrationSubmit, EnterInTheLastBoxSubmits) {
  struct Case {
    bool realname;
    const char* window;
    const char* box;
    int key;
    size_t sent;
  } cases[] = {
      {true, kZ, "_身份证", 13, 1}, {false, kR, "_答案2", 13, 1}, {true, kZ, "_身份证", 9, 0},
      {false, kR, "_答案2", 32, 0}, {true, kZ, "_答案二", 13, 0}, {false, kR, "_游戏账号", 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.box + " " + std::to_string(c.key));
    AccountRig rig;
    if (c.realname)
      rig.ready_zhuce();
    else
      rig.ready_reguser();
    ui::Event key{ui::EventKind::key, c.window, c.box};
    key.code = c.key;
    rig.events.emit(key);
    EXPECT_EQ(rig.sent.size(), c.sent);
  }
}

// The overlay stays while the message window is up (a registration's success
// message is shown as its window closes) and goes with the window otherwise.
TEST(RegistrationShow, TheOverlayStaysUnderTheMessageWindow) {
  for (const char* window : {kZ, kR})
    for (bool message_shown : {false, true}) {
      SCOPED_TRACE(std::string(window) + (message_shown ? " with the message" : ""));
      AccountRig rig;
      rig.registration->open(window == std::string_view(kZ));
      ASSERT_EQ(rig.overlays, 1);
      rig.windows.get(std::string(ui::kMessageWindow)).set_visible(message_shown);
      rig.click(window, "_取消");
      EXPECT_FALSE(rig.w(window).visible());
      EXPECT_EQ(rig.overlays, message_shown ? 1 : 0);
    }
}

TEST(RegistrationSubmit, Mode0SendsTheRecordAfterTheRealNameCheck) {
  AccountRig rig;
  rig.ready_zhuce();
  rig.type(kZ, {{"_游戏账号", "AbCd"}});
  rig.click(kZ, "_确定_实名制");
  EXPECT_EQ(rig.text_of(kZ, "_游戏账号"), "abcd");
  ASSERT_EQ(rig.realname_requests.size(), 1u);
  EXPECT_EQ(rig.realname_requests[0].first, rig.addresses.realname_api_url);
  EXPECT_EQ(rig.realname_requests[0].second, G(R"({"idcard":"11010119900307123X","name":"张三"})"));
  ASSERT_EQ(rig.sent.size(), 1u);
  const std::string& payload = rig.sent[0];
  ASSERT_EQ(payload.substr(0, 22), "<<<<<<<<<<?>>l<<<<<<<<");
  const std::string record = decode_6bit(payload.substr(22));
  ASSERT_EQ(record.size(), 275u);
  EXPECT_EQ(record.substr(0, 5), std::string("\x04") + "abcd");
  EXPECT_EQ(record.substr(31, 8), std::string("\x07") + "secret1");
  EXPECT_EQ(record[69], 18);  // the 18-character identity card runs on into the phone field
  EXPECT_EQ(record[84], 0);   // ... whose empty length byte is written after it
  EXPECT_EQ(record.substr(85, 3), "23X");
  EXPECT_EQ(record.substr(133, 13), std::string("\x0c") + "mail.example");
  EXPECT_EQ(record.substr(208, 11), std::string("\x0a") + "1990/01/01");
  EXPECT_EQ(record.substr(233), std::string(42, '\0'));
  // Remembered without the password and the answers; the button waits for a reply.
  EXPECT_EQ(rig.remembered, "abcd||" + G("张三") + "|1990/01/01|q1||q2||11010119900307123X");
  EXPECT_FALSE(ctl(rig, kZ, "_确定_实名制").enabled);
  EXPECT_EQ(ctl(rig, kZ, "_确定_实名制").picture_disabled, ui::pic::kRegSubmitPlain);
  EXPECT_TRUE(rig.messages.empty());

  // A second submit within 5 s is refused; after 5 s it goes out.
  rig.w(kZ).set_enabled("_确定_实名制", true);
  rig.advance(4999);
  rig.click(kZ, "_确定_实名制");
  EXPECT_EQ(rig.messages, std::vector<std::string>{G("提交过快，请稍后提交！！")});
  EXPECT_EQ(rig.sent.size(), 1u);
  rig.advance(1);
  rig.click(kZ, "_确定_实名制");
  EXPECT_EQ(rig.sent.size(), 2u);
}

TEST(RegistrationSubmit, RefusedOrUnreachableRealNameSendsAndSavesNothing) {
  for (std::optional<std::string> reply : {std::optional<std::string>(R"({"code":500,"msg":"身份不符"})"),
                                           std::optional<std::string>(R"({"code":4294967496,"msg":"身份不符"})"),
                                           std::optional<std::string>("not json"), std::optional<std::string>()}) {
    AccountRig rig;
    rig.realname_reply = reply;
    rig.ready_zhuce();
    rig.click(kZ, "_确定_实名制");
    EXPECT_EQ(rig.messages, std::vector<std::string>{reply && reply->front() == '{' ? G("身份不符") : ""});
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.remembered, "601350941");
    EXPECT_TRUE(ctl(rig, kZ, "_确定_实名制").enabled);
  }
}

TEST(RegistrationSubmit, OtherRoutesAndTheWindowWithoutRealName) {
  // from_reguser, mode 0: the identity filler, no real-name request, 8 remembered fields.
  AccountRig zero;
  zero.ready_reguser();
  zero.click(kR, "_确定_不实名");
  ASSERT_EQ(zero.sent.size(), 1u);
  const std::string record = decode_6bit(zero.sent[0].substr(22));
  // The filler is 14 characters long, exactly the room from 70 to 83, so it does not run into the
  // phone field.
  EXPECT_EQ(record.substr(69, 15), std::string("\x0e") + "650101-1455111");
  EXPECT_TRUE(zero.realname_requests.empty());
  EXPECT_EQ(zero.remembered, "player2||" + G("李四") + "|1991/2/3|q1||q2|");

  // Mode 1: the TAB-joined text of kind 1.
  AccountRig one(1);
  one.ready_zhuce();
  one.hook.on_message(G("连接服务器成功！"), "");
  one.advance(3000);
  one.click(kZ, "_确定_实名制");
  ASSERT_EQ(one.hook.requests.size(), 1u);
  // Name and card number share the sixth column, joined by "@", and the seventh is empty. The
  // window without a card puts "qvx" in the sixth.
  EXPECT_EQ(one.hook.requests[0].first,
            "player1\tsecret1\t" + G("张三") + "\tq1\ta1\t" + G("张三") + "@11010119900307123X\t\tq2\ta2\t1990/01/01");
  EXPECT_EQ(one.hook.requests[0].second, 1);
  AccountRig one_plain(1);
  one_plain.ready_reguser();
  one_plain.hook.on_message(G("连接服务器成功！"), "");
  one_plain.advance(3000);
  one_plain.click(kR, "_确定_不实名");
  ASSERT_EQ(one_plain.hook.requests.size(), 1u);
  EXPECT_EQ(one_plain.hook.requests[0].first, "player2\tsecret2\t" + G("李四") + "\tq1\ta1\tqvx\t\tq2\ta2\t1991/2/3");

  // Mode 2: the two halves, the memo fields, the library's text sent up to its NUL.
  AccountRig two(2);
  two.ready_zhuce();
  two.click(kZ, "_确定_实名制");
  ASSERT_EQ(two.box.records.size(), 2u);
  // 174 + 101 = 275, the length of the route 0 record. Offsets from 174 on are read in the second
  // half less 174, so 233 becomes 59 and 254 becomes 80.
  EXPECT_EQ(two.box.records[0].size(), 174u);
  EXPECT_EQ(two.box.records[1].size(), 101u);
  EXPECT_EQ(two.box.records[0][69], 0);   // no identity number
  EXPECT_EQ(two.box.records[0][133], 0);  // no e-mail
  EXPECT_EQ(two.box.records[1].substr(233 - 174, 5), std::string("\x04") + G("张三"));
  EXPECT_EQ(two.box.records[1].substr(254 - 174, 19), std::string("\x12") + "11010119900307123X");
  EXPECT_EQ(two.sent, std::vector<std::string>{"REQ"});
  AccountRig failing(2);
  failing.box.result = 0;
  failing.ready_zhuce();
  failing.click(kZ, "_确定_实名制");
  EXPECT_TRUE(failing.sent.empty());
  EXPECT_EQ(failing.boxes, std::vector<std::string>{"RegisterAccount Error"});
  EXPECT_FALSE(ctl(failing, kZ, "_确定_实名制").enabled);
}

TEST(RegistrationRecord, LongTextsRunOnButNeverPastTheRecord) {
  // Texts are not cut to their own room, so a later field overwrites the overrun of an earlier
  // one. Byte 175 of the whole record first gets an "a" from the account, then an "x" from answer
  // 1.
  RegistrationFields f;
  f.account = std::string(300, 'a');  // length byte 300 % 256
  f.answer1 = std::string(100, 'x');  // runs past the first half's end
  f.memo2 = std::string(40, 'm');     // runs past the record's end
  const std::string whole = registration_record(f, false);
  ASSERT_EQ(whole.size(), 275u);
  EXPECT_EQ(static_cast<unsigned char>(whole[0]), 44);
  EXPECT_EQ(whole[174], 0);    // question 2's length byte, written after answer 1's run
  EXPECT_EQ(whole[175], 'x');  // ... which reaches into its space
  // The text of memo 2 starts at 255, so 20 of its 40 characters fit before 275 and the rest are
  // dropped.
  EXPECT_EQ(whole.substr(255), std::string(20, 'm'));
  const std::string split = registration_record(f, true);
  ASSERT_EQ(split.size(), 275u);
  EXPECT_EQ(split[175], 0);  // the first half's run stops at its own end
  EXPECT_EQ(split[173], 'x');
}

}  // namespace
}  // namespace quorvix
