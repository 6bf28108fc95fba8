#pragma once
// The automation channel: the project's own test hook, off unless the environment
// variable QUORVIX_AUTOMATION names a socket path. A Unix stream socket; each
// request is one JSON object on a line, each answer one JSON object on a line:
// {"ok":true,...} or {"ok":false,"error":"..."}. Texts are UTF-8.
//
//   {"op":"click","window":W,"control":C}        mouse press and click, as a user's
//   {"op":"key","window":W,"control":C,"code":N} key code N in the control ("" = window)
//   {"op":"set_text","window":W,"control":C,"text":T}   typed into an edit box
//   {"op":"tree","event":"select"|"double_click"|"left_press","index":K}
//   {"op":"webcmd","args":[six texts]}           as a page script calls WebCmd
//   {"op":"model","window":W}                    the window's model as JSON
//   {"op":"screenshot","path":P[,"window":W]}    PNG of the window as on screen
//   {"op":"idle"}                                answers when the UI queue is empty
//   {"op":"show_message","text":T}               the launcher's show_message
//   {"op":"close","window":W}                    the window's close request
//
// Requests run on the UI thread, through the same event paths as real input. A
// listener thread reads the socket, posts each request to the UI thread and waits
// for its answer.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace quorvix {
class Launcher;
}

namespace quorvix::gui {

class GuiFrontEnd;

// Answers one request. UI thread.
nlohmann::json handle_automation_request(Launcher& launcher, GuiFrontEnd& front_end, const nlohmann::json& req);

class AutomationServer {
 public:
  using Handler = std::function<nlohmann::json(const nlohmann::json&)>;
  AutomationServer(std::string path, Handler handler);
  ~AutomationServer();
  // Binds and starts listening; false (with a message on stderr) when the socket
  // cannot be made.
  bool start();
  // Removes the socket file. Any thread; called before the process ends.
  void remove_socket();

 private:
  void serve(int client);
  nlohmann::json run_on_ui(const nlohmann::json& req);
  bool ui_idle();

  std::string path_;
  Handler handler_;
  int listen_fd_ = -1;
  std::thread thread_;
};

}  // namespace quorvix::gui
