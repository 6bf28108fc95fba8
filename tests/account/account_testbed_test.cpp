// The account windows against the testbed's login server (mode 0 over a real
// loopback connection) and its real-name service (real HTTP).
#include <gtest/gtest.h>

#include "account/codec.hpp"
#include "account/login_link.hpp"
#include "account_rig.hpp"
#include "core.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "net/http.hpp"
#include "realname_service.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

const nlohmann::json kStore = nlohmann::json::parse(R"({
  "accounts": [
    {"account": "bobby", "password": "oldpw1", "question1": "q1", "answer1": "a1",
     "question2": "q2", "answer2": "a2", "birthday": "1990/1/1"},
    {"account": "frozen", "password": "pw1234x", "locked": true}
  ],
  "banned": ["admin"]
})");

class AccountTestbed : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set_accounts(std::make_shared<testbed::AccountStore>(kStore));
    ASSERT_TRUE(server_.start());
    LoginLinkHooks h;
    h.dispatcher = &dispatcher_;
    h.windows = &rig_.windows;
    h.on_reply = [this](std::string_view b) { rig_.replies->handle_login_reply(b); };
    link_ = std::make_unique<LoginLink>(std::move(h));
    ASSERT_TRUE(link_->connect_login_server("127.0.0.1", server_.port()));
    rig_.ctx.send_login_frame = [this](std::string_view p) { link_->send_login_frame(p); };
    rig_.ctx.post_json = nullptr;  // from_zhuce is not used here
  }
  void TearDown() override { link_.reset(); }

  // Runs posted UI work until n messages were shown (bounded).
  bool wait_messages(size_t n) {
    for (int i = 0; i < 100 && rig_.messages.size() < n; ++i) {
      dispatcher_.wait_for_work(50);
      dispatcher_.run_pending();
    }
    return rig_.messages.size() >= n;
  }

  testbed::LoginService server_;
  ManualDispatcher dispatcher_;
  AccountRig rig_;
  std::unique_ptr<LoginLink> link_;
};

TEST_F(AccountTestbed, RegisterDuplicateChangeAndRecover) {
  rig_.ready_reguser();
  rig_.click("from_reguser", "_确定_不实名");
  ASSERT_TRUE(wait_messages(1));
  EXPECT_EQ(rig_.messages[0], ui::text(ui::Text::account_created));
  EXPECT_FALSE(rig_.w("from_reguser").visible());

  rig_.ready_reguser();
  rig_.type("from_reguser", {{"_游戏账号", "Bobby"}});
  rig_.advance(2000);  // past the 5 s throttle of the first submit
  rig_.click("from_reguser", "_确定_不实名");
  ASSERT_TRUE(wait_messages(2));
  EXPECT_EQ(rig_.messages[1], G("帐号\"bobby\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。"));
  EXPECT_TRUE(rig_.w("from_reguser").control("_确定_不实名")->enabled);

  rig_.passwords->open_change();
  rig_.type("from_editpassword",
            {{"编辑框2", "bobby"}, {"编辑框3", "wrong"}, {"编辑框4", "newpw1"}, {"编辑框5", "newpw1"}});
  rig_.click("from_editpassword", "_修改密码确定");
  ASSERT_TRUE(wait_messages(3));
  EXPECT_EQ(rig_.messages[2], G("输入的原始密码不正确！！"));

  rig_.passwords->open_recover();
  rig_.type("from_getpassword", {{"编辑框2", "bobby"},
                                 {"编辑框6", "1990/1/1"},
                                 {"编辑框7", "q1"},
                                 {"编辑框8", "a1"},
                                 {"编辑框9", "q2"},
                                 {"编辑框10", "a2"}});
  rig_.click("from_getpassword", "_找回密码确定");
  ASSERT_TRUE(wait_messages(4));
  EXPECT_EQ(rig_.messages[3], G("密码找回成功！\r\n您的密码为：oldpw1"));
  EXPECT_FALSE(rig_.w("from_getpassword").visible());
}

TEST(AccountStoreTest, ResultValues) {
  testbed::AccountStore store(kStore);
  auto frame = [](uint16_t id, const std::string& body) {
    return "#1" + encode_request_header(id) + encode_6bit(body) + "!";
  };
  auto result = [&](uint16_t id, const std::string& body) {
    auto a = store.answer(frame(id, body));
    EXPECT_TRUE(a);
    const MessageHeader h = decode_reply_header(a->substr(1, 22));
    return std::make_pair(h.identifier, h.result);
  };
  RegistrationFields f;
  f.account = "admin";
  f.password = "pw9999";
  f.question1 = "a";
  f.question2 = "b";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -1));
  f.account = "pw9999";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -3));
  f.account = "carol";
  f.question2 = "a";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -4));
  f.question2 = "b";
  f.password = "1234";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -5));
  EXPECT_EQ(result(3011, "nobody\tx\tyyyy"), std::make_pair(uint16_t{1004}, 0));
  EXPECT_EQ(result(3011, "frozen\tpw1234x\tyyyyy"), std::make_pair(uint16_t{1004}, -2));
  EXPECT_EQ(result(3011, "bobby\toldpw1\taaaa"), std::make_pair(uint16_t{1004}, -3));
  EXPECT_EQ(result(3011, "bobby\toldpw1\tnewpw2"), std::make_pair(uint16_t{1003}, 0));
  EXPECT_EQ(result(3007, "frozen\t\t\t\t\t"), std::make_pair(uint16_t{1006}, -2));
  EXPECT_EQ(result(3007, "bobby\tq1\tbad\tq2\ta2\t1990/1/1"), std::make_pair(uint16_t{1006}, -3));
  EXPECT_EQ(result(3007, "bobby\tq1\ta1\tq2\ta2\t1999/1/1"), std::make_pair(uint16_t{1006}, -1));
  EXPECT_FALSE(store.answer("#1garbage!"));
}

TEST(RealnameServiceTest, AcceptsListedIdentitiesOnly) {
  auto service = testbed::make_realname_service();
  const auto config = nlohmann::json::parse(R"({"accepted": [{"idcard": "11010119900307123X", "name": "张三"}]})");
  ASSERT_EQ(service->start(config, testbed::ServiceContext{}), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(service->ports()["http"].get<int>()) + "/realname";
  HttpClient http;
  auto ask = [&](const std::string& name) {
    HttpRequest r;
    r.url = url;
    r.method = HttpMethod::post;
    r.body_text = G(("{\"idcard\":\"11010119900307123X\",\"name\":\"" + name + "\"}").c_str());
    r.extra_headers = "Content-Type: application/json";
    return nlohmann::json::parse(http.object_request(r).body);
  };
  EXPECT_EQ(ask("张三")["code"], 200);
  EXPECT_EQ(ask("李四")["code"], 500);
  service->stop();
}

}  // namespace
}  // namespace quorvix
