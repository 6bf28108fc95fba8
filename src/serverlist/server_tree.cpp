#include "serverlist/server_tree.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/form.hpp"

namespace quorvix {

namespace {

const std::string kMain(ui::kMainWindow);
constexpr const char* kTree = ui::main_controls::kServerTree;
constexpr const char* kLoading = ui::main_controls::kTreeCover;

constexpr std::array<uint32_t, 256> kPalette = {
    0x000000, 0x000084, 0x008200, 0x008284, 0x840000, 0x840084, 0x848200, 0xC6C3C6, 0x948252, 0xCEBA9C, 0x73717B,
    0x292829, 0x52515A, 0x5A5963, 0x393842, 0x181818, 0x101018, 0x181829, 0x080810, 0x7379F7, 0x5A65E7, 0x5A59FF,
    0x3130FF, 0x5259D6, 0x001094, 0x182894, 0x000839, 0x001073, 0x0018B5, 0x5261BD, 0x101842, 0x9CAAFF, 0x00105A,
    0x293873, 0x3149A5, 0x737994, 0x3151BD, 0x102052, 0x18307B, 0x101829, 0x31498C, 0x002894, 0x0030BD, 0x5271C6,
    0x18306B, 0x4269C6, 0x0049CE, 0x3961A5, 0x18305A, 0x001029, 0x000810, 0x001839, 0x000008, 0x000029, 0x00004A,
    0x00009C, 0x0000DE, 0x0000DE, 0x0000FF, 0x52719C, 0x4A6994, 0x294973, 0x183052, 0x18498C, 0x10458C, 0x00204A,
    0x101821, 0x5A96D6, 0x2169C6, 0x0069EF, 0x0075FF, 0x8496A5, 0x213042, 0x081018, 0x081829, 0x001021, 0x182839,
    0x39618C, 0x102842, 0x18416B, 0x18497B, 0x004994, 0x7B868C, 0x5A616B, 0x39414A, 0x182029, 0x293842, 0x94A6B5,
    0x5A697B, 0x94B2CE, 0x738EA5, 0x5A718C, 0x7396B5, 0x73A6D6, 0x4AA6EF, 0x8CC7EF, 0x42617B, 0x39556B, 0x5A96BD,
    0x003863, 0xADC7D6, 0x294152, 0x186194, 0xADD7EF, 0x638EA5, 0x4A5963, 0x7BA6BD, 0x18415A, 0x318EBD, 0x293031,
    0x638694, 0x4A697B, 0x5A8EA5, 0x29495A, 0x39799C, 0x103042, 0x21AEEF, 0x001018, 0x002029, 0x00699C, 0x5A8694,
    0x184152, 0x29596B, 0x21617B, 0x21799C, 0x00A6DE, 0x39515A, 0x102831, 0x7BBECE, 0x395963, 0x4A8694, 0x29A6C6,
    0x189E10, 0x4A8E42, 0x428E31, 0x299610, 0x101808, 0x181808, 0x102808, 0x294118, 0xADB6A5, 0x73716B, 0x292818,
    0x4A4118, 0x4A4131, 0xDEC763, 0xFFDF42, 0xEFD78C, 0x396973, 0x39DFF7, 0x8CEFF7, 0x00E7F7, 0x5A696B, 0xA58E5A,
    0xEFB639, 0xCE9E4A, 0xB58631, 0x6B5131, 0xD6DFDE, 0xB5BEBD, 0x848E8C, 0xDEF7F7, 0x180800, 0x391808, 0x291008,
    0x001808, 0x002808, 0xA55100, 0xDE7900, 0x4A2810, 0x6B3810, 0x8C5110, 0xA55921, 0x5A3010, 0x844110, 0x845131,
    0x312018, 0x7B594A, 0xA56952, 0x633829, 0xDE4910, 0x212829, 0x39494A, 0x182829, 0x29494A, 0x42797B, 0x4A9E9C,
    0x29595A, 0x104142, 0x003839, 0x00595A, 0x2934CE, 0x21716B, 0x003029, 0x103831, 0x183831, 0x004942, 0x186152,
    0x29715A, 0x184931, 0x002018, 0x003018, 0x103818, 0x4A8663, 0x4ABE6B, 0x4AB663, 0x4ABE63, 0x4A9E5A, 0x398E4A,
    0x4AC763, 0x4AD763, 0x4A8652, 0x297131, 0x5AC763, 0x4ABE52, 0x00FF10, 0x182818, 0x4A8A4A, 0x4AE74A, 0x005900,
    0x008A00, 0x009600, 0x00DF00, 0x00EF00, 0x00FB00, 0x94594A, 0xB57163, 0xD68E7B, 0xD6796B, 0xFF8A73, 0xCEC7C6,
    0x9C9694, 0xC6969C, 0x393031, 0x841829, 0x840018, 0x52414A, 0x7B4152, 0x735963, 0xF7B6CE, 0x9C798C, 0xCE2073,
    0xFFAADE, 0x29B6F7, 0x9C00DE, 0xB514E7, 0xF7FBFF, 0xA5A2A5, 0x848284, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000,
    0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// Swaps the lowest and third bytes and drops the top one: 0x948252 becomes 0x528294.
uint32_t bgr_to_rgb(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace

uint32_t palette_bgr(int index) {
  return (index < 0 || index > 255) ? kPalette[0] : kPalette[index];
}

// Anything below 256 is an index, negatives included, so -5 gives entry 0 and 255 is the last
// entry, not the RGB value 0x0000FF. From 256 up the number is itself the colour: 0x0080FF gives
// 0xFF8000.
uint32_t list_colour_rgb(int32_t colour) {
  if (colour < 256) return bgr_to_rgb(palette_bgr(colour));
  return bgr_to_rgb(static_cast<uint32_t>(colour) & 0xFFFFFF);
}

uint32_t tree_selection_back_rgb() {
  return bgr_to_rgb(palette_bgr(152));
}

double contrast_ratio(uint32_t a_rgb, uint32_t b_rgb) {
  auto luminance = [](uint32_t rgb) {
    auto channel = [](uint32_t v) {
      const double c = static_cast<double>(v & 0xFF) / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
  };
  const double a = luminance(a_rgb), b = luminance(b_rgb);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::optional<uint32_t> label_band_rgb(uint32_t text_rgb, uint32_t back_rgb) {
  if (contrast_ratio(text_rgb, back_rgb) >= kMinLabelContrast) return std::nullopt;
  constexpr uint32_t kDark = 0x101014, kLight = 0xF4F4F4;
  return contrast_ratio(text_rgb, kDark) >= contrast_ratio(text_rgb, kLight) ? kDark : kLight;
}

namespace {

// The tree control's view of a parsed list: every item is read from the list.
class ServerListTreeSource final : public ui::TreeSource {
 public:
  explicit ServerListTreeSource(std::shared_ptr<const ServerList> list) : list_(std::move(list)) {}
  size_t size() const override { return list_->item_count(); }
  ui::TreeItem item(size_t i) const override {
    ui::TreeItem item;
    item.text = std::string(list_->item_label(i));
    item.parent = list_->item_parent(i);
    item.expanded = expanded(i);
    item.data = static_cast<int64_t>(i);
    item.text_colour = kTreeTextRgb;
    item.back_colour = kTreeBackRgb;
    const auto [text, back] = list_->item_colours(i);
    // The background is looked at only inside this branch: the pair (-1, 5) keeps both defaults,
    // while (5, -1) changes the text alone.
    if (text != -1) {
      item.text_colour = list_colour_rgb(text);
      if (back != -1) item.back_colour = list_colour_rgb(back);
    }
    return item;
  }
  int parent(size_t i) const override { return list_->item_parent(i); }
  bool expanded(size_t i) const override { return list_->item_expanded(i); }

 private:
  std::shared_ptr<const ServerList> list_;
};

}  // namespace

ui::TreeList make_tree_list(std::shared_ptr<const ServerList> list) {
  if (!list || list->item_count() == 0) return {};
  return ui::TreeList(std::make_shared<ServerListTreeSource>(std::move(list)));
}

ServerTree::ServerTree(const Needs& needs) : n_(needs), list_(ServerList::parse({})), rng_(std::random_device{}()) {}

ServerTree::~ServerTree() {
  if (poll_timer_) n_.timers.stop(poll_timer_);
  check_.stop();
  parse_.stop();
  // check_ joins as the first member to go; a check blocked in a connect ends
  // with the connect.
}

ui::WindowModel& ServerTree::main() {
  return n_.windows.get(kMain);
}

// Hands out shared ownership under the lock; the caller then reads the const list without it, even
// if a swap follows.
std::shared_ptr<const ServerList> ServerTree::list() const {
  std::lock_guard lock(mu_);
  return list_;
}

ListSetupValues ServerTree::setup_values() const {
  std::lock_guard lock(mu_);
  return values_;
}

ChosenServer ServerTree::chosen_server() const {
  std::lock_guard lock(mu_);
  return chosen_;
}

// Only the select event carries a row. Double-click and left press act on the row last stored in
// selected_index_.
void ServerTree::bind_events(ui::EventBus& events) {
  events.on(ui::EventKind::tree_select, kMain, kTree, [this](const ui::Event& e) { on_tree_select(e.index); });
  events.on(ui::EventKind::tree_double_click, kMain, kTree, [this](const ui::Event&) { on_tree_double_click(); });
  events.on(ui::EventKind::tree_left_press, kMain, kTree, [this](const ui::Event&) { on_tree_left_press(); });
}

void ServerTree::start_poll_timer() {
  if (!poll_timer_) poll_timer_ = n_.timers.start(kPollMs, [this] { poll_pending_list(); });
}

void ServerTree::poll_pending_list() {
  assert_ui_thread();
  ListRetrieval& r = n_.retrieval;
  if (!r.has_pending_list_text()) {
    // Nothing can arrive any more: the poll sleeps until the next fetch starts.
    if (poll_timer_ && !r.fetch_may_deliver()) {
      n_.timers.stop(poll_timer_);
      poll_timer_ = 0;
    }
    return;
  }
  r.close_list_client();
  std::string text = r.take_pending_list_text();
  if (text.empty()) return;
  parse_server_list(std::move(text));
}

void ServerTree::parse_server_list(std::string text) {
  assert_ui_thread();
  ui::WindowModel& w = main();
  // Start of parsing: loading picture over the tree, tree emptied.
  w.set_visible(kLoading, true);
  tree_ready_ = false;
  w.set_tree(kTree, {});
  selected_index_ = -1;
  holds_list_ = true;

  ListSetupValues values = setup_values();
  const bool before_first = n_.host.before_first_selection();
  const uint64_t generation = ++parse_generation_;
  parse_.start([this, text = std::move(text), values = std::move(values), before_first,
                generation](std::stop_token stop) mutable {
    UpdateTaskList tasks;
    auto list = parse_list_text(std::move(text), values, tasks, before_first);
    if (stop.stop_requested()) return;
    n_.dispatcher.post_guarded(life_, [this, generation, list = std::move(list), values = std::move(values),
                                       tasks = std::move(tasks)]() mutable {
      if (generation != parse_generation_) return;
      swap_in(list, values, std::move(tasks));
    });
  });
}

void ServerTree::swap_in(const std::shared_ptr<const ServerList>& list, const ListSetupValues& values,
                         UpdateTaskList tasks) {
  assert_ui_thread();
  parse_.reap();
  ui::WindowModel& w = main();
  n_.host.publish_update_tasks(std::move(tasks));
  {
    std::lock_guard lock(mu_);
    values_ = values;
    list_ = list;
  }
  // A refresh that runs already waits the new list's interval from its next pass.
  n_.retrieval.set_refresh_seconds(values.setup.refresh_seconds);
  // Rebuild: the items are read from the list itself, set in one step.
  w.set_tree(kTree, make_tree_list(list));

  start_list_refresh();

  n_.host.show_status(8);
  tree_ready_ = true;
  w.set_visible(kLoading, false);
  if (list->item_count() > 0) {
    w.set_selection(kTree, 0);
    selected_index_ = 0;
  }
  n_.login.set_login_state(false, false);
  reselect_kept();
}

void ServerTree::forget_list() {
  holds_list_ = false;
  ++parse_generation_;
  std::lock_guard lock(mu_);
  kept_.reset();
}

void ServerTree::reselect_kept() {
  assert_ui_thread();
  if (!tree_ready_) return;
  std::optional<KeptServer> kept;
  std::shared_ptr<const ServerList> l;
  {
    std::lock_guard lock(mu_);
    kept = kept_;
    l = list_;
  }
  if (!kept || !l) return;
  for (size_t i = 0; i < l->item_count(); ++i) {
    if (l->is_header(i) || l->item_label(i) != kept->name) continue;
    const ServerEntry e = l->item(i);
    if (e.host != kept->host || e.port != kept->port) continue;
    main().set_selection(kTree, static_cast<int>(i));
    selected_index_ = static_cast<int>(i);
    start_check();
    return;
  }
}

void ServerTree::resume_refresh() {
  assert_ui_thread();
  // A list still being parsed starts its own refresh when it is swapped in; the
  // setup values until then are those of the list before.
  if (tree_ready_) start_list_refresh();
}

void ServerTree::start_list_refresh() {
  if (setup_values().setup.auto_refresh != 1 || n_.retrieval.refresh_running()) return;
  n_.retrieval.start_refresh();
  start_poll_timer();
}

void ServerTree::show_loading() {
  main().set_visible(kLoading, true);
  start_poll_timer();
}

void ServerTree::on_tree_select(int index) {
  main().set_selection(kTree, index);
  selected_index_ = index;
  if (!tree_ready_) return;
  const int m2 = n_.host.game_m2();
  auto l = list();
  if (m2 > 2 || index < 0 || static_cast<size_t>(index) >= l->item_count() || l->is_header(index)) return;
  select_server();
}

void ServerTree::on_tree_double_click() {
  if (tree_ready_) select_server();
}

void ServerTree::on_tree_left_press() {
  if (tree_ready_ && n_.host.game_m2() < 2) select_server();
}

bool ServerTree::check_running() const {
  return check_.running();
}

void ServerTree::stop_check() {
  check_.stop();
}

void ServerTree::select_server() {
  assert_ui_thread();
  const int64_t now = n_.timers.clock().now_ms();
  if (now - last_select_ms_ <= kDebounceMs) return;
  last_select_ms_ = now;
  start_check();
}

void ServerTree::start_check() {
  // A fresh token, never equal to the one it replaces.
  std::uniform_int_distribution<int> dist(10000, 60000);
  int token;
  do token = dist(rng_);
  while (token == select_token_);
  select_token_ = token;
  // The older check is told to stop and left to finish on its own, so the UI
  // thread never waits for a connect.
  check_.start([this, token](std::stop_token st) { check_server(token, st); });
}

void ServerTree::check_server(int token, std::stop_token stop) {
  Clock& clock = n_.timers.clock();
  if (!clock.sleep_for(kCheckDelayMs, stop) || stop.stop_requested()) return;
  const int index = selected_index_;
  auto l = list();
  if (index < 0 || static_cast<size_t>(index) >= l->item_count()) return;

  if (l->is_header(index)) {
    n_.dispatcher.post_guarded(life_, [this, token] {
      if (token != select_token_) return;
      {
        std::lock_guard lock(mu_);
        kept_.reset();
      }
      if (group_clicked_) {
        n_.host.show_status(2);
        n_.login.set_login_state(false, false);
      } else {
        group_clicked_ = true;
        n_.host.show_status(6);
      }
    });
    return;
  }

  const ServerEntry server = l->item(index);
  {
    std::lock_guard lock(mu_);
    chosen_ = ChosenServer{server.name, server.second_host, server.second_port};
    kept_ = KeptServer{server.name, server.host, server.port};
  }
  n_.dispatcher.post_guarded(life_, [this, token] {
    if (token != select_token_) return;
    n_.host.show_status(4);
    n_.login.set_login_state(false, false);
  });
  const bool connected = n_.login.connect_login(server.host, server.port, stop);
  if (stop.stop_requested()) return;
  n_.dispatcher.post_guarded(life_, [this, token, connected] {
    if (token != select_token_) return;
    n_.login.set_login_state(connected, true);
  });
}

}  // namespace quorvix
