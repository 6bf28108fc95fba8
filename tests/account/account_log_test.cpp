// What the account windows write to the diagnostics log: the kind of each
// request and the identifier and code of each reply, never what the player
// typed or what the server answered.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "account/codec.hpp"
#include "account_rig.hpp"
#include "base/diag_log.hpp"
#include "support/test_support.hpp"

namespace quorvix {
namespace {

TEST(AccountLog, RequestsAndRepliesAreLoggedByKindOnly) {
  test::TempDir dir;
  std::error_code ec;
  ASSERT_TRUE(open_diag_log(dir / "quorvix.log", ec));
  const std::string account = "acct9x", old_password = "OldPw-3k", new_password = "NewPw-8q",
                    recovered = "Recovered-Pw-5t", answer = "Answer-m4";

  AccountRig rig;
  rig.passwords->open_change();
  rig.type("from_editpassword",
           {{"编辑框2", account}, {"编辑框3", old_password}, {"编辑框4", new_password}, {"编辑框5", new_password}});
  rig.click("from_editpassword", "_修改密码确定");
  ASSERT_EQ(rig.sent.size(), 1u);
  // The recovered password travels in the reply's body.
  rig.replies->handle_login_reply("#" + encode_6bit(header_bytes({0, kReplyPasswordRecovered})) +
                                  encode_6bit(recovered) + "!");
  rig.replies->handle_hook_message(answer, answer);
  close_diag_log();

  std::ifstream in(dir / "quorvix.log", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  EXPECT_NE(log.find(" account: request change password, mode 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" account: reply 1005 result 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" account: hook library message\n"), std::string::npos) << log;
  for (const std::string& secret : {account, old_password, new_password, recovered, answer})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
}

}  // namespace
}  // namespace quorvix
