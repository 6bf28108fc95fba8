#pragma once
// The automation channel: the project's own test hook, off unless the environment
// variable QUORVIX_AUTOMATION names its address file. Each request is one JSON
// object on a line, each answer one JSON object on a line: {"ok":true,...} or
// {"ok":false,"error":"..."}. Texts are UTF-8.
//
//   {"op":"click","window":W,"control":C}        mouse press and click, as a user's
//   {"op":"click_at","window":W,"control":C,"x":X,"y":Y[,"button":"left"|"right"]}
//                                                a click at X,Y of the control's own pixels
//   {"op":"key","window":W,"control":C,"code":N} key code N in the control ("" = window)
//   {"op":"set_text","window":W,"control":C,"text":T}   typed into an edit box
//   {"op":"tree","event":"select"|"double_click"|"left_press","index":K}
//   {"op":"webcmd","args":[six texts]}           as a page script calls WebCmd
//   {"op":"script","js":J[,"control":C]}         runs J in the browser control's page
//   {"op":"load_url","url":U[,"control":C]}      the browser control goes to U (a
//                                                quorvix-cmd: address is a WebCmd call)
//   {"op":"model","window":W}                    the window's model as JSON
//   {"op":"screenshot","path":P[,"window":W]}    PNG of the window as on screen
//   {"op":"idle"}                                answers when the UI queue is empty
//   {"op":"show_message","text":T}               the launcher's show_message
//   {"op":"close","window":W}                    the window's close request
//
// Whoever can talk to the channel drives the launcher, so it is closed to
// everyone but the user who started it. How a peer reaches it and proves to be
// that user is the system's transport (automation_transport.hpp):
//  - Linux: a Unix stream socket at the path. Its folder must belong to the user
//    and be closed to others (a missing folder is made with mode 0700); the
//    socket itself is mode 0600; a peer whose user id differs from ours is
//    refused (SO_PEERCRED); an existing file at the path that is not a socket is
//    never removed: the channel does not start.
//  - Windows (no Unix sockets under wine): a random loopback TCP port. The path
//    is made as a new file (never replaced, no link followed) readable by the
//    user alone, holding {"port":P,"token":T}; a connection's first line must be
//    {"token":T}, answered {"ok":true}; anything else is refused and the
//    connection closed.
// On both:
//  - request lines are at most kMaxRequestLine bytes, and at most kMaxClients
//    connections are served at once; the rest are refused with an error line;
//  - `screenshot` creates only a new file (no link followed), except directly
//    inside the folder named by QUORVIX_AUTOMATION_SHOTS when the channel was
//    switched on, where a file may be replaced.
//
// Requests run on the UI thread, through the same event paths as real input. A
// thread per connection reads it, posts each request to the UI thread and waits
// for its answer.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace quorvix {
class Launcher;
}

namespace quorvix::gui {

class GuiFrontEnd;
class AutomationConnection;
class AutomationListener;

inline constexpr size_t kMaxRequestLine = size_t{1} << 20;
inline constexpr size_t kMaxClients = 4;

// Answers one request. UI thread. `shots_dir` is the folder screenshots may
// replace files in (empty: none).
nlohmann::json handle_automation_request(Launcher& launcher, GuiFrontEnd& front_end, const nlohmann::json& req,
                                         const std::string& shots_dir);

// Writes screenshot bytes to `path`: replacing a file only when `path` lies
// directly in `shots_dir` (not empty), otherwise only as a new file. Returns an
// error text, empty on success; nothing is left behind on failure.
std::string write_screenshot(const std::string& path, const std::string& png, const std::string& shots_dir);

class AutomationServer {
 public:
  using Handler = std::function<nlohmann::json(const nlohmann::json&)>;
  // `address`: the value of QUORVIX_AUTOMATION.
  AutomationServer(std::string address, Handler handler);
  // Stops listening, ends every connection and waits for their threads.
  ~AutomationServer();
  // Checks the address, opens the channel and starts listening; false (with a
  // message on stderr) when the channel may not or cannot be opened.
  bool start();
  // Removes the socket or address file. Any thread; called before the process ends.
  void remove_endpoint();

 private:
  void admit(std::unique_ptr<AutomationConnection> client);
  void serve(AutomationConnection& client);
  nlohmann::json run_on_ui(const nlohmann::json& req);
  bool ui_idle();

  std::string address_;
  Handler handler_;
  std::unique_ptr<AutomationListener> listener_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::set<AutomationConnection*> clients_;  // connections being served (guarded by mu_)
  bool stopping_ = false;                    // guarded by mu_
};

}  // namespace quorvix::gui
