#pragma once
// The single TCP connection to the chosen server's login server: connect and
// release, the connection state that gates the main window's action buttons, the
// framing of what the account windows send ("#", sequence digit, payload, "!")
// and the hand-over of everything received to the reply handling.
//
// Threads: connect_login_server runs on the server-check worker and blocks it;
// set_login_state and send_login_frame run on the UI thread (asserted in debug
// builds); receive and close events arrive on the client's network thread and
// are posted to the UI thread, where they are dropped once the link is gone.
#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/dispatch.hpp"
#include "base/life_token.hpp"
#include "net/tcp_client.hpp"
#include "ui/form.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

// What the link shows of its state on the main window. UI thread.
class LoginLinkView {
 public:
  virtual ~LoginLinkView() = default;
  // The main window's status indicator (states 1..8).
  virtual void show_status(int state) = 0;
  // The launcher's message window (client-creation failure).
  virtual void show_message(const std::string& text_gbk) = 0;
};

// Where the bytes of each receive event go, unchanged (the account replies).
// UI thread.
class LoginReplySink {
 public:
  virtual ~LoginReplySink() = default;
  virtual void login_reply(std::string_view bytes) = 0;
};

class LoginLink {
 public:
  // `windows` (the main window's buttons, the account windows' submits) is read
  // and changed on the UI thread only. Everything must outlive the link.
  // `make_client` makes the connection's client (tests put a fake in).
  LoginLink(Dispatcher& dispatcher, ui::WindowSet& windows, LoginLinkView& view, LoginReplySink& replies,
            TcpClientFactory make_client = default_tcp_client_factory());
  ~LoginLink();
  LoginLink(const LoginLink&) = delete;
  LoginLink& operator=(const LoginLink&) = delete;

  // Worker thread. Releases any held client, then connects to host:port. A
  // request whose `stop` was requested before it got its turn connects nothing
  // (a newer selection has taken over). Does not change the state or buttons.
  bool connect_login_server(const std::string& host, int port, std::stop_token stop = {});
  // Any thread but the network thread: releases the client when it is connected.
  void disconnect_login_server();
  // UI thread. Enables the four action buttons when connected, stores the state
  // and shows status 1 (connected) or 2 (not connected, when report_failure).
  void set_login_state(bool connected, bool report_failure);
  // UI thread. Frames and sends the payload; the sequence digit advances even
  // when no client is held and the frame is dropped.
  void send_login_frame(std::string_view payload);

  bool login_connected() const { return login_connected_; }
  int send_sequence() const { return send_sequence_; }
  bool client_held() const;

  // The chosen login server (login_host, login_port).
  void set_login_server(const std::string& host, int port);
  std::string login_host() const;
  int login_port() const;

 private:
  void on_close(uint64_t generation, int operation);

  Dispatcher& dispatcher_;
  ui::WindowSet& windows_;
  LoginLinkView& view_;
  LoginReplySink& replies_;
  TcpClientFactory make_client_;
  mutable std::mutex mu_;  // client_, generation_, host_, port_
  std::mutex connect_mu_;  // one connect at a time
  std::shared_ptr<TcpClient> client_;
  uint64_t generation_ = 0;  // of the held client; events of older ones are ignored
  std::string host_;
  int port_ = 0;
  std::atomic<bool> login_connected_{false};
  int send_sequence_ = 0;  // UI thread
  LifeToken life_;         // what the network thread posts runs only while the link lives
};

// The four action buttons of the main window and the submit buttons of the
// account windows.
inline constexpr const char* kMainWindow = ui::kMainWindow.data();  // a literal: NUL-terminated
inline constexpr const char* kActionButtons[] = {ui::main_controls::kStartButton, ui::main_controls::kRegisterButton,
                                                 ui::main_controls::kRecoverPasswordButton,
                                                 ui::main_controls::kChangePasswordButton};
struct AccountSubmit {
  const char* window;
  const char* button;
};
inline constexpr AccountSubmit kAccountSubmits[] = {
    {ui::kRealNameRegisterWindow.data(), ui::realname_register_controls::kSubmit},
    {ui::kRegisterWindow.data(), ui::register_controls::kSubmit},
    {ui::kChangePasswordWindow.data(), ui::change_password_controls::kSubmit},
    {ui::kRecoverPasswordWindow.data(), ui::recover_password_controls::kSubmit}};

}  // namespace quorvix
