#include "account/login_link.hpp"

#include "ui/texts.hpp"

namespace quorvix {

LoginLink::LoginLink(Dispatcher& dispatcher, ui::WindowSet& windows, LoginLinkView& view, LoginReplySink& replies,
                     TcpClientFactory make_client)
    : dispatcher_(dispatcher),
      windows_(windows),
      view_(view),
      replies_(replies),
      make_client_(std::move(make_client)) {}

LoginLink::~LoginLink() {
  std::shared_ptr<TcpClient> old;
  {
    std::lock_guard lock(mu_);
    old.swap(client_);
  }
  if (old) old->stop();  // no network event after this
  life_.end();
}

bool LoginLink::connect_login_server(const std::string& host, int port, std::stop_token stop) {
  std::lock_guard turn(connect_mu_);
  if (stop.stop_requested()) return false;

  // At most one client: release the held one first.
  std::shared_ptr<TcpClient> old;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    old.swap(client_);
    generation = ++generation_;
  }
  if (old) old->stop();

  // The guards are made here, where the link is known to live; the network
  // thread only copies them into what it posts.
  auto deliver = life_.guard([this, generation](const std::string& data) {
    {
      std::lock_guard lock(mu_);
      if (generation != generation_) return;
    }
    replies_.login_reply(data);
  });
  auto closed = life_.guard([this, generation](int operation) { on_close(generation, operation); });
  TcpClientEvents events;
  events.on_receive = [this, deliver](std::string_view bytes) {
    dispatcher_.post([deliver, data = std::string(bytes)]() mutable { deliver(data); });
  };
  events.on_close = [this, closed](int operation, int) {
    dispatcher_.post([closed, operation]() mutable { closed(operation); });
  };
  std::shared_ptr<TcpClient> client = make_client_(std::move(events));
  if (!client) {
    dispatcher_.post_guarded(life_, [this] { view_.show_message(ui::text(ui::Text::client_create_failed)); });
    return false;
  }
  if (!client->start(host, port)) return false;  // the client is released here
  std::lock_guard lock(mu_);
  if (generation != generation_) return false;
  client_ = std::move(client);
  return true;
}

void LoginLink::disconnect_login_server() {
  std::shared_ptr<TcpClient> old;
  {
    std::lock_guard lock(mu_);
    if (!client_ || !client_->is_connected()) return;  // a closed client waits for the next connect
    old.swap(client_);
    // Makes the close event that stopping may cause stale, so on_close shows no status 3. The
    // connected flag and the buttons stay as they are.
    ++generation_;
  }
  old->stop();
}

bool LoginLink::client_held() const {
  std::lock_guard lock(mu_);
  return client_ != nullptr;
}

void LoginLink::set_login_state(bool connected, bool report_failure) {
  assert_ui_thread();
  if (ui::WindowModel* main = windows_.find(kMainWindow))
    for (const char* button : kActionButtons) main->set_enabled(button, connected);
  login_connected_ = connected;
  if (connected)
    view_.show_status(1);
  else if (report_failure)
    view_.show_status(2);
}

void LoginLink::send_login_frame(std::string_view payload) {
  assert_ui_thread();
  if (++send_sequence_ > 9) send_sequence_ = 1;
  std::string frame = "#";
  frame += static_cast<char>('0' + send_sequence_);
  frame += payload;
  frame += '!';
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    client = client_;
  }
  if (client) client->send(frame);
}

void LoginLink::on_close(uint64_t generation, int operation) {
  {
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
  }
  for (const auto& s : kAccountSubmits) {
    ui::WindowModel* w = windows_.find(s.window);
    if (w && w->visible()) w->set_enabled(s.button, false);
  }
  if (operation == static_cast<int>(TcpOperation::close)) {
    view_.show_status(3);
    set_login_state(false, false);
  }
}

// Only stores the pair for the getters; connect_login_server takes its target as arguments, and a
// held connection is not affected.
void LoginLink::set_login_server(const std::string& host, int port) {
  std::lock_guard lock(mu_);
  host_ = host;
  port_ = port;
}

std::string LoginLink::login_host() const {
  std::lock_guard lock(mu_);
  return host_;
}

int LoginLink::login_port() const {
  std::lock_guard lock(mu_);
  return port_;
}

}  // namespace quorvix
