#include "app/server_services.hpp"

#include "app/main_window.hpp"
#include "serverlist/list_transport.hpp"
#include "ui/texts.hpp"

namespace quorvix {

ServerServices::ServerServices(const Needs& needs)
    : n_(needs), http_(http_config(needs.net), &needs.clock), list_http_(http_, list_fetch_limits_from(needs.lists)) {
  Dispatcher& dispatcher = needs.dispatcher;
  ui::WindowSet& windows = needs.windows;

  login_ = std::make_unique<LoginLink>(dispatcher, windows, link_, link_);

  ListRetrievalConfig lists;
  lists.clock = &needs.clock;
  lists.transport = list_transport_from(needs.lists);
  lists.fetch_deadline = std::chrono::milliseconds(needs.lists.fetch_deadline_ms);
  retrieval_ = std::make_unique<ListRetrieval>(std::move(lists), list_http_, lists_);
  tree_ = std::make_unique<ServerTree>(
      ServerTree::Needs{dispatcher, needs.timers, windows, *retrieval_, tree_host_, tree_login_});
}

void ServerServices::Link::show_status(int state) {
  quorvix::show_status(s_.n_.windows, state);
}
void ServerServices::Link::show_message(const std::string& text_gbk) {
  s_.n_.messages.show_message(text_gbk);
}
void ServerServices::Link::login_reply(std::string_view bytes) {
  s_.n_.login_replies.login_reply(bytes);
}

ServerServices::~ServerServices() {
  // The tree goes first because it holds a raw pointer to the retrieval and its hooks call login_.
  // Resetting the link here also ends it while on_login_reply_ still exists; plain member order
  // would destroy that handler before the link.
  tree_.reset();
  retrieval_.reset();
  login_.reset();
}

void ServerServices::Lists::fetch_started() {
  s_.n_.dispatcher.post_guarded(s_.life_, [&s = s_] { s.tree_->show_loading(); });
}

// A stored list goes to the UI thread the moment it arrives; the "_处理列表数据"
// poll stays as the fallback that takes whatever this misses.
void ServerServices::Lists::list_stored() {
  s_.n_.dispatcher.post_guarded(s_.life_, [&s = s_] { s.tree_->poll_pending_list(); });
}

void ServerServices::Lists::client_create_failed() {
  s_.n_.dispatcher.post_guarded(s_.life_,
                                [&s = s_] { s.n_.messages.show_message(ui::text(ui::Text::client_create_failed)); });
}

ListSources ServerServices::Lists::refresh_sources() {
  const auto selection = s_.n_.catalogue.selection();
  return ListSources{selection->current.serverlist, selection->current.serverlist2};
}

void ServerServices::TreeLogin::set_login_state(bool connected, bool report_failure) {
  s_.login_->set_login_state(connected, report_failure);
}

bool ServerServices::TreeLogin::connect_login(const std::string& host, int port, std::stop_token stop) {
  s_.login_->set_login_server(host, port);
  return s_.login_->connect_login_server(host, port, stop);
}

void ServerServices::TreeHost::show_status(int state) {
  quorvix::show_status(s_.n_.windows, state);
}

void ServerServices::TreeHost::publish_update_tasks(UpdateTaskList tasks) {
  s_.n_.updates.publish_tasks(std::move(tasks));
}

int ServerServices::TreeHost::game_m2() const {
  return static_cast<int>(s_.n_.catalogue.selection()->current.m2);
}

bool ServerServices::TreeHost::before_first_selection() const {
  return s_.n_.catalogue.selection()->before_first_selection;
}

void ServerServices::bind() {
  tree_->bind_events(n_.events);
  tree_->start_poll_timer();
}

}  // namespace quorvix
