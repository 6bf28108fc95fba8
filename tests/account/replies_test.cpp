/*
 * Feeds server replies to the reply handler over its three entry points and compares the texts
 * shown and the actions taken on the account windows. In mode 0 an event carries an encoded result
 * and identifier that select the row. In mode 2 the bytes first go through the box decoder, which
 * may need a second part, and the decoded kind and code select the row. Hook messages are judged
 * by their text or length together with the windows that are open. ReplyRig records messages,
 * actions, resubmits and countdowns for the comparison.
 */
#include "account/replies.hpp"

#include <gtest/gtest.h>

#include "account/codec.hpp"
#include "account_fakes.hpp"

namespace quorvix {
namespace {

using Set = std::set<std::string>;
constexpr const char* kZ = "from_zhuce";
constexpr const char* kR = "from_reguser";
constexpr const char* kE = "from_editpassword";
constexpr const char* kG = "from_getpassword";
constexpr const char* kAllFour[] = {kZ, kR, kE, kG};

// The body is appended as given, so the caller has to encode it first, as the 1005 row does with
// the password.
std::string event(int32_t result, uint16_t id, const std::string& body = "") {
  return "#" + encode_6bit(header_bytes({result, id})) + body + "!";
}

struct Expect {
  std::vector<std::string> messages;  // UTF-8
  Set hidden, closed;
};

// Messages are compared in order and number, hidden and closed windows as whole sets, so an extra
// hide or close fails the row too.
void check(ReplyRig& rig, const Expect& e) {
  std::vector<std::string> want;
  for (const auto& m : e.messages) want.push_back(G(m.c_str()));
  EXPECT_EQ(rig.messages, want);
  EXPECT_EQ(rig.actions[WindowAction::hide], e.hidden);
  EXPECT_EQ(rig.actions[WindowAction::close], e.closed);
}

// Every row of the mode-0 table, with all four account windows open and the
// account "Bob" typed in both registration windows.
TEST(LoginReplyMode0, EveryResultRow) {
  const std::string taken = std::string("帐号\"Bob\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。");
  const std::string created =
      "您的帐号创建成功。\r\n请妥善保管您的帐号和密码，\r\n并不要因任何原因把帐号和密码告诉任何其他人.\r\n如果忘记密码,"
      " "
      "你可以通过密码找回重新找回。";
  // For identifier 1002 the results 0 and 5 both mean a taken name, and the message comes twice
  // because both registration windows are open. A negative result without a text of its own, such
  // as -7, is printed in the message. For 1004 and 1006 such values, here 3 and -4, show nothing.
  struct Case {
    int32_t result;
    uint16_t id;
    std::string body;
    Expect expect;
  } cases[] = {
      {7, 1001, "", {{created}, {kR, kZ}, {}}},
      {0, 1002, "", {{taken, taken}, {}, {}}},
      {5, 1002, "", {{taken, taken}, {}, {}}},
      {-1, 1002, "", {{"此帐号名被禁止使用！"}, {}, {}}},
      {-2, 1002, "", {{"帐号创建失败，请确认帐号是否包括空格、及非法字符！Code: -2"}, {}, {}}},
      {-3, 1002, "", {{"帐号和密码不能相同！"}, {}, {}}},
      {-4, 1002, "", {{"问题1和问题2不能相同！"}, {}, {}}},
      {-5, 1002, "", {{"密码过于简单，禁止使用(1111、1234、aaaa、abcd)等等做为密码！"}, {}, {}}},
      {-7, 1002, "", {{"帐号创建失败，请确认帐号是否包括空格、及非法字符！Code:-7"}, {}, {}}},
      {1, 1003, "", {{"密码修改成功！"}, {kE}, {}}},
      {-3, 1004, "", {{"新密码过于简单，禁止使用(1111、1234、aaaa、abcd)等等做为密码！"}, {}, {}}},
      {-2, 1004, "", {{"此帐号被锁定！"}, {}, {}}},
      {-1, 1004, "", {{"输入的原始密码不正确！！"}, {}, {}}},
      {0, 1004, "", {{"输入的帐号不存在！！"}, {}, {}}},
      {3, 1004, "", {{}, {}, {}}},
      {0, 1005, encode_6bit("pw1234"), {{"密码找回成功！\r\n您的密码为：pw1234"}, {kG}, {}}},
      {-1, 1006, "", {{"问题答案不正确！"}, {}, {}}},
      {-2, 1006, "", {{"此帐号被锁定！\r\n请三分钟后再找回！"}, {}, {}}},
      {-3, 1006, "", {{"答案输入不正确！"}, {}, {}}},
      {-4, 1006, "", {{}, {}, {}}},
      {0, 4242, "", {{}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.result));
    ReplyRig rig;
    rig.show({kZ, kR, kE, kG});
    rig.windows.get(kZ).set_text("_游戏账号", "Bob");
    rig.windows.get(kR).set_text("_游戏账号", "Bob");
    rig.replies->handle_login_reply(event(c.result, c.id, c.body));
    check(rig, c.expect);
    for (const char* w : kAllFour)  // every still visible window's submit is usable again
      if (rig.windows.get(w).visible()) {
        EXPECT_TRUE(rig.submit_enabled(w)) << w;
      }
  }
}

TEST(LoginReplyMode0, FixedVectorsAndWindowRules) {
  // The 24-byte event of result -1, identifier 1004.
  ReplyRig rig;
  // Written out as a literal because event() uses the project's own encoder: if encoding and
  // decoding went wrong in the same way, the table above would still pass.
  rig.replies->handle_login_reply("#{{{{{l<<<<?h<l<<<<<<<<!");
  check(rig, {{"输入的原始密码不正确！！"}, {}, {}});

  // A duplicate account names the typed account once per visible registration
  // window; an invisible one is skipped.
  ReplyRig one;
  one.show({kZ});
  one.windows.get(kZ).set_text("_游戏账号", G("玩家"));
  one.replies->handle_login_reply(event(5, 1002));
  check(one, {{"帐号\"玩家\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。"}, {}, {}});

  // 1003 hides the change window even when it is not visible; hidden windows
  // get no enabled submit.
  ReplyRig hidden;
  hidden.replies->handle_login_reply(event(0, 1003));
  EXPECT_EQ(hidden.actions[WindowAction::hide], Set{kE});
  EXPECT_TRUE(hidden.actions[WindowAction::enable_submit].empty());

  // Short and empty events: identifier 0, nothing shown, the submits come back.
  for (const std::string& bytes : {std::string(""), std::string("#"), std::string("#<<<!")}) {
    ReplyRig r;
    r.show({kG});
    r.replies->handle_login_reply(bytes);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.submit_enabled(kG));
  }
}

TEST(LoginReplyMode2, SplitEventIsDecodedOnceAfterTheSecondPart) {
  ReplyRig rig(2);
  rig.show({kE});
  // The rig's decoder takes text of the form kind,code,data with a closing semicolon and refuses
  // it without one. Refused bytes are kept as pending, so nothing is shown yet.
  rig.replies->handle_login_reply("4,0,se");
  EXPECT_TRUE(rig.messages.empty());
  EXPECT_EQ(rig.replies->box_pending(), "4,0,se");
  EXPECT_TRUE(rig.submit_enabled(kE));       // the first step of every reply
  rig.replies->handle_login_reply("cret;");  // refused alone, accepted with the pending bytes
  // Joined, the parts give kind 4, code 0 and the data "secret". The pending bytes must be emptied
  // once used, or a later partial reply would be joined to old data.
  EXPECT_EQ(rig.replies->box_pending(), "");
  EXPECT_EQ(rig.box.decoded.back(), "4,0,secret;");
  rig.replies->handle_login_reply("3,-1,x;");  // accepted alone
  // Both results appear in order of arrival: the recovered password of kind 4, then the
  // wrong-password text of kind 3 with code -1.
  check(rig, {{"密码找回成功！\r\n您的密码为：secret", "输入的原始密码不正确！"}, {}, {}});
  EXPECT_EQ(rig.replies->box_pending(), "");
}

// Every row of the decoder's result table.
TEST(BoxResult, EveryResultRow) {
  const std::string created =
      "您的帐号创建成功。\r\n请妥善保管您的帐号和密码，\r\n并不要因任何原因把帐号和密码告诉任何其他人.\r\n如果忘记密码,"
      " "
      "你可以通过密码找回重新找回。";
  // The code is 64 bits wide. In the row with 1LL << 40 the low 32 bits are all 0, so cutting it
  // to 32 bits would give code 0 and show the taken-name text instead of 1099511627776. In the
  // kind 4 row the data is 7 bytes long, but the password ends at the NUL, which leaves "pw".
  struct Case {
    int32_t kind;
    int64_t code;
    std::string data;
    Expect expect;
    Set enabled;
  } cases[] = {
      {0, 9, "", {{created}, {kR, kZ}, {}}, {}},
      {1, 0, "", {{"帐号已被其他的玩家使用了。\r\n请选择其它帐号名注册。"}, {}, {}}, {}},
      {1, -2, "", {{"此帐号名被禁止使用！"}, {}, {}}, {}},
      {1, -3, "", {{"帐号和密码不能相同！"}, {}, {}}, {}},
      {1, -4, "", {{"问题1和问题2不能相同！"}, {}, {}}, {}},
      {1, -5, "", {{"新密码过于简单，禁止使用(1111、1234、aaaa、abcd)等等做为密码！"}, {}, {}}, {}},
      {1, -1, "", {{"帐号创建失败，请确认帐号是否包括空格、及非法字符！Code:-1"}, {}, {}}, {}},
      {1, 1LL << 40, "", {{"帐号创建失败，请确认帐号是否包括空格、及非法字符！Code:1099511627776"}, {}, {}}, {}},
      {2, 0, "", {{"密码修改成功。"}, {kE}, {}}, {}},
      {3, 0, "", {{"输入的帐号不存在！！"}, {}, {}}, {kE}},
      {3, -1, "", {{"输入的原始密码不正确！"}, {}, {}}, {kE}},
      {3, -2, "", {{"此帐号已被锁定！"}, {}, {}}, {kE}},
      {3, -3, "", {{"新密码过于简单，禁止使用(1111、1234、aaaa、abcd)等等做为密码！"}, {}, {}}, {kE}},
      {3, -9, "", {{"输入的新密码长度小于四位或包括空格、及非法字符！"}, {}, {}}, {kE}},
      {4, 0, std::string("pw\0junk", 7), {{"密码找回成功！\r\n您的密码为：pw"}, {}, {}}, {}},
      {5, 0, "", {{"输入的帐号不存在！！！"}, {}, {}}, {}},
      {5, -1, "", {{"问题答案不正确！！！"}, {}, {}}, {}},
      {5, -2, "", {{"此帐号已被锁定！"}, {}, {}}, {}},
      {5, -3, "", {{"答案输入不正确！！！"}, {}, {}}, {}},
      {5, 4, "", {{"未知错误！"}, {}, {}}, {}},
      {6, 0, "PIC", {{}, {}, {}}, {}},
      {8, 0, "", {{}, {}, {}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.code));
    ReplyRig rig(2);
    rig.show({kZ, kR, kE, kG});
    rig.replies->handle_box_result(c.kind, c.code, c.data);
    check(rig, c.expect);
    // Among these rows only kind 3 enables a submit here. For a complete reply, handle_login_reply
    // has already done so before decoding.
    EXPECT_EQ(rig.actions[WindowAction::enable_submit], c.enabled);
    // Kind 6 shows nothing itself; it stores its data for the verification window to collect.
    EXPECT_EQ(rig.replies->verify_picture(), c.kind == 6 ? "PIC" : "");
  }
}

TEST(BoxResult, VerificationPassedClosesThePictureAndResubmitsOpenWindows) {
  ReplyRig rig(2);
  rig.show({kE, kG, "AT56D55"});
  // After a passed verification the submits of the open windows run again without a click, the
  // change window before the recovery window.
  rig.replies->handle_box_result(7, 0, "");
  EXPECT_EQ(rig.actions[WindowAction::close], Set{"AT56D55"});
  EXPECT_FALSE(rig.windows.get("AT56D55").visible());
  EXPECT_EQ(rig.resubmits, (std::vector<std::string>{kE, kG}));

  ReplyRig none(2);
  none.replies->handle_box_result(7, 0, "");
  EXPECT_TRUE(none.resubmits.empty());
  EXPECT_TRUE(none.actions[WindowAction::close].empty());
}

// Every row of the hook message table; messages are GBK.
TEST(HookMessage, EveryRowOfTheDecidingWindow) {
  const std::string failed = G("服务器连接失败！");
  const std::string connected = G("连接服务器成功！");
  const std::string changed = G("密码修改成功。");
  // The fillers carry no meaning: 28 and 14 bytes select their rows by length alone.
  const std::string m28(28, 'x'), m14(14, 'y'), m2 = "ab", m5 = "hello";
  // 143 bytes with every replaced word once.
  std::string reg = G("您的帐号并且其他已忘记了");
  // The 12 characters take 24 bytes in GBK, so 119 dots fill the text up to 143. The shown text
  // has 8 characters, 16 bytes, and the same dots, 135 in all, so the length must be tested before
  // words are replaced.
  reg += std::string(143 - reg.size(), '.');
  const std::string reg_shown = G("您的帐号且已忘记") + std::string(143 - G("您的帐号并且其他已忘记了").size(), '.');
  // Where two windows are open, one of them decides: change before recovery, recovery before
  // from_reguser, and from_reguser before from_zhuce. A connected message enables the submit at
  // once for change and recovery but starts a countdown for registration. Success hides
  // from_reguser and closes from_zhuce.
  struct Case {
    std::vector<const char*> visible;
    std::string message;
    std::vector<std::string> shown;  // GBK
    Set hidden, closed, enabled, disabled;
    std::vector<std::string> countdowns;
  } cases[] = {
      {{kE, kG}, failed, {}, {}, {}, {}, {kE}, {}},
      {{kE}, connected, {}, {}, {}, {kE}, {}, {}},
      {{kE}, changed, {changed}, {}, {kE}, {}, {}, {}},
      {{kE}, m28, {m28}, {}, {}, {kE}, {}, {}},
      {{kG, kR}, failed, {}, {}, {}, {}, {kG}, {}},
      {{kG}, connected, {}, {}, {}, {kG}, {}, {}},
      {{kG}, m28, {m28}, {}, {}, {kG}, {}, {}},
      {{kG}, m14, {G("您的密码找回成功:\r\n您的密码为:") + "secret"}, {kG}, {}, {}, {}, {}},
      {{kR, kZ}, failed, {}, {}, {}, {}, {kR}, {}},
      {{kR}, connected, {}, {}, {}, {}, {}, {kR}},
      {{kR}, reg, {reg_shown}, {kR}, {}, {}, {}, {}},
      {{kZ}, failed, {}, {}, {}, {}, {kZ}, {}},
      {{kZ}, connected, {}, {}, {}, {}, {}, {kZ}},
      {{kZ}, reg, {reg_shown}, {}, {kZ}, {}, {}, {}},
      // The last row: shown when longer than 2 bytes, then from_zhuce before from_reguser.
      {{kZ, kR}, m5, {m5}, {}, {}, {kZ}, {}, {}},
      {{kR}, m2, {}, {}, {}, {kR}, {}, {}},
      {{kE}, m14, {m14}, {}, {}, {}, {}, {}},  // 14 bytes only count for recovery
      {{kG}, reg, {reg}, {}, {}, {}, {}, {}},  // 143 bytes only count for registration
      {{}, m5, {m5}, {}, {}, {}, {}, {}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    ReplyRig rig(1);
    for (const char* w : c.visible) rig.show({w});
    // Submits start enabled so that a row expecting a disabled one sees a real change. The log is
    // then cleared to leave only the handler's own actions.
    for (const char* w : c.visible) rig.windows.get(w).set_enabled(account_ui::submit_of(w), true);
    rig.actions.clear();
    // The second argument has 11 bytes with a NUL inside; the recovery row shows only the part
    // before it.
    rig.replies->handle_hook_message(c.message, std::string("secret\0more", 11));
    EXPECT_EQ(rig.messages, c.shown);
    EXPECT_EQ(rig.actions[WindowAction::hide], c.hidden);
    EXPECT_EQ(rig.actions[WindowAction::close], c.closed);
    EXPECT_EQ(rig.actions[WindowAction::enable_submit], c.enabled);
    for (const char* w : c.visible)
      if (rig.windows.get(w).visible()) {
        EXPECT_EQ(rig.submit_enabled(w), !c.disabled.count(w)) << w;
      }
    EXPECT_EQ(rig.countdowns, c.countdowns);
  }
}

TEST(HookMessage, SuccessReplacementsKeepDoubleByteCharactersWhole) {
  // "其他" inside an unrelated pair of characters must not be cut out.
  const std::string t = G("并且其他忘记了");
  // "并且" shrinks to "且", "其他" disappears and "忘记了" loses its last character.
  EXPECT_EQ(hook_success_text(t), G("且忘记"));
  // After a lone lead byte the bytes of "并且" pair up differently: no match.
  const std::string shifted = std::string("\x81") + G("并且");
  // Read in pairs, the lone byte takes the first byte of "并", its second byte joins the first of
  // "且", and one byte is left over. A plain byte search would have matched here.
  EXPECT_EQ(hook_success_text(shifted), shifted);
}

}  // namespace
}  // namespace quorvix
