#include "app/launch_services.hpp"

#include "app/launcher.hpp"
#include "app/main_window.hpp"
#include "app/server_services.hpp"
#include "app/update_services.hpp"
#include "base/gbk.hpp"
#include "base/system.hpp"
#include "ui/texts.hpp"

namespace quorvix {

// The update flow the launch sees: the wired one, or a pass-through that keeps
// the task list in the update services and opens no window.
class LaunchServices::Flow : public LaunchUpdateFlow {
 public:
  Flow(LaunchServices& owner, UpdateServices& updates) : owner_(owner), updates_(updates) {}
  void clear_tasks() override {
    if (owner_.flow_) return owner_.flow_->clear_tasks();
    updates_.publish_tasks({});
  }
  void add_task(UpdateTask task) override {
    if (owner_.flow_) return owner_.flow_->add_task(std::move(task));
    auto tasks = updates_.tasks();
    tasks.push_back(std::move(task));
    updates_.publish_tasks(std::move(tasks));
  }
  void add_component_tasks(int mode) override {
    if (owner_.flow_) owner_.flow_->add_component_tasks(mode);
  }
  void fetch_manifest(std::function<void(ManifestOutcome)> done) override {
    if (owner_.flow_) return owner_.flow_->fetch_manifest(std::move(done));
    done(ManifestOutcome{});
  }
  void open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) override {
    if (owner_.flow_) return owner_.flow_->open_update_window(std::move(on_closed), std::move(on_cancelled));
    on_closed();
  }

 private:
  LaunchServices& owner_;
  UpdateServices& updates_;
};

LaunchServices::LaunchServices(Launcher& launcher)
    : launcher_(launcher), pass_through_(std::make_unique<Flow>(*this, launcher.updates())) {
  Launcher& l = launcher_;
  const auto launcher_dir = gbk_path(l.facts().launcher_dir);
  auto status = [&l](int state) { show_status(l, state); };
  auto minimise = [&l] {
    if (l.front_end()) l.front_end()->minimise_window(std::string(ui::kMainWindow));
  };

  // The launch took the login link's buttons away; back from the client, the
  // player's server is checked again so that it can be played or changed at once.
  watch_ = std::make_unique<ProcessWatch>(l.platform(), l.timers(), static_cast<int>(current_process_id()), [&l] {
    if (l.front_end()) l.front_end()->raise_window(std::string(ui::kMainWindow));
    l.servers().tree().reselect_kept();
  });

  GameSelectionHooks sel;
  auto disconnect = [&l] { l.servers().login_link().disconnect_login_server(); };
  sel.disconnect_login_server = disconnect;
  sel.begin_new_selection = [&l] {
    l.servers().tree().stop_check();
    l.servers().retrieval().begin_new_selection();
  };
  sel.fetch_server_list = [&l] {
    // Whatever the tree shows until this fetch delivers is not its list.
    l.servers().tree().forget_list();
    const auto s = l.catalogue().catalogue().selection();
    l.servers().retrieval().start_fetch(ListSources{s->current.serverlist, s->current.serverlist2});
  };
  sel.list_arrived = [&l] { return l.servers().tree().holds_list(); };
  sel.resume_refresh = [&l] { l.servers().tree().resume_refresh(); };
  sel.is_favourite = [&l](const std::string& id) { return l.catalogue().local_db().is_favourite(id); };
  sel.show_status = status;
  sel.probe_content_length = [this, &l](const std::string& url, std::function<void(int64_t)> done) {
    probe_worker_.start([&l, url, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](std::stop_token stop) {
      // A failed probe is an unknown size.
      const int64_t size = l.servers().http().probe_content_length(url).value_or(-1);
      if (stop.stop_requested()) return;
      l.dispatcher().post([alive, done, size] {
        if (alive.lock()) done(size);
      });
    });
  };
  sel.minimise_main_window = minimise;
  selector_ = std::make_unique<GameSelector>(GameSelectionNeeds{l.platform(), l.timers(), l.main_window(),
                                                                l.catalogue().catalogue(), *pass_through_, launcher_dir,
                                                                std::move(sel)});

  LaunchHooks h;
  h.current_game = [&l] {
    const auto s = l.catalogue().catalogue().selection();
    return LaunchGame{s->current.id,          s->current.folder, s->current.data, s->current.serverlist,
                      s->current.serverlist2, s->current.m2,     s->support_url};
  };
  h.chosen_server = [&l] {
    ServerServices& servers = l.servers();
    const ChosenServer chosen = servers.tree().chosen_server();
    const ListSetupValues values = servers.tree().setup_values();
    LaunchServer s;
    s.server_name = chosen.server_name;
    s.login_host = servers.login_link().login_host();
    s.login_port = servers.login_link().login_port();
    s.server_second_host = chosen.server_second_host;
    s.server_second_port = chosen.server_second_port;
    const auto* tree = l.main_window().control(ui::main_controls::kServerTree);
    if (tree && tree->selection >= 0 && tree->selection < static_cast<int>(tree->tree.size()))
      s.caption = tree->tree[static_cast<size_t>(tree->selection)].text;
    s.client_key = values.client_key;
    s.use_own_key = values.setup.use_own_key;
    s.item_colour_1 = values.item_colour_1;
    s.item_colour_2 = values.item_colour_2;
    s.service_url = values.setup.service_url;
    return s;
  };
  // The built-in patch data the last mode-0 client update stored (empty values
  // until a client with a whole block has been through the update window).
  h.patch_data = [&l] {
    ClientPatchData d;
    const BuiltinPatchState state = l.updates().builtin_patches();
    if (!state.fields) return d;
    const ClientFields& f = *state.fields;
    d.settings_file = f.client_ini_name;
    d.bit_count = f.bit_count;
    d.hardware = f.hardware;
    d.vsync = f.vsync;
    d.start = PatchStartValues{f.start_text, f.all[11],    f.hardware,       f.vsync,
                               f.lib_text,   f.list_check, state.lib_prefix, state.lib_separator};
    return d;
  };
  h.is_recent = [&l](const std::string& id) { return l.catalogue().local_db().is_recent(id); };
  h.add_recent = [&l](const std::string& id) { l.catalogue().local_db().add_recent(id); };
  h.disconnect_login_server = disconnect;
  h.set_login_state = [&l](bool c, bool r) { l.servers().login_link().set_login_state(c, r); };
  h.show_status = status;
  h.minimise_main_window = minimise;
  h.message_box = [&l](const std::string& text) {
    if (l.front_end()) l.front_end()->system_message_box(ui::text(ui::Text::info_caption), text);
  };
  h.show_message = [&l](const std::string& text) { l.show_message(text); };
  h.open_address = [&l](const std::string& url) { l.platform().open_address(gbk_to_utf8(url)); };
  h.end_process = [&l] {
    if (l.front_end()) l.front_end()->quit(0);
  };
  h.window_handle = [&l] { return l.main_window_id(); };
  h.count_windows_titled = [&l](const std::string& title) { return l.platform().count_windows_titled(title); };
  h.game_interface = [this]() -> GameInterface* { return game_interface_ ? game_interface_() : nullptr; };
  pipeline_ = std::make_unique<LaunchPipeline>(LaunchNeeds{l.platform(), l.dispatcher(), l.timers(), l.main_window(),
                                                           *pass_through_, *watch_, l.settings().launch,
                                                           l.facts().launcher_dir, current_process_id(), std::move(h)});
}

LaunchServices::~LaunchServices() = default;

void LaunchServices::bind() {
  ui::EventBus& events = launcher_.events();
  // A page that chooses a game under a folder name the launcher refuses gets
  // nothing done, and the player is told the game cannot be chosen.
  events.on_webcmd([this](const ui::WebCmdArgs& args) {
    if (selector_->select_game(args) == SelectResult::refused)
      launcher_.show_message(ui::text(ui::Text::game_cannot_be_chosen));
  });
  events.on(ui::EventKind::click, std::string(ui::kMainWindow), ui::main_controls::kStartButton,
            [this](const ui::Event&) { pipeline_->start_game(); });
}

}  // namespace quorvix
