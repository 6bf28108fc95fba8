#include "account/login_link.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ui/texts.hpp"
#ifdef _WIN32
#include "support/remote_peers.hpp"
#else
#include "login_service.hpp"
#endif

namespace quorvix {
namespace {

// The login server: in-process on Linux; on Windows the Linux testbed's, in a
// process of its own, behind the same interface.
#ifdef _WIN32
using LoginServer = test::RemoteLoginService;
#else
using LoginServer = testbed::LoginService;
#endif

// A client without a network. It passes the callbacks it was given out to the test, which can then
// raise a close with any operation and error it likes; its own stop raises none.
class FakeClient final : public TcpClient {
 public:
  explicit FakeClient(TcpClientEvents ev, TcpClientEvents* out) { *out = std::move(ev); }
  // The assignment is also the result, so starting always succeeds and marks the client as
  // connected.
  bool start(const std::string&, int) override { return connected_ = true; }
  bool send(std::string_view) override { return connected_; }
  bool is_connected() const override { return connected_; }
  void stop() override { connected_ = false; }

 private:
  bool connected_ = false;
};

class LoginLinkTest : public ::testing::Test, public LoginLinkView, public LoginReplySink {
 protected:
  void show_status(int s) override { statuses_.push_back(s); }
  void show_message(const std::string& t) override { messages_.push_back(t); }
  void login_reply(std::string_view b) override { replies_.emplace_back(b); }
  std::unique_ptr<LoginLink> make_link(TcpClientFactory make_client = default_tcp_client_factory()) {
    return std::make_unique<LoginLink>(dispatcher_, windows_, *this, *this, std::move(make_client));
  }
  // Runs posted UI work until `pred` holds (network events arrive on their own thread).
  template <class Pred>
  bool pump_until(Pred pred) {
    for (int i = 0; i < 100 && !pred(); ++i) {
      dispatcher_.wait_for_work(50);
      dispatcher_.run_pending();
    }
    return pred();
  }
  bool buttons_enabled() {
    auto& main = windows_.get(kMainWindow);
    bool all = true;
    for (const char* b : kActionButtons) all = all && main.control(b)->enabled;
    return all;
  }
  bool buttons_disabled() {
    auto& main = windows_.get(kMainWindow);
    for (const char* b : kActionButtons)
      if (main.control(b)->enabled) return false;
    return true;
  }

  ManualDispatcher dispatcher_;
  ui::WindowSet windows_;
  std::vector<int> statuses_;
  std::vector<std::string> messages_, replies_;
};

TEST_F(LoginLinkTest, FramesCarryASequenceDigitThatAlsoAdvancesWhenDropped) {
  LoginServer server;
  ASSERT_TRUE(server.start());
  auto owned = make_link();
  LoginLink& link = *owned;
  link.send_login_frame("dropped");  // no client: not sent, digit 1 used
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", server.port()));
  for (int i = 0; i < 10; ++i) link.send_login_frame("p" + std::to_string(i));
  ASSERT_TRUE(server.wait_for_frames(10, 5000));
  EXPECT_EQ(server.frames(), (std::vector<std::string>{"#2p0!", "#3p1!", "#4p2!", "#5p3!", "#6p4!", "#7p5!", "#8p6!",
                                                       "#9p7!", "#1p8!", "#2p9!"}));
}

TEST_F(LoginLinkTest, TenFramesFromTheStartCarryOneToNineThenOne) {
  LoginServer server;
  ASSERT_TRUE(server.start());
  auto owned = make_link();
  LoginLink& link = *owned;
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", server.port()));
  for (int i = 0; i < 10; ++i) link.send_login_frame("x");
  ASSERT_TRUE(server.wait_for_frames(10, 5000));
  EXPECT_EQ(server.frames(),
            (std::vector<std::string>{"#1x!", "#2x!", "#3x!", "#4x!", "#5x!", "#6x!", "#7x!", "#8x!", "#9x!", "#1x!"}));
}

TEST_F(LoginLinkTest, SecondServerLeavesExactlyOneConnection) {
  LoginServer a, b;
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  auto owned = make_link();
  LoginLink& link = *owned;
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", a.port()));
  ASSERT_TRUE(a.wait_for_open(1, 5000));
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", b.port()));
  EXPECT_TRUE(a.wait_for_open(0, 5000));
  EXPECT_TRUE(b.wait_for_open(1, 5000));
  link.send_login_frame("to-b");
  ASSERT_TRUE(b.wait_for_frames(1, 5000));
  EXPECT_TRUE(a.frames().empty());
  // Releasing the first client raised no close effects.
  dispatcher_.run_pending();
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(LoginLinkTest, RefusedPortGivesStatusTwoAndNoClient) {
  uint16_t port;
  {
    LoginServer gone;
    ASSERT_TRUE(gone.start());
    port = gone.port();
  }
  auto owned = make_link();
  LoginLink& link = *owned;
  link.set_login_state(true, true);
  link.set_login_state(false, false);
  bool ok = link.connect_login_server("127.0.0.1", port);
  link.set_login_state(ok, true);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(link.client_held());
  EXPECT_TRUE(buttons_disabled());
  EXPECT_EQ(statuses_, (std::vector<int>{1, 2}));
}

TEST_F(LoginLinkTest, OrderlyCloseByTheServerShowsStatusThreeAndDisablesEverything) {
  LoginServer server;
  ASSERT_TRUE(server.start());
  auto owned = make_link();
  LoginLink& link = *owned;
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", server.port()));
  link.set_login_state(true, true);
  EXPECT_TRUE(buttons_enabled());
  auto& reg = windows_.get("from_zhuce");
  reg.set_visible(true);
  reg.set_enabled("_确定_实名制", true);
  auto& edit = windows_.get("from_editpassword");  // hidden: left alone
  edit.set_enabled("_修改密码确定", true);

  ASSERT_TRUE(server.wait_for_open(1, 5000));
  server.send_all("#1reply!");
  ASSERT_TRUE(pump_until([&] { return !replies_.empty(); }));
  EXPECT_EQ(replies_, std::vector<std::string>{"#1reply!"});

  server.close_all();
  ASSERT_TRUE(pump_until([&] { return statuses_.size() >= 2; }));
  EXPECT_EQ(statuses_.back(), 3);
  EXPECT_TRUE(buttons_disabled());
  EXPECT_FALSE(link.login_connected());
  EXPECT_FALSE(reg.control("_确定_实名制")->enabled);
  EXPECT_TRUE(edit.control("_修改密码确定")->enabled);
}

TEST_F(LoginLinkTest, ErrorCloseOnlyDisablesOpenAccountWindows) {
  TcpClientEvents events;
  auto owned = make_link([&](TcpClientEvents ev) { return std::make_unique<FakeClient>(std::move(ev), &events); });
  LoginLink& link = *owned;
  ASSERT_TRUE(link.connect_login_server("h", 1));
  link.set_login_state(true, true);
  auto& rec = windows_.get("from_getpassword");
  rec.set_visible(true);
  rec.set_enabled("_找回密码确定", true);
  events.on_close(static_cast<int>(TcpOperation::receive), 104);
  dispatcher_.run_pending();
  EXPECT_TRUE(buttons_enabled());
  EXPECT_TRUE(link.login_connected());
  EXPECT_FALSE(rec.control("_找回密码确定")->enabled);
  EXPECT_EQ(statuses_, std::vector<int>{1});
}

TEST_F(LoginLinkTest, ClientCreationFailureShowsTheMessage) {
  auto owned = make_link([](TcpClientEvents) { return std::unique_ptr<TcpClient>(); });
  LoginLink& link = *owned;
  EXPECT_FALSE(link.connect_login_server("127.0.0.1", 1));
  dispatcher_.run_pending();
  EXPECT_EQ(messages_, std::vector<std::string>{ui::text(ui::Text::client_create_failed)});
}

TEST_F(LoginLinkTest, AStoppedRequestConnectsNothing) {
  LoginServer server;
  ASSERT_TRUE(server.start());
  auto owned = make_link();
  LoginLink& link = *owned;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(link.connect_login_server("127.0.0.1", server.port(), stop.get_token()));
  EXPECT_EQ(server.accepted(), 0);
}

TEST_F(LoginLinkTest, EventsStillQueuedWhenTheLinkEndsAreDropped) {
  TcpClientEvents events;
  auto owned = make_link([&](TcpClientEvents ev) { return std::make_unique<FakeClient>(std::move(ev), &events); });
  ASSERT_TRUE(owned->connect_login_server("h", 1));
  owned->set_login_state(true, true);
  events.on_receive("#1late!");
  events.on_close(static_cast<int>(TcpOperation::close), 0);
  owned.reset();
  EXPECT_EQ(dispatcher_.run_pending(), 2u);
  EXPECT_TRUE(replies_.empty());
  EXPECT_EQ(statuses_, std::vector<int>{1});
  EXPECT_TRUE(buttons_enabled());
}

#if !defined(NDEBUG) && !defined(_WIN32)
TEST_F(LoginLinkTest, UiEntryPointsOffTheUiThreadStopADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto link = make_link([](TcpClientEvents) { return std::unique_ptr<TcpClient>(); });
  EXPECT_DEATH(
      {
        mark_ui_thread();
        std::thread([&] { link->send_login_frame("x"); }).join();
      },
      "UI-thread-only");
  EXPECT_DEATH(
      {
        mark_ui_thread();
        std::thread([&] { link->set_login_state(true, true); }).join();
      },
      "UI-thread-only");
}
#endif

}  // namespace
}  // namespace quorvix
