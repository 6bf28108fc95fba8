/*
 * Owns the login server connection and carries its events to the UI thread. A connect takes out
 * the old client, starts a new one and stores it once started; received bytes and closes are
 * posted through the dispatcher, and frames go out through the held client. Each connect or
 * effective disconnect raises the generation, and a posted event whose number no longer matches is
 * dropped. mu_ guards the client and is released before stop or send, so a slow network call does
 * not block other users of the lock.
 */
#include "account/login_link.hpp"

#include "ui/texts.hpp"

namespace quorvix {

LoginLink::LoginLink(LoginLinkHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.make_client) hooks_.make_client = default_tcp_client_factory();
}

// The flag is cleared before the client is stopped, so a posted task that runs afterwards returns
// before it touches a member.
LoginLink::~LoginLink() {
  *alive_ = false;
  std::shared_ptr<TcpClient> old;
  {
    std::lock_guard lock(mu_);
    old.swap(client_);
  }
  if (old) old->stop();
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
    // Numbered before start, so events that arrive before client_ is stored already match.
    generation = ++generation_;
  }
  if (old) old->stop();

  TcpClientEvents events;
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  events.on_receive = [this, generation, alive](std::string_view bytes) {
    // The bytes are copied because the task runs after the receive callback's view may have ended.
    hooks_.dispatcher->post([this, generation, alive, data = std::string(bytes)] {
      auto a = alive.lock();
      if (!a || !*a) return;
      {
        std::lock_guard lock(mu_);
        if (generation != generation_) return;
      }
      if (hooks_.on_reply) hooks_.on_reply(data);
    });
  };
  events.on_close = [this, generation, alive](int operation, int) {
    hooks_.dispatcher->post([this, generation, alive, operation] {
      auto a = alive.lock();
      if (a && *a) on_close(generation, operation);
    });
  };
  std::shared_ptr<TcpClient> client = hooks_.make_client(std::move(events));
  if (!client) {
    hooks_.dispatcher->post([this, alive] {
      auto a = alive.lock();
      if (a && *a && hooks_.show_message) hooks_.show_message(ui::text(ui::Text::client_create_failed));
    });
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

// With both arguments false the status is left untouched, which on_close needs to keep its status
// 3 on display.
void LoginLink::set_login_state(bool connected, bool report_failure) {
  if (hooks_.windows) {
    if (ui::WindowModel* main = hooks_.windows->find(kMainWindow))
      for (const char* button : kActionButtons) main->set_enabled(button, connected);
  }
  login_connected_ = connected;
  if (!hooks_.show_status) return;
  if (connected)
    hooks_.show_status(1);
  else if (report_failure)
    hooks_.show_status(2);
}

void LoginLink::send_login_frame(std::string_view payload) {
  // The digit runs 1 to 9 and then returns to 1, never 0. The first frame with payload "abc" is
  // "#1abc!".
  if (++send_sequence_ > 9) send_sequence_ = 1;
  std::string frame = "#";
  frame += static_cast<char>('0' + send_sequence_);
  frame += payload;
  frame += '!';
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    // This copy keeps the client alive during the send even if another thread releases it
    // meanwhile.
    client = client_;
  }
  if (client) client->send(frame);
}

void LoginLink::on_close(uint64_t generation, int operation) {
  {
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
  }
  if (hooks_.windows) {
    for (const auto& s : kAccountSubmits) {
      ui::WindowModel* w = hooks_.windows->find(s.window);
      if (w && w->visible()) w->set_enabled(s.button, false);
    }
  }
  // Any operation disables the submit buttons of visible account windows, but only a close marks
  // the link as disconnected.
  if (operation == static_cast<int>(TcpOperation::close)) {
    if (hooks_.show_status) hooks_.show_status(3);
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
