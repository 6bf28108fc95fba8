#include "serverlist/server_tree.hpp"

#include <gtest/gtest.h>

#include "base/gbk.hpp"
#include "support/eventually.hpp"

namespace quorvix {
namespace {

constexpr const char* kMain = "1w7WinFrom";
constexpr const char* kTree = "_列表框";

// The retrieval's owner: nothing is posted; the tests run the poll themselves.
class QuietOwner final : public ListRetrievalOwner {
 public:
  void fetch_started() override {}
  void list_stored() override {}
  void client_create_failed() override {}
  ListSources refresh_sources() override { return {}; }
};

// The retrieval's clock: the fixture's, with every sleep asked of it recorded.
class SleepLog final : public Clock {
 public:
  explicit SleepLog(Clock& clock) : clock_(clock) {}
  int64_t now_ms() const override { return clock_.now_ms(); }
  int64_t wall_seconds() const override { return clock_.wall_seconds(); }
  bool sleep_for(int64_t ms, std::stop_token stop) override {
    {
      std::lock_guard lock(mu_);
      sleeps_.push_back(ms);
    }
    return clock_.sleep_for(ms, stop);
  }
  std::vector<int64_t> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  Clock& clock_;
  mutable std::mutex mu_;
  std::vector<int64_t> sleeps_;
};

class NoHttp final : public ListHttp {
 public:
  std::string normalise_url(const std::string& s) const override { return s; }
  HttpResult<std::string> page_fetch(const std::string&, std::stop_token, std::chrono::milliseconds) const override {
    return none();
  }
  HttpResult<std::string> url_fetch(const std::string&, std::stop_token, std::chrono::milliseconds) const override {
    return none();
  }

 private:
  static HttpResult<std::string> none() {
    HttpError error;
    error.kind = HttpErrorKind::connect_failed;
    return tl::unexpected(error);
  }
};

// Records what the tree shows and asks; the login answers with connect_result_.
class ServerTreeTest : public ::testing::Test, public ServerTreeHost, public ServerLoginControl {
 protected:
  ServerTreeTest()
      : timers_(clock_),
        retrieval_(retrieval_config(), http_, owner_),
        tree_({dispatcher_, timers_, windows_, retrieval_, *this, *this}) {
    tree_.start_poll_timer();
  }

  ListRetrievalConfig retrieval_config() {
    ListRetrievalConfig c;
    c.clock = &retrieval_clock_;
    c.transport = list_transport_plain({"#P#", "WRAPSTA", "WRAPEND"}, "12345678", 1);
    return c;
  }

  void show_status(int s) override { statuses_.push_back(s); }
  void publish_update_tasks(UpdateTaskList t) override { tasks_ = std::move(t); }
  int game_m2() const override { return m2_.load(); }
  bool before_first_selection() const override { return false; }
  void set_login_state(bool c, bool r) override { login_states_.push_back({c, r}); }
  bool connect_login(const std::string& host, int port, std::stop_token) override {
    connects_.fetch_add(1);
    {
      std::lock_guard lock(mu_);
      connected_to_.push_back(host + ":" + std::to_string(port));
    }
    return connect_result_(host);
  }

  void deliver(const std::string& text) {
    ASSERT_TRUE(retrieval_.store_pending_list_text(text, retrieval_.epoch()));
    tree_.start_poll_timer();  // the poll sleeps between fetches
    advance_timers(clock_, timers_, ServerTree::kPollMs);
    finish_parse();
  }
  // The parse runs on its own worker; its result reaches the tree through the dispatcher.
  void finish_parse() {
    ASSERT_TRUE(test::eventually([&] { return !tree_.parse_running(); }));
    dispatcher_.run_pending();
  }
  // Lets a check worker pass its 300 ms pause and finish, then runs its posts.
  void finish_check() { finish_check_of(tree_, true); }
  void finish_check_of(ServerTree& tree, bool run_posts) {
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(ServerTree::kCheckDelayMs);
    ASSERT_TRUE(test::eventually([&] { return !tree.check_running(); }));
    if (run_posts) dispatcher_.run_pending();
  }
  const ui::ControlState& tree_control() { return *windows_.get(kMain).control(kTree); }

  FakeClock clock_;
  TimerService timers_;
  ManualDispatcher dispatcher_;
  ui::WindowSet windows_;
  SleepLog retrieval_clock_{clock_};
  NoHttp http_;
  QuietOwner owner_;
  ListRetrieval retrieval_;
  std::atomic<int> m2_{0};
  std::atomic<int> connects_{0};
  std::atomic<bool> first_done_{false};
  std::mutex mu_;
  std::vector<std::string> connected_to_;
  std::function<bool(const std::string&)> connect_result_ = [](const std::string&) { return true; };
  std::vector<int> statuses_;
  std::vector<std::pair<bool, bool>> login_states_;
  UpdateTaskList tasks_;
  ServerTree tree_;  // last: its workers use the members above
};

const std::string kList =
    "[Setup]\r\nKey=ck\r\n[Upgrade]\r\n0=0 d a.dat 111 http://u/a\r\n"
    "3,-1=Alpha|A1|x|10.0.0.1|7000|1|10.0.0.11|7001\r\n"
    "-1,5=Alpha|A2|x|10.0.0.2|7000|1\r\n"
    "1193046,255=Beta|B1|x|10.0.0.3|7100|2\r\n"
    "[expand]\r\nbeta=1\r\n";

// Every list colour stays readable on a selected row: on the selection colour
// itself, or on the band under its label.
TEST(ServerTreeColours, ASelectedLabelIsReadableInEveryColour) {
  const uint32_t backs[] = {tree_selection_back_rgb(), 0x3A3833};  // focused, unfocused
  for (uint32_t back : backs) {
    for (int i = 0; i <= 256; ++i) {
      const uint32_t text = i < 256 ? list_colour_rgb(i) : kTreeTextRgb;
      const auto band = label_band_rgb(text, back);
      EXPECT_GE(contrast_ratio(text, band.value_or(back)), kMinLabelContrast) << i;
    }
  }
  // A readable label is drawn as the colours stand.
  EXPECT_EQ(label_band_rgb(0xFFFFFF, tree_selection_back_rgb()), std::nullopt);
  EXPECT_NE(label_band_rgb(tree_selection_back_rgb(), tree_selection_back_rgb()), std::nullopt);
}

TEST_F(ServerTreeTest, RebuildFromAPendingList) {
  windows_.get(kMain).set_visible("图片框2", true);
  deliver(kList);
  EXPECT_TRUE(tree_.tree_ready());
  EXPECT_FALSE(retrieval_.has_pending_list_text());
  const auto& t = tree_control().tree;
  ASSERT_EQ(t.size(), 5u);
  std::vector<std::string> labels;
  for (const auto& i : t) labels.push_back(i.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"Alpha", "A1", "A2", "Beta", "B1"}));
  EXPECT_EQ(t[1].parent, 0);
  EXPECT_EQ(t[4].parent, 3);
  EXPECT_FALSE(t[0].expanded);
  EXPECT_TRUE(t[3].expanded);
  // Colours, each item from its own entry: palette 3 on the default background;
  // -1,5 keeps the defaults; an RGB text value (>= 256) on palette background 255.
  EXPECT_EQ(t[1].text_colour, 0x848200u);
  EXPECT_EQ(t[1].back_colour, kTreeBackRgb);
  EXPECT_EQ(t[2].text_colour, kTreeTextRgb);
  EXPECT_EQ(t[2].back_colour, kTreeBackRgb);
  EXPECT_EQ(t[4].text_colour, 0x563412u);
  EXPECT_EQ(t[4].back_colour, 0xFFFFFFu);
  // Headers are built once every line is parsed, from the parser's working
  // record: each carries the colours of the list's last server line (B1's).
  for (size_t header : {0u, 3u}) {
    EXPECT_EQ(t[header].text_colour, 0x563412u) << header;
    EXPECT_EQ(t[header].back_colour, 0xFFFFFFu) << header;
  }
  EXPECT_EQ(tree_selection_back_rgb(), 0x6B695Au);  // palette 152: 0x5A696B
  // Final state: item 0 selected, no check; status 8; buttons disabled; tasks out.
  EXPECT_EQ(tree_control().selection, 0);
  EXPECT_FALSE(windows_.get(kMain).control("图片框2")->visible);
  EXPECT_EQ(statuses_, std::vector<int>{8});
  EXPECT_EQ(login_states_, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_FALSE(tree_.check_running());
  ASSERT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(tree_.setup_values().client_key, "ck");
}

// The tree holds a list from the moment it takes one until another game is
// chosen. A selection of the same game stops the background refresh with the
// other list workers; resume_refresh starts it again for the list shown.
TEST_F(ServerTreeTest, HoldsItsListUntilForgottenAndResumesItsRefresh) {
  EXPECT_FALSE(tree_.holds_list());
  deliver(utf8_to_gbk("[Setup]\r\n自动刷新=1\r\n刷新速度=60\r\n") + "1,1=G|S|x|h|1|0\r\n");
  EXPECT_TRUE(tree_.holds_list());
  EXPECT_TRUE(retrieval_.refresh_running());
  retrieval_.begin_new_selection();
  EXPECT_FALSE(retrieval_.refresh_running());
  tree_.resume_refresh();
  EXPECT_TRUE(retrieval_.refresh_running());
  tree_.forget_list();
  EXPECT_FALSE(tree_.holds_list());

  // A list without refresh taken and still being parsed: the values of the list
  // before start nothing, and its own swap starts nothing either.
  retrieval_.begin_new_selection();
  ASSERT_TRUE(retrieval_.store_pending_list_text(kList, retrieval_.epoch()));
  tree_.start_poll_timer();
  advance_timers(clock_, timers_, ServerTree::kPollMs);
  EXPECT_TRUE(tree_.holds_list());
  tree_.resume_refresh();
  EXPECT_FALSE(retrieval_.refresh_running());
  finish_parse();
  EXPECT_FALSE(retrieval_.refresh_running());
}

// The refresh waits the interval of the list shown; a list taken while it
// sleeps sets the wait after its next pass.
TEST_F(ServerTreeTest, TheRefreshWaitsTheIntervalOfTheListShown) {
  const std::string refresh = utf8_to_gbk("[Setup]\r\n自动刷新=1\r\n刷新速度=");
  deliver(refresh + "60\r\n1,1=G|S|x|h|1|0\r\n");
  ASSERT_TRUE(test::eventually([&] { return retrieval_clock_.sleeps().size() == 1; }));
  deliver(refresh + "5\r\n1,1=G|S|x|h|1|0\r\n");
  clock_.advance(60'000);
  ASSERT_TRUE(test::eventually([&] { return retrieval_clock_.sleeps().size() == 2; }));
  EXPECT_EQ(retrieval_clock_.sleeps(), (std::vector<int64_t>{60'000, 5'000}));
}

TEST_F(ServerTreeTest, ParsesOffTheUiThreadAndOnlyTheNewestListIsShown) {
  tree_.parse_server_list("1,1=Old|O1|x|h|1|0\r\n");
  EXPECT_FALSE(tree_.tree_ready());  // emptied and covered until the swap
  EXPECT_TRUE(tree_control().tree.empty());
  tree_.parse_server_list("1,1=New|N1|x|h|1|0\r\n");
  finish_parse();
  ASSERT_TRUE(tree_.tree_ready());
  ASSERT_EQ(tree_control().tree.size(), 2u);
  EXPECT_EQ(tree_control().tree[0].text, "New");
  EXPECT_EQ(statuses_, std::vector<int>{8});  // one swap, not two
}

// Another game chosen while the list of the one before is being parsed: that list
// never reaches the tree (nor its update tasks); the cover stays until the new
// game's list arrives.
TEST_F(ServerTreeTest, AListParsedForTheGameBeforeIsDroppedWhenAnotherGameIsChosen) {
  tree_.parse_server_list("1,1=Old|O1|x|h|1|0\r\n");
  tree_.forget_list();
  finish_parse();
  EXPECT_FALSE(tree_.tree_ready());
  EXPECT_TRUE(tree_control().tree.empty());
  EXPECT_TRUE(statuses_.empty());
  deliver("1,1=New|N1|x|h|1|0\r\n");
  ASSERT_TRUE(tree_.tree_ready());
  EXPECT_EQ(tree_control().tree[0].text, "New");
}

TEST_F(ServerTreeTest, ThePollRunsOnlyWhileAListMayArrive) {
  advance_timers(clock_, timers_, ServerTree::kPollMs);
  EXPECT_FALSE(tree_.poll_timer_running());  // no fetch, nothing pending: asleep
  tree_.show_loading();                      // a fetch began
  EXPECT_TRUE(tree_.poll_timer_running());
  ASSERT_TRUE(retrieval_.store_pending_list_text(kList, retrieval_.epoch()));
  advance_timers(clock_, timers_, ServerTree::kPollMs);
  finish_parse();
  EXPECT_TRUE(tree_.tree_ready());
  advance_timers(clock_, timers_, ServerTree::kPollMs);
  EXPECT_FALSE(tree_.poll_timer_running());
}

TEST_F(ServerTreeTest, ChoosingAServerChecksItsLoginServer) {
  deliver(kList);
  statuses_.clear();
  login_states_.clear();
  tree_.on_tree_select(1);
  finish_check();
  EXPECT_EQ(connected_to_, std::vector<std::string>{"10.0.0.1:7000"});
  EXPECT_EQ(statuses_, std::vector<int>{4});
  EXPECT_EQ(login_states_, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
  EXPECT_EQ(tree_.chosen_server().server_name, "A1");
  EXPECT_EQ(tree_.chosen_server().server_second_port, 7001);
  // The next accepted selection draws a new token: never the one before it.
  const int first_token = tree_.select_token();
  clock_.advance(ServerTree::kDebounceMs);
  tree_.on_tree_select(2);
  finish_check();
  EXPECT_NE(tree_.select_token(), first_token);
}

// Only a selection more than 300 ms after the last accepted one draws a new
// token and starts a check; the ones in between change nothing.
TEST_F(ServerTreeTest, SecondClickWithin300msIsIgnored) {
  deliver(kList);
  tree_.on_tree_select(1);
  const int accepted = tree_.select_token();
  clock_.advance(100);
  tree_.on_tree_double_click();
  EXPECT_EQ(tree_.select_token(), accepted);
  clock_.advance(200);  // 300 ms after: still ignored
  tree_.on_tree_select(2);
  EXPECT_EQ(tree_.select_token(), accepted);
  clock_.advance(1);
  tree_.on_tree_select(2);
  EXPECT_NE(tree_.select_token(), accepted);
  finish_check();
}

TEST_F(ServerTreeTest, OnlyTheNewestCheckChangesTheButtons) {
  deliver(kList);
  login_states_.clear();
  test::Gate release;
  connect_result_ = [&](const std::string& host) {
    if (host != "10.0.0.1") return false;
    release.wait();  // the first server answers late, and would have connected
    first_done_ = true;
    return true;
  };
  tree_.on_tree_select(1);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(ServerTree::kCheckDelayMs);
  ASSERT_TRUE(test::eventually([&] { return connects_ >= 1; }));
  ASSERT_EQ(connects_.load(), 1);

  clock_.advance(1);  // more than 300 ms after the first accepted selection
  tree_.on_tree_select(4);
  finish_check();
  release.open();
  // The first worker was told to stop; wait until it has returned from its connect.
  ASSERT_TRUE(test::eventually([&] { return first_done_.load(); }));
  dispatcher_.run_pending();
  // The late first check (which would have connected) enables nothing.
  EXPECT_EQ(login_states_.back(), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(std::count(login_states_.begin(), login_states_.end(), std::pair<bool, bool>{true, true}), 0);
}

TEST_F(ServerTreeTest, GroupHeaderShowsSixFirstThenTwo) {
  deliver(kList);
  statuses_.clear();
  login_states_.clear();
  tree_.on_tree_select(0);  // a header: the selection event ignores it
  EXPECT_FALSE(tree_.check_running());
  tree_.on_tree_double_click();
  finish_check();
  EXPECT_EQ(statuses_, std::vector<int>{6});
  EXPECT_TRUE(login_states_.empty());
  clock_.advance(400);
  tree_.on_tree_double_click();
  finish_check();
  EXPECT_EQ(statuses_, (std::vector<int>{6, 2}));
  EXPECT_EQ(login_states_, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_EQ(connects_.load(), 0);
}

// A rebuild of the same game's list (a background refresh) and the return
// after the client ended keep the player's server: selected again wherever it
// now stands, and its login server checked again.
TEST_F(ServerTreeTest, TheChosenServerStaysChosenWhileTheListHasIt) {
  deliver(kList);
  tree_.on_tree_select(2);  // A2, 10.0.0.2:7000
  finish_check();
  const std::string moved = "0,-1=Alpha|A0|x|10.0.0.9|7000|1\r\n" + kList;
  deliver(moved);
  EXPECT_EQ(tree_control().selection, 3);
  finish_check();
  EXPECT_EQ(connected_to_, (std::vector<std::string>{"10.0.0.2:7000", "10.0.0.2:7000"}));
  EXPECT_EQ(login_states_.back(), (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(tree_.chosen_server().server_name, "A2");

  login_states_.clear();
  tree_.reselect_kept();  // the client has ended
  finish_check();
  EXPECT_EQ(connects_.load(), 3);
  EXPECT_EQ(login_states_, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));

  // The same name at another login address is another server: the Part's reset.
  std::string elsewhere = kList;
  elsewhere.replace(elsewhere.find("10.0.0.2|7000"), 13, "10.0.0.2|7009");
  deliver(elsewhere);
  EXPECT_EQ(tree_control().selection, 0);
  EXPECT_FALSE(tree_.check_running());
}

TEST_F(ServerTreeTest, AHeaderChosenSinceOrAnotherGameKeepsNoServer) {
  deliver(kList);
  tree_.on_tree_select(1);
  finish_check();
  clock_.advance(ServerTree::kDebounceMs + 1);
  tree_.on_tree_double_click();  // the selection is still A1
  finish_check();
  tree_.on_tree_select(0);
  clock_.advance(ServerTree::kDebounceMs + 1);
  tree_.on_tree_double_click();  // a header now
  finish_check();
  deliver(kList);
  EXPECT_EQ(tree_control().selection, 0);
  EXPECT_FALSE(tree_.check_running());

  tree_.on_tree_select(1);
  finish_check();
  tree_.forget_list();
  deliver(kList);
  EXPECT_EQ(tree_control().selection, 0);
  EXPECT_FALSE(tree_.check_running());
  EXPECT_EQ(connects_.load(), 3);
}

// What a tree's workers posted before it went is dropped: a finished parse and
// a finished server check change nothing once the tree has gone.
TEST_F(ServerTreeTest, WhatAGoneTreePostedIsDropped) {
  auto gone = std::make_unique<ServerTree>(ServerTree::Needs{dispatcher_, timers_, windows_, retrieval_, *this, *this});
  gone->parse_server_list(kList);
  ASSERT_TRUE(test::eventually([&] { return !gone->parse_running(); }));
  dispatcher_.run_pending();
  ASSERT_TRUE(gone->tree_ready());
  statuses_.clear();
  login_states_.clear();
  tasks_.clear();
  gone->on_tree_select(1);
  finish_check_of(*gone, false);
  gone->parse_server_list(kList);
  ASSERT_TRUE(test::eventually([&] { return !gone->parse_running(); }));
  ASSERT_GE(dispatcher_.size(), 3u);  // the check's two posts and the swap
  gone.reset();
  dispatcher_.run_pending();
  EXPECT_TRUE(statuses_.empty());
  EXPECT_TRUE(login_states_.empty());
  EXPECT_TRUE(tasks_.empty());
}

TEST_F(ServerTreeTest, ModeGatesTheTreeEvents) {
  deliver(kList);
  m2_ = 3;
  tree_.on_tree_select(1);
  EXPECT_FALSE(tree_.check_running());
  m2_ = 2;
  tree_.on_tree_left_press();
  EXPECT_FALSE(tree_.check_running());
  tree_.on_tree_select(1);
  EXPECT_TRUE(tree_.check_running());
  finish_check();
}

}  // namespace
}  // namespace quorvix
