// The account windows against the testbed's login server (mode 0 over a real
// loopback connection) and its real-name service (real HTTP).
#include <gtest/gtest.h>

#include "account/codec.hpp"
#include "account/login_link.hpp"
#include "account/realname_request.hpp"
#include "account/verify_blob.hpp"
#include "account_rig.hpp"
#include "core.hpp"
#include "library_peer.hpp"
#include "login_accounts.hpp"
#include "login_service.hpp"
#include "net/http.hpp"
#include "net/web_fixture.hpp"
#include "realname_service.hpp"
#include "reference/closed_wire.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// One account with complete recovery data, one locked account without any, and one banned name:
// enough to reach the different refusals below. Each test builds its own store from it, so changes
// to passwords do not carry over.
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
    link_ = std::make_unique<LoginLink>(dispatcher_, rig_.windows, link_ends_, link_ends_);
    ASSERT_TRUE(link_->connect_login_server("127.0.0.1", server_.port()));
    rig_.link = link_.get();
  }
  void TearDown() override { link_.reset(); }

  // Runs posted UI work until n messages were shown (bounded).
  bool wait_messages(size_t n) {
    // The size is tested before each wait, so messages that are already there cost no time. After
    // 100 rounds the loop gives up and the return value reports the shortfall.
    for (int i = 0; i < 100 && rig_.messages.size() < n; ++i) {
      dispatcher_.wait_for_work(50);
      dispatcher_.run_pending();
    }
    return rig_.messages.size() >= n;
  }

  // The link's status goes nowhere; its receive events go to the rig's replies.
  struct LinkEnds final : LoginLinkView, LoginReplySink {
    explicit LinkEnds(AccountRig& rig) : rig_(rig) {}
    void show_status(int) override {}
    void show_message(const std::string&) override {}
    void login_reply(std::string_view b) override { rig_.replies->handle_login_reply(b); }
    AccountRig& rig_;
  };

  testbed::LoginService server_;
  ManualDispatcher dispatcher_;
  AccountRig rig_;
  LinkEnds link_ends_{rig_};
  std::unique_ptr<LoginLink> link_;
};

// The four steps share one connection, one store and one message list, so each waits for a total
// that is one higher and depends on what the earlier steps left in the store.
TEST_F(AccountTestbed, RegisterDuplicateChangeAndRecover) {
  rig_.ready_reguser();
  rig_.click("from_reguser", "_确定_不实名");
  ASSERT_TRUE(wait_messages(1));
  EXPECT_EQ(rig_.messages[0], ui::text(ui::Text::account_created));
  EXPECT_FALSE(rig_.w("from_reguser").visible());

  rig_.ready_reguser();
  rig_.type("from_reguser", {{"_游戏账号", "Bobby"}});
  // ready_reguser has already moved the fake clock by 3000 ms, so these 2000 ms make exactly 5000
  // since the first click.
  rig_.advance(2000);  // past the 5 s throttle of the first submit
  rig_.click("from_reguser", "_确定_不实名");
  ASSERT_TRUE(wait_messages(2));
  // The name was typed as Bobby but comes back in lower case, which is also how the store spells
  // it. A refused registration leaves the window open with its button usable again, unlike the
  // accepted one above.
  EXPECT_EQ(rig_.messages[1], G("帐号\"bobby\"已被其他的玩家使用了。\r\n请选择其它帐号名注册。"));
  EXPECT_TRUE(rig_.w("from_reguser").control("_确定_不实名")->enabled);

  rig_.passwords->open_change();
  rig_.type("from_editpassword",
            {{"编辑框2", "bobby"}, {"编辑框3", "wrong"}, {"编辑框4", "newpw1"}, {"编辑框5", "newpw1"}});
  rig_.click("from_editpassword", "_修改密码确定");
  ASSERT_TRUE(wait_messages(3));
  EXPECT_EQ(rig_.messages[2], G("输入的原始密码不正确！！"));

  // The clock has not moved since the password change was submitted, yet this request goes out: a
  // submit in one password window does not throttle the other.
  rig_.passwords->open_recover();
  rig_.type("from_getpassword", {{"编辑框2", "bobby"},
                                 {"编辑框6", "1990/1/1"},
                                 {"编辑框7", "q1"},
                                 {"编辑框8", "a1"},
                                 {"编辑框9", "q2"},
                                 {"编辑框10", "a2"}});
  rig_.click("from_getpassword", "_找回密码确定");
  ASSERT_TRUE(wait_messages(4));
  // Still the password from kStore, because the change attempted above was refused and altered
  // nothing.
  EXPECT_EQ(rig_.messages[3], G("密码找回成功！\r\n您的密码为：oldpw1"));
  EXPECT_FALSE(rig_.w("from_getpassword").visible());
}

// Asks the store directly, without server or windows, and compares the identifier and result of
// each reply header. The registration cases alter the same fields step by step, so their order
// matters.
TEST(AccountStoreTest, ResultValues) {
  testbed::AccountStore store(kStore);
  // Header and body are encoded separately, which keeps the header at a fixed length whatever the
  // body holds. The digit after the frame mark is the sequence digit.
  auto frame = [](uint16_t id, const std::string& body) {
    return "#1" + encode_request_header(id) + encode_6bit(body) + "!";
  };
  auto result = [&](uint16_t id, const std::string& body) {
    auto a = store.answer(frame(id, body));
    EXPECT_TRUE(a);
    // Skips the leading frame mark. A header is 16 bytes, and 16 bytes encode to (4 * 16 + 2) / 3
    // = 22 characters.
    const MessageHeader h = decode_reply_header(a->substr(1, 22));
    return std::make_pair(h.identifier, h.result);
  };
  RegistrationFields f;
  f.account = "admin";
  f.password = "pw9999";
  f.question1 = "a";
  f.question2 = "b";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -1));
  // The name now equals the password, which has a result of its own.
  f.account = "pw9999";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -3));
  // Both questions are now "a", while name and password no longer match.
  f.account = "carol";
  f.question2 = "a";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -4));
  // Makes the questions differ again, so that the password is the only thing left to refuse.
  f.question2 = "b";
  f.password = "1234";
  EXPECT_EQ(result(3010, registration_record(f, false)), std::make_pair(uint16_t{1002}, -5));
  EXPECT_EQ(result(3011, "nobody\tx\tyyyy"), std::make_pair(uint16_t{1004}, 0));
  // The old password is right here, so the lock alone decides the result.
  EXPECT_EQ(result(3011, "frozen\tpw1234x\tyyyyy"), std::make_pair(uint16_t{1004}, -2));
  EXPECT_EQ(result(3011, "bobby\toldpw1\taaaa"), std::make_pair(uint16_t{1004}, -3));
  EXPECT_EQ(result(3011, "bobby\toldpw1\tnewpw2"), std::make_pair(uint16_t{1003}, 0));
  // The lock is reported even though all answers are empty, so it takes precedence over comparing
  // them.
  EXPECT_EQ(result(3007, "frozen\t\t\t\t\t"), std::make_pair(uint16_t{1006}, -2));
  EXPECT_EQ(result(3007, "bobby\tq1\tbad\tq2\ta2\t1990/1/1"), std::make_pair(uint16_t{1006}, -3));
  // With both answers right, a wrong birthday gives -1 rather than the -3 of a wrong answer.
  EXPECT_EQ(result(3007, "bobby\tq1\ta1\tq2\ta2\t1999/1/1"), std::make_pair(uint16_t{1006}, -1));
  // A frame that cannot be read gets no reply at all, not a reply with an error code.
  EXPECT_FALSE(store.answer("#1garbage!"));
}

// The reference libraries' requests (modes 2 and 1) answered from the same
// store: what each route's reply carries, and that the store changes.
TEST(AccountStoreTest, LibraryRoutesAnswerFromTheStore) {
  testbed::AccountStore store(kStore);
  // Sends one request through the same steps as the server would: parse the frame, answer it from
  // the store, split the answer into replies. Without a reply it returns kind -1, which none of
  // the cases expects, so the comparison fails instead of reading past an empty list.
  auto box = [&](char op, const std::vector<std::string>& fields) {
    auto q = testbed::parse_library_frame("#1" + wire::box_request(op, fields) + "!");
    EXPECT_TRUE(q);
    const auto split = wire::split_box_stream(store.answer_library(*q));
    EXPECT_EQ(split.replies.size(), 1u);
    return split.replies.empty() ? wire::BoxReply{-1, 0, {}} : split.replies[0];
  };
  auto hook = [&](int kind, const std::string& text) {
    auto q = testbed::parse_library_frame(wire::hook_request(kind, text));
    EXPECT_TRUE(q);
    const std::string r = store.answer_library(*q);
    // Cuts two characters from the front and one from the end, hence the length of size - 3.
    auto m = wire::read_hook_reply(std::string_view(r).substr(2, r.size() - 3));
    EXPECT_TRUE(m);
    return m ? *m : wire::HookReply{};
  };
  auto reg = [](const std::string& account, const std::string& password) {
    // account, password, name, id, phone, q1, a1, mail, q2, a2, birthday, mobile, memo 1, memo 2
    return std::vector<std::string>{account, password, "", "", "", "q1", "a1", "", "q2", "a2", "1990/1/1", "", "", ""};
  };
  struct BoxCase {
    char op;
    std::vector<std::string> fields;
    int32_t kind;
    int64_t code;
  } box_cases[] = {
      {'R', reg("newbox", "pw5678"), 0, 0},         {'R', reg("bobby", "pw5678"), 1, 0},
      {'R', reg("admin", "pw5678"), 1, -2},         {'C', {"bobby", "bad", "zzzz9"}, 3, -1},
      {'C', {"frozen", "pw1234x", "zzzz9"}, 3, -2}, {'F', {"bobby", "q1", "a1", "q2", "bad", "1990/1/1"}, 5, -3},
  };
  // All cases run on one store in table order. The first one creates newbox, which is looked up
  // after the loop; the others are refused and leave bobby's password as it was for the recovery
  // that follows.
  for (const auto& c : box_cases) {
    const auto r = box(c.op, c.fields);
    EXPECT_EQ(std::make_pair(r.kind, r.code), std::make_pair(c.kind, c.code)) << c.op << " " << c.fields[0];
  }
  ASSERT_TRUE(store.find("newbox"));
  EXPECT_EQ(store.find("newbox")->password, "pw5678");
  const auto recovered = box('F', {"bobby", "q1", "a1", "q2", "a2", "1990/1/1"});
  EXPECT_EQ(recovered.kind, 4);
  EXPECT_EQ(recovered.data, std::string("oldpw1", 7));  // zero-terminated

  // The hook library's messages are told apart by their GBK lengths.
  EXPECT_EQ(
      hook(1, "newhook	pw5678	name	q1	a1	mail		q2	a2	1990/1/1").message.size(),
      143u);
  // Reading the last answer back shows that the empty field before q2 kept its place and did not
  // shift the fields after it.
  EXPECT_EQ(store.find("newhook")->answer2, "a2");
  // A refused change and the refused recovery at the end both have 28 bytes, so the length has a
  // meaning only together with the kind of request.
  EXPECT_EQ(hook(3, "bobby	bad	zzzz9		").message.size(), 28u);
  EXPECT_EQ(hook(3, "bobby	oldpw1	newpw7		").message, G("密码修改成功。"));
  EXPECT_EQ(store.find("bobby")->password, "newpw7");
  // Recovery returns the password as it stands now, the one set by the change just above, and
  // carries it in extra, apart from the message.
  const auto found = hook(2, "bobby	q1	a1	q2	a2	1990/1/1		");
  EXPECT_EQ(found.message.size(), 14u);
  EXPECT_EQ(found.extra, "newpw7");
  EXPECT_EQ(hook(2, "bobby	q1	bad	q2	a2	1990/1/1		").message.size(), 28u);
}

TEST(AccountStoreTest, VerificationPictureGuardsPasswordRequestsOfTheGameInterfaceRoute) {
  nlohmann::json config = kStore;
  // Region 3 has to be clicked first and region 1 second. In the answers below these are the
  // points with x = 166 and x = 10.
  config["verify"] = {{"order", {3, 1}}};
  testbed::AccountStore store(config);
  auto send = [&](const std::string& text) {
    auto q = testbed::parse_library_frame("#1" + text + "!");
    EXPECT_TRUE(q);
    const auto split = wire::split_box_stream(store.answer_library(*q));
    return split.replies.empty() ? wire::BoxReply{-1, 0, {}} : split.replies[0];
  };
  // The same request is sent three times. The first only brings a picture and changes nothing, the
  // second follows a correct answer and is carried out, and the third needs a new picture.
  const std::string change = wire::box_request('C', {"bobby", "oldpw1", "newpw2"});
  const auto picture = send(change);
  ASSERT_EQ(picture.kind, 6);
  const auto blob = parse_verify_blob(picture.data);
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->regions.size(), 3u);
  EXPECT_EQ(image_size(blob->picture), std::make_pair(236, 120));
  EXPECT_EQ(send(wire::box_answer_request({{10, 30}, {166, 30}})).kind, 6);  // wrong order: a new picture
  EXPECT_EQ(store.find("bobby")->password, "oldpw1");
  EXPECT_EQ(send(wire::box_answer_request({{166, 30}, {10, 30}})).kind, 7);
  EXPECT_EQ(send(change).kind, 2);
  EXPECT_EQ(store.find("bobby")->password, "newpw2");
  // The old password in this request is out of date by now, but a picture comes back and not a
  // refusal, so verification is asked for before the password is looked at.
  EXPECT_EQ(send(change).kind, 6);  // each request is verified anew
}

TEST(RealnameServiceTest, AcceptsListedIdentitiesOnly) {
  auto service = testbed::make_realname_service();
  const auto config = nlohmann::json::parse(R"({"accepted": [{"idcard": "11010119900307123X", "name": "张三"}]})");
  ASSERT_EQ(service->start(config, testbed::ServiceContext{}), "");
  const std::string url = "http://127.0.0.1:" + std::to_string(service->ports()["http"].get<int>()) + "/realname";
  HttpClient http;
  auto ask = [&](const std::string& name) {
    const auto reply =
        realname_request(http, url, G(("{\"idcard\":\"11010119900307123X\",\"name\":\"" + name + "\"}").c_str()));
    return nlohmann::json::parse(reply.value_or(""), nullptr, false);
  };
  EXPECT_EQ(ask("张三")["code"], 200);
  EXPECT_EQ(ask("李四")["code"], 500);
  service->stop();
}

// The reply is a small object: a body over its cap is no reply, like a service
// that cannot be reached; a reply within it comes back whatever the status.
TEST(RealnameRequest, AReplyOverItsCapIsNoReply) {
  test::Web web(nlohmann::json{{"pages", {{"/refused", {{"status", 500}, {"body", R"({"code":500})"}}}}}});
  HttpClient http;
  const std::string small = R"({"code":200,"msg":""})";
  const std::string large = R"({"code":200,"msg":")" + std::string(100 * 1024, 'm') + R"("})";
  struct Case {
    const char* what;
    std::string url, body;
    std::optional<std::string> reply;  // nullopt: no reply, for `why`
    HttpErrorKind why = HttpErrorKind::none;
  } cases[] = {
      {"a small reply", web.http("/_t/echo"), small, small},
      {"an error status with its reply", web.http("/refused"), small, R"({"code":500})"},
      {"a reply over the cap", web.http("/_t/echo"), large, std::nullopt, HttpErrorKind::body_too_large},
      {"an endless reply", web.http("/_t/nolength?mode=chunked&size=33554432"), small, std::nullopt,
       HttpErrorKind::body_too_large},
      {"no service", "http://127.0.0.1:1/", small, std::nullopt, HttpErrorKind::connect_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult<std::string> reply = realname_request(http, c.url, c.body);
    if (c.reply) {
      EXPECT_EQ(reply.value_or("(no reply)"), *c.reply);
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().kind, c.why);
    }
  }
  // The service reads a JSON body, and is told so.
  const auto requests = web.recorder().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method(), "POST");
  EXPECT_EQ(requests.front().header("Content-Type"), "application/json");
  EXPECT_EQ(requests.front().body, small);
}

}  // namespace
}  // namespace quorvix
