#pragma once
// The server tree of the main window: how a fetched list reaches the tree
// ("_处理列表数据" poll, parse, rebuild), its colours, choosing a server (debounced
// selection and the check worker that connects to its login server).
//
// Threads: every member runs on the UI thread except check_server and the list
// parse, which run on their own workers and post what they change to the UI
// thread: the UI thread only takes the text and swaps in the finished list.
// What they post is dropped once the tree has gone. The retrieval's workers never
// call into the tree: the refresh interval is handed to the retrieval by value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/dispatch.hpp"
#include "base/life_token.hpp"
#include "base/timers.hpp"
#include "base/worker.hpp"
#include "serverlist/list_retrieval.hpp"
#include "serverlist/server_list.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

// The 256-entry palette (Windows RGB values 0x00BBGGRR); an index outside 0..255
// gives entry 0.
uint32_t palette_bgr(int index);
// A list colour as 0xRRGGBB: below 256 through the palette, else a Windows RGB value.
uint32_t list_colour_rgb(int32_t colour);
// The background of a selected, focused item (palette entry 152), 0xRRGGBB.
uint32_t tree_selection_back_rgb();
// Contrast ratio of two colours (0xRRGGBB) by their relative luminance, 1 to 21.
double contrast_ratio(uint32_t a_rgb, uint32_t b_rgb);
// A label in `text_rgb` on a selected row's `back_rgb` stays readable: when the
// two contrast less than kMinLabelContrast, the colour of a band drawn under the
// label (dark or light, whichever contrasts more with the text); else nullopt,
// and the row is drawn as it stands.
inline constexpr double kMinLabelContrast = 3.0;
std::optional<uint32_t> label_band_rgb(uint32_t text_rgb, uint32_t back_rgb);
// The tree's text colour after a rebuild (Windows RGB 0x0080FF), 0xRRGGBB.
inline constexpr uint32_t kTreeTextRgb = 0xFF8000;
// Where an item keeps the default background, the tree's own (skinned) one shows.
inline constexpr uint32_t kTreeBackRgb = ui::kDefaultTreeColour;

// The tree items of a parsed list, read from the list itself (no copies):
// labels, parents, expansion and colours (each item from its own entry: a text
// colour of -1 keeps the defaults, a background needs a text colour and -1 keeps
// the default background).
ui::TreeList make_tree_list(std::shared_ptr<const ServerList> list);

// The chosen server, read by the launch pipeline and the account windows.
struct ChosenServer {
  std::string server_name;
  std::string server_second_host;
  int32_t server_second_port = 0;
};

// What the tree asks of the login link.
class ServerLoginControl {
 public:
  virtual ~ServerLoginControl() = default;
  // UI thread: the login link's state (what the start button and a failure
  // report follow).
  virtual void set_login_state(bool connected, bool report_failure) = 0;
  // Check worker: makes host:port the chosen login server and connects to it.
  // A stopped token means a newer selection took over.
  virtual bool connect_login(const std::string& host, int port, std::stop_token stop) = 0;
};

// What the tree asks of the rest of the launcher: the main window's status
// indicator, the update tasks, the current game. UI thread.
class ServerTreeHost {
 public:
  virtual ~ServerTreeHost() = default;
  virtual void show_status(int state) = 0;
  // The update tasks a list yields replace the process-wide list.
  virtual void publish_update_tasks(UpdateTaskList tasks) = 0;
  // The current game's mode (game_m2).
  virtual int game_m2() const = 0;
  // No game has been selected since start-up.
  virtual bool before_first_selection() const = 0;
};

class ServerTree {
 public:
  static constexpr int64_t kPollMs = 200;
  static constexpr int64_t kDebounceMs = 300;
  static constexpr int64_t kCheckDelayMs = 300;

  // What the tree uses; everything must outlive it. `login` is also called from
  // the check worker, which the tree stops and joins before it goes.
  struct Needs {
    Dispatcher& dispatcher;
    TimerService& timers;
    ui::WindowSet& windows;
    ListRetrieval& retrieval;
    ServerTreeHost& host;
    ServerLoginControl& login;
  };

  explicit ServerTree(const Needs& needs);
  ~ServerTree();
  ServerTree(const ServerTree&) = delete;
  ServerTree& operator=(const ServerTree&) = delete;

  // Registers the tree's events (select, double-click, left press) on the bus.
  void bind_events(ui::EventBus& events);
  // Starts the "_处理列表数据" timer unless it runs. It runs only while a fetch
  // may deliver (or a list waits): a tick that finds neither stops it, so an idle
  // launcher has no poll.
  void start_poll_timer();
  bool poll_timer_running() const { return poll_timer_ != 0; }

  // Timer "_处理列表数据": takes a pending list, closes the list client and
  // starts the parse on the parse worker.
  void poll_pending_list();
  // Takes a complete list text: the tree is emptied and covered by the loading
  // picture, the parse runs on the parse worker (a newer text supersedes it), and
  // the UI thread swaps in the result: setup values, update tasks, groups and
  // tree, then the main window's final state (status 8, buttons disabled).
  void parse_server_list(std::string text);
  // A parse is running (tests wait for it, then run the dispatcher).
  bool parse_running() const { return parse_.running(); }

  // Whether a list fetched since the last forget_list has been taken into the
  // tree (shown, or still being parsed). A selection stops every fetch and
  // empties the pending slot, so a list that is not held by then is lost: the
  // game selection asks this to know whether the current game's list must be
  // fetched again.
  bool holds_list() const { return holds_list_; }
  // Another game was made current: what the tree shows is not its list, and a
  // list of the game before that is still being parsed is never shown (the
  // player could pick one of its servers for the new game).
  // The kept server (below) belongs to the game before and is dropped.
  void forget_list();
  // Starts the background refresh the shown list asks for, unless one runs
  // (a selection of the same game stops it with the other workers). While a
  // list is being parsed nothing starts: its swap starts what it asks for.
  void resume_refresh();

  // The loading picture over the tree and the poll (a fetch began: the
  // retrieval's owner posts this on fetch_started).
  void show_loading();

  // Tree events.
  void on_tree_select(int index);
  void on_tree_double_click();
  void on_tree_left_press();
  // The debounced entry point for choosing a server.
  void select_server();
  // The server the player chose last stays chosen while the tree shows the same
  // game: when the list shown has a server of the same name and login address,
  // it is selected again and its login link checked (no debounce: the player's
  // choice was accepted before). Runs after every rebuild and when the client
  // has ended; does nothing while a list is being parsed, or when the choice
  // was a group header since, or the list no longer has the server.
  void reselect_kept();

  // State, for the launcher and the tests.
  bool tree_ready() const { return tree_ready_; }
  // The list shown; never null (an empty list before the first parse).
  std::shared_ptr<const ServerList> list() const;
  ListSetupValues setup_values() const;
  ChosenServer chosen_server() const;
  int select_token() const { return select_token_; }
  bool group_clicked() const { return group_clicked_; }
  bool check_running() const;
  // A new game was chosen: the running server check is stopped and delivers nothing.
  void stop_check();

 private:
  void check_server(int token, std::stop_token stop);
  // A fresh select token and a check worker for the tree's selection.
  void start_check();
  // The background refresh the current setup values ask for, unless one runs.
  void start_list_refresh();
  // UI thread: a finished parse becomes the shown list.
  void swap_in(const std::shared_ptr<const ServerList>& list, const ListSetupValues& values, UpdateTaskList tasks);
  ui::WindowModel& main();

  Needs n_;
  mutable std::mutex mu_;  // list_, values_, chosen_, kept_
  std::shared_ptr<const ServerList> list_;
  ListSetupValues values_;
  ChosenServer chosen_;
  struct KeptServer {
    std::string name;
    std::string host;
    int32_t port = 0;
  };
  std::optional<KeptServer> kept_;  // set by a server check, cleared by a header or another game
  bool tree_ready_ = false;
  bool holds_list_ = false;  // UI thread

  int64_t last_select_ms_ = 0;
  std::atomic<int> select_token_{0};
  std::atomic<int> selected_index_{-1};
  bool group_clicked_ = false;  // UI thread
  std::mt19937 rng_;

  TimerId poll_timer_ = 0;
  uint64_t parse_generation_ = 0;  // UI thread; a swap of an older parse is dropped
  // Guards what the workers post. Declared before them: they make guards until
  // they are joined, and a guard made before this ends never runs after it.
  LifeToken life_;
  SupersedingWorker parse_;
  // The server check; a newer selection supersedes it. Declared last, so it is
  // stopped and joined before any member it reads goes away.
  SupersedingWorker check_;
};

}  // namespace quorvix
