#include "app/launch_wiring.hpp"

#include <utility>

#include "app/catalogue_services.hpp"
#include "app/main_window.hpp"
#include "app/server_services.hpp"
#include "app/update_flow.hpp"
#include "app/update_services.hpp"
#include "base/gbk.hpp"
#include "interfaces/box_interface.hpp"
#include "ui/form.hpp"
#include "ui/texts.hpp"
#include "update/manifest.hpp"

namespace quorvix {

void AppLaunchUpdateFlow::clear_tasks() {
  updates_.publish_tasks({});
}

void AppLaunchUpdateFlow::add_task(UpdateTask task) {
  auto tasks = updates_.tasks();
  tasks.push_back(std::move(task));
  updates_.publish_tasks(std::move(tasks));
}

void AppLaunchUpdateFlow::add_component_tasks(int mode) {
  if (!manifest_) return;
  auto tasks = updates_.tasks();
  quorvix::add_component_tasks(mode, *manifest_, launcher_dir_, tasks);
  updates_.publish_tasks(std::move(tasks));
}

void AppLaunchUpdateFlow::fetch_manifest(std::function<void(ManifestOutcome)> done) {
  const UpdateSettings& s = updates_.settings();
  const ManifestAddresses where = manifest_addresses(s.update_host, s.update_http_port);
  // The HTTP client and the dispatcher outlive this flow (they belong to the
  // launcher, the servers after the launch's end); the worker touches nothing
  // else, and the result is taken in on the UI thread while the flow lives.
  auto take = life_.guard([this, done = std::move(done)](const tl::expected<UpdateManifest, ManifestError>& fetched) {
    ManifestOutcome out;
    if (fetched) {
      manifest_ = std::make_shared<const UpdateManifest>(*fetched);
      out.load_dll_md5 = fetched->load_dll_md5;
    } else {
      out.failure = fetched.error().kind == ManifestErrorKind::incomplete ? LaunchCode::manifest_incomplete
                                                                          : LaunchCode::no_manifest;
    }
    done(std::move(out));
  });
  manifest_worker_.start(
      [&http = http_, &dispatcher = dispatcher_, where, take = std::move(take)](std::stop_token stop) {
        auto fetched = fetch_update_manifest(http, where);
        if (stop.stop_requested()) return;
        dispatcher.post([take, fetched = std::move(fetched)]() mutable { take(fetched); });
      });
}

void AppLaunchUpdateFlow::open_update_window(std::function<void()> on_closed, std::function<void()> on_cancelled) {
  const auto game = catalogue_.selection()->current;
  const bool opened =
      window_.open(updates_.tasks(), game.folder, game.m2,
                   [on_closed = std::move(on_closed), on_cancelled = std::move(on_cancelled)](UpdateRunResult result) {
                     if (result == UpdateRunResult::stopped) {
                       if (on_cancelled) on_cancelled();
                     } else if (result != UpdateRunResult::download_failed) {
                       on_closed();
                     }
                   });
  (void)opened;  // already open: the running window's close continues its own opener
}

int64_t LibraryGameInterface::init_game(const std::string& client_key, const std::string& game_dir,
                                        const std::string& client_exe, const std::string& client_dat, uint32_t window,
                                        unsigned long launcher_pid) {
  if (!box_.require_launch_calls()) return 0;
  auto handle = box_.init_game(client_key, game_dir, client_exe, client_dat, static_cast<intptr_t>(window),
                               static_cast<int32_t>(launcher_pid));
  return handle ? static_cast<int64_t>(*handle) : 0;
}

void LibraryGameInterface::unpack_game(int64_t handle, std::function<void()> on_done,
                                       std::function<void(int)> on_progress) {
  // A failed call never calls back; the launch was asked up front whether the
  // export is there, so this only happens when the library went away.
  (void)box_.unpack_game(static_cast<intptr_t>(handle), std::move(on_done), std::move(on_progress));
}

int LibraryGameInterface::start_game(int64_t handle, const std::string& record, std::function<void()> on_started,
                                     int /*timeout_ms: the library waits its own 5000 ms*/) {
  if (!box_.require_launch_calls()) return -4;
  auto result = box_.start_game(static_cast<intptr_t>(handle), record, std::move(on_started));
  return result ? *result : -5;
}

void AppLaunchView::show_status(int state) {
  quorvix::show_status(windows_, state);
}

void AppLaunchView::minimise_main_window() {
  if (front_end_) front_end_->minimise_window(std::string(ui::kMainWindow));
}

void AppLaunchView::message_box(const std::string& text) {
  if (front_end_) front_end_->system_message_box(ui::text(ui::Text::info_caption), text);
}

void AppLaunchView::show_message(const std::string& text) {
  messages_.show_message(text);
}

void AppLaunchView::end_process() {
  if (front_end_) front_end_->quit(0);
}

uint32_t AppLaunchView::window_handle() {
  return main_window_id_.load();
}

void AppLoginControl::disconnect_login_server() {
  link_.disconnect_login_server();
}

void AppLoginControl::set_login_state(bool connected, bool report_failure) {
  link_.set_login_state(connected, report_failure);
}

LaunchGame AppLaunchInputs::current_game() {
  const auto s = catalogue_.selection();
  return LaunchGame{s->current.id,          s->current.folder, s->current.data, s->current.serverlist,
                    s->current.serverlist2, s->current.m2,     s->support_url};
}

LaunchServer AppLaunchInputs::chosen_server() {
  const ChosenServer chosen = tree_.chosen_server();
  const ListSetupValues values = tree_.setup_values();
  LaunchServer s;
  s.server_name = chosen.server_name;
  s.login_host = link_.login_host();
  s.login_port = link_.login_port();
  s.server_second_host = chosen.server_second_host;
  s.server_second_port = chosen.server_second_port;
  const auto* tree = main_.control(ui::main_controls::kServerTree);
  if (tree && tree->selection >= 0 && tree->selection < static_cast<int>(tree->tree.size()))
    s.caption = tree->tree[static_cast<size_t>(tree->selection)].text;
  s.client_key = values.client_key;
  s.use_own_key = values.setup.use_own_key;
  s.item_colour_1 = values.item_colour_1;
  s.item_colour_2 = values.item_colour_2;
  s.service_url = values.setup.service_url;
  return s;
}

// The built-in patch data the last mode-0 client update stored (empty values
// until a client with a whole block has been through the update window).
ClientPatchData AppLaunchInputs::patch_data() {
  ClientPatchData d;
  const BuiltinPatchState state = updates_.builtin_patches();
  if (!state.fields) return d;
  const ClientFields& f = *state.fields;
  d.settings_file = f.client_ini_name;
  d.bit_count = f.bit_count;
  d.hardware = f.hardware;
  d.vsync = f.vsync;
  d.start = PatchStartValues{f.start_text, f.all[11],    f.hardware,       f.vsync,
                             f.lib_text,   f.list_check, state.lib_prefix, state.lib_separator};
  return d;
}

bool AppLaunchInputs::is_recent(const std::string& id) {
  return local_db_.is_recent(id);
}

void AppLaunchInputs::add_recent(const std::string& id) {
  local_db_.add_recent(id);
}

void AppSelectionLists::begin_new_selection() {
  tree_.stop_check();
  retrieval_.begin_new_selection();
}

void AppSelectionLists::fetch_server_list() {
  // Whatever the tree shows until this fetch delivers is not its list.
  tree_.forget_list();
  const auto s = catalogue_.selection();
  retrieval_.start_fetch(ListSources{s->current.serverlist, s->current.serverlist2});
}

bool AppSelectionLists::list_arrived() {
  return tree_.holds_list();
}

void AppSelectionLists::resume_refresh() {
  tree_.resume_refresh();
}

bool AppSelectionLookups::is_favourite(const std::string& game_id) {
  return local_db_.is_favourite(game_id);
}

void AppSelectionLookups::probe_content_length(const std::string& url, std::function<void(int64_t)> done) {
  auto deliver = life_.guard(std::move(done));
  probe_worker_.start([&http = http_, &dispatcher = dispatcher_, url, deliver](std::stop_token stop) {
    // A failed probe is an unknown size.
    const int64_t size = http.probe_content_length(url).value_or(-1);
    if (stop.stop_requested()) return;
    dispatcher.post([deliver, size]() mutable { deliver(size); });
  });
}

}  // namespace quorvix
