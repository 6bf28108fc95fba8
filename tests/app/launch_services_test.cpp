#include "app/launch_services.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <httplib.h>

#include "list_service.hpp"
#include "login_service.hpp"
#endif

#include <atomic>
#include <thread>

#include "app/launcher.hpp"
#include "app/server_services.hpp"
#include "base/gbk.hpp"
#include "support/eventually.hpp"
#include "support/journey_data.hpp"
#include "support/system_platform.hpp"
#include "support/test_support.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// A headless launcher in a folder of its own, with the launch subsystem bound.
struct BoundLauncher {
  explicit BoundLauncher(AppSettings settings = {}, ui::FrontEnd* front_end = nullptr)
      : launcher{std::move(settings), facts_in(dir), platform, dispatcher, clock, front_end} {
    launcher.launch().bind();
  }
  static SystemPlatformOptions options_in(const test::TempDir& d) {
    SystemPlatformOptions o;
    o.desktop_dir = d / "Desktop";
    return o;
  }
  static StartupFacts facts_in(const test::TempDir& d) {
    StartupFacts f;
    f.launcher_dir = d.path().string() + "/";
    return f;
  }
  test::TempDir dir;
  SystemPlatform platform{options_in(dir)};
  ManualDispatcher dispatcher;
  FakeClock clock;
  Launcher launcher;
};

// The page's game selection and the start button reach the launch subsystem
// once it is bound, and a folder from a page that leaves the launcher's folder
// changes nothing.
TEST(LaunchServices, PageSelectionAndStartButtonAreBound) {
  BoundLauncher bound;
  const test::TempDir& dir = bound.dir;
  Launcher& launcher = bound.launcher;
  const auto current = [&] { return launcher.catalogue().catalogue().selection()->current; };

  // A refused folder name: nothing is chosen, and the message window says why.
  ui::WindowModel& message = launcher.windows().get(std::string(ui::kMessageWindow));
  for (const std::string& folder : std::vector<std::string>{"../outside", "a/b", std::string("x\0y", 3), "NUL"}) {
    message.set_visible(false);
    launcher.events().webcmd({folder, "5", "", "", "4", ""});
    EXPECT_EQ(current().id, "") << folder;
    EXPECT_TRUE(message.visible()) << folder;
    EXPECT_EQ(message.control(ui::message_controls::kText)->text, ui::text(ui::Text::game_cannot_be_chosen));
  }
  message.set_visible(false);
  EXPECT_FALSE(std::filesystem::exists(dir / "outside"));

  launcher.events().webcmd({"mir", "5", "", "http://127.0.0.1:1/c", "4", ""});
  EXPECT_EQ(current().id, "5");
  EXPECT_EQ(current().folder, "mir");
  EXPECT_EQ(current().m2, 4);

  EXPECT_FALSE(message.visible());  // a plain folder name is chosen without a word
  launcher.events().emit(ui::Event{ui::EventKind::click, std::string(ui::kMainWindow), "_开始游戏"});
  EXPECT_EQ(launcher.launch().pipeline().launch_attempts(), 1);  // mode 4 does nothing more
  EXPECT_TRUE(std::filesystem::is_directory(dir / "mir" / "Data"));
}

#ifdef _WIN32

TEST(LaunchServices, ChoosingTheCurrentGameAgainWhileItsListIsOnItsWayFetchesItAgain) {
  GTEST_SKIP() << "the held list server is cpp-httplib in-process, Linux only (the selection rule is "
                  "covered by launch_tests)";
}

#else

// An HTTP list server that holds every reply until the test releases them.
class HeldListServer {
 public:
  explicit HeldListServer(std::string list) {
    server_.Get("/list.txt", [this, list = std::move(list)](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      released_.wait();
      res.set_content(list, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HeldListServer() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/list.txt"; }
  int requests() const { return requests_; }
  void release() { released_.open(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  test::Gate released_;
  std::atomic<int> requests_{0};
};

// Every selection stops the running list fetch. Choosing the current game again
// while its list is on its way fetches it again, so the tree fills; once the list
// is in the tree, choosing the game again keeps it as it is.
TEST(LaunchServices, ChoosingTheCurrentGameAgainWhileItsListIsOnItsWayFetchesItAgain) {
  HeldListServer lists(test::journey_list("一区", "7000"));
  BoundLauncher bound;
  Launcher& launcher = bound.launcher;
  ManualDispatcher& dispatcher = bound.dispatcher;
  const ui::WebCmdArgs game{"mir", "5", lists.url(), "", "0", ""};
  const auto tree = [&] { return launcher.main_window().control(ui::main_controls::kServerTree)->tree; };

  launcher.events().webcmd(game);
  ASSERT_TRUE(test::eventually([&] { return lists.requests() == 1; }));
  launcher.events().webcmd(game);  // the same game, mode 0: no reload
  ASSERT_TRUE(test::eventually([&] { return lists.requests() == 2; }));
  lists.release();
  ASSERT_TRUE(test::eventually([&] {
    dispatcher.run_pending();
    return tree().size() == 2;
  }));
  EXPECT_EQ(tree()[1].text, utf8_to_gbk("一区"));
  EXPECT_FALSE(launcher.main_window().control(ui::main_controls::kTreeCover)->visible);

  launcher.events().webcmd(game);
  EXPECT_FALSE(launcher.servers().retrieval().fetch_may_deliver());  // no fetch started
  EXPECT_EQ(tree().size(), 2u);
  EXPECT_FALSE(launcher.main_window().control(ui::main_controls::kTreeCover)->visible);

  // The list shown belongs to the game before: another game chosen twice while
  // its own list is on its way is fetched again too.
  HeldListServer other(test::journey_list("二区", "7000"));
  const ui::WebCmdArgs next{"mir2", "6", other.url(), "", "0", ""};
  launcher.events().webcmd(next);
  ASSERT_TRUE(test::eventually([&] { return other.requests() == 1; }));
  launcher.events().webcmd(next);
  ASSERT_TRUE(test::eventually([&] { return other.requests() == 2; }));
  other.release();
  ASSERT_TRUE(test::eventually([&] {
    dispatcher.run_pending();
    return tree().size() == 2 && tree()[1].text == utf8_to_gbk("二区");
  }));
}

class BoxFrontEnd : public ui::FrontEnd {
 public:
  void system_message_box(const std::string&, const std::string& text) override { boxes.push_back(text); }
  std::optional<ui::Image> snapshot(const std::string&) override { return std::nullopt; }
  void raise_window(const std::string&) override {}
  void minimise_window(const std::string&) override {}
  void quit(int) override {}
  std::vector<std::string> boxes;
};

// The update service's answer decides the code of the launch's failure report:
// no manifest at all, or one that names no mode-0 component.
TEST(LaunchServices, AManifestThatCannotServeTheLaunchIsReportedWithItsCode) {
  httplib::Server server;
  server.Get("/files.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"updatetime": "2026-12-15"})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const int closed_port = 1;  // nothing listens there
  struct Case {
    int port;
    std::string code;
  };
  for (const Case& c : {Case{port, "0010"}, Case{closed_port, "0009"}}) {
    SCOPED_TRACE(c.code);
    AppSettings settings;
    settings.updates.update_host = "127.0.0.1:" + std::to_string(c.port);
    settings.updates.update_http_port = c.port;
    BoxFrontEnd front;
    BoundLauncher bound(settings, &front);
    bound.launcher.events().webcmd({"mir", "5", "", "", "0", ""});
    bound.launcher.events().emit(ui::Event{ui::EventKind::click, std::string(ui::kMainWindow), "_开始游戏"});
    ASSERT_TRUE(test::eventually([&] {
      bound.dispatcher.run_pending();
      return !front.boxes.empty();
    }));
    EXPECT_EQ(front.boxes, std::vector<std::string>{ui::text(ui::Text::launch_failed) + c.code});
  }
  server.stop();
  serving.join();
}

// Choosing a game lets go of the login server connection of the game before:
// the server sees it closed and the link holds no client.
TEST(LaunchServices, ChoosingAGameReleasesTheLoginConnection) {
  testbed::LoginService login;
  ASSERT_TRUE(login.start());
  BoundLauncher bound;
  LoginLink& link = bound.launcher.servers().login_link();
  ASSERT_TRUE(link.connect_login_server("127.0.0.1", login.port()));
  ASSERT_TRUE(login.wait_for_open(1, 5000));

  bound.launcher.events().webcmd({"mir", "5", "", "http://127.0.0.1:1/c", "4", ""});
  EXPECT_TRUE(login.wait_for_open(0, 5000));
  EXPECT_FALSE(link.client_held());
}

// A list for this build's transport with the one server `server`; `refresh`
// asks for the background refresh every 60 s.
std::string list_text(const std::string& server, bool refresh = false) {
  return utf8_to_gbk("[Setup]\r\n" + std::string(refresh ? "自动刷新=1\r\n刷新速度=60\r\n" : "")) + ";" +
         AppSettings{}.lists.markers().plain + "\r\n" + utf8_to_gbk("1,1=电信专区|" + server + "|x|127.0.0.1|7000|1") +
         "\r\n";
}

// Choosing another game ends what the game before still had going before the
// new fetch begins: its background refresh, a list it delivered that the tree
// has not taken yet, and the part of a reply left in the list client's buffer.
// The new game's own fetch is not touched.
TEST(LaunchServices, ASelectionLeavesNothingOfTheGameBeforeToTheNextList) {
  BoundLauncher bound;
  Launcher& launcher = bound.launcher;
  ManualDispatcher& dispatcher = bound.dispatcher;
  ListRetrieval& lists = launcher.servers().retrieval();
  const auto tree = [&] { return launcher.main_window().control(ui::main_controls::kServerTree)->tree; };
  const auto shows = [&](const std::string& server) {
    return test::eventually([&] {
      dispatcher.run_pending();
      const auto t = tree();
      return t.size() == 2 && t[1].text == utf8_to_gbk(server);
    });
  };
  const auto tcp_source = [](const testbed::ListService& s) {
    return "tcp:127.0.0.1:" + std::to_string(s.port()) + "=list.txt";
  };

  HeldListServer first(list_text("一区", true));
  first.release();
  launcher.events().webcmd({"mir", "5", first.url(), "", "0", ""});
  ASSERT_TRUE(shows("一区"));
  ASSERT_TRUE(lists.refresh_running());

  // The next game's list server sends half of its reply and nothing more, while
  // a list of the game before waits to be taken.
  testbed::ListServiceConfig half;
  half.rc4_key = AppSettings{}.lists.rc4_key;
  half.scramble = AppSettings{}.lists.scramble;
  const std::string frame = testbed::ListService::frame(list_text("二区"), half.rc4_key);
  half.raw_reply = frame.substr(0, frame.size() / 2);
  testbed::ListService second(half);
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(lists.store_pending_list_text(list_text("旧区"), lists.epoch()));
  launcher.events().webcmd({"mir2", "6", tcp_source(second), "", "1", ""});
  EXPECT_TRUE(test::eventually([&] { return !lists.refresh_running(); }));
  ASSERT_TRUE(test::eventually([&] { return second.requests().size() == 1; }));
  dispatcher.run_pending();
  ASSERT_TRUE(test::eventually([&] { return !launcher.servers().tree().parse_running(); }));
  dispatcher.run_pending();
  for (const auto& item : tree()) EXPECT_NE(item.text, utf8_to_gbk("旧区"));

  // A third game whose server answers in full: the half reply left behind does
  // not spoil its list.
  testbed::ListServiceConfig whole = half;
  whole.raw_reply.clear();
  whole.payload = list_text("三区");
  testbed::ListService third(whole);
  ASSERT_TRUE(third.start());
  launcher.events().webcmd({"mir3", "8", tcp_source(third), "", "1", ""});
  EXPECT_TRUE(shows("三区"));
  EXPECT_EQ(first.requests(), 1);  // the first game's refresh never ran
}

#endif

}  // namespace
}  // namespace quorvix
