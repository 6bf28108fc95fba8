#include "app/server_services.hpp"

#include "app/main_window.hpp"
#include "serverlist/list_http.hpp"
#include "serverlist/list_transport.hpp"
#include "ui/texts.hpp"

namespace quorvix {

ServerServices::ServerServices(const Needs& needs)
    : events_(needs.events), http_(http_config(needs.net), &needs.clock), link_adapter_(needs.windows, needs.messages) {
  Dispatcher& dispatcher = needs.dispatcher;
  ui::WindowSet& windows = needs.windows;
  ui::MessageWindow& messages = needs.messages;
  const CatalogueService& catalogue = needs.catalogue;
  UpdateServices& updates = needs.updates;
  auto status = [&windows](int state) { show_status(windows, state); };

  login_ = std::make_unique<LoginLink>(dispatcher, windows, link_adapter_, link_adapter_);

  ListRetrievalHooks lists;
  lists.clock = &needs.clock;
  lists.transport = list_transport_from(needs.lists);
  lists.http = list_http_from(http_, list_fetch_limits_from(needs.lists));
  lists.fetch_deadline = std::chrono::milliseconds(needs.lists.fetch_deadline_ms);
  lists.on_client_create_failed = [&messages, &dispatcher] {
    dispatcher.post([&messages] { messages.show_message(ui::text(ui::Text::client_create_failed)); });
  };
  lists.on_fetch_started = [this, &dispatcher] {
    dispatcher.post([this] {
      if (tree_) tree_->show_loading();
    });
  };
  retrieval_ = std::make_unique<ListRetrieval>(std::move(lists));
  // A stored list goes to the UI thread the moment it arrives; the
  // "_处理列表数据" poll stays as the fallback that takes whatever this misses.
  retrieval_->set_on_stored([this, &dispatcher, alive = std::weak_ptr<bool>(alive_)] {
    dispatcher.post([this, alive] {
      if (alive.lock() && tree_) tree_->poll_pending_list();
    });
  });

  ServerTreeHooks tree;
  tree.dispatcher = &dispatcher;
  tree.timers = &needs.timers;
  tree.windows = &windows;
  tree.retrieval = retrieval_.get();
  tree.show_status = status;
  tree.set_login_state = [this](bool connected, bool report) { login_->set_login_state(connected, report); };
  tree.connect_login = [this](const std::string& host, int port, std::stop_token stop) {
    login_->set_login_server(host, port);
    return login_->connect_login_server(host, port, stop);
  };
  // One snapshot per question: the mode and the sources always belong to one game.
  tree.game_m2 = [&catalogue] { return static_cast<int>(catalogue.selection()->current.m2); };
  tree.before_first_selection = [&catalogue] { return catalogue.selection()->before_first_selection; };
  tree.sources = [&catalogue] {
    const auto s = catalogue.selection();
    return ListSources{s->current.serverlist, s->current.serverlist2};
  };
  tree.publish_update_tasks = [&updates](UpdateTaskList tasks) { updates.publish_tasks(std::move(tasks)); };
  tree_ = std::make_unique<ServerTree>(std::move(tree));
}

void ServerServices::LinkAdapter::show_status(int state) {
  quorvix::show_status(windows_, state);
}
void ServerServices::LinkAdapter::show_message(const std::string& text_gbk) {
  messages_.show_message(text_gbk);
}
void ServerServices::LinkAdapter::login_reply(std::string_view bytes) {
  if (replies_) replies_->login_reply(bytes);
}

ServerServices::~ServerServices() {
  tree_.reset();
  retrieval_.reset();
  login_.reset();
}

void ServerServices::bind() {
  tree_->bind_events(events_);
  tree_->start_poll_timer();
}

}  // namespace quorvix
