#pragma once
// The password windows: from_editpassword changes a password, from_getpassword
// recovers one. Showing empties the boxes and enables the submit button exactly
// when the login link is up (modes 0 and 2; mode 1 opens the hook link). A
// submit lower-cases the account, checks the fields in a fixed order (a
// recovery birthday of another form is refused silently, its form shown in
// "_生日提示" under the box until a submit passes it or the window is shown
// again), throttles
// to one accepted submit per 5000 ms and sends the request by the game's route;
// in mode 2 it also starts the 200 ms watch that opens the verification window
// when the server asks for a verification picture. resubmit() (a verification
// passed) runs the same submit, throttle included.
//
// UI thread only.
#include <cstdint>
#include <string>

#include "account/account_ports.hpp"

namespace quorvix {

class VerifyWindow;

class PasswordWindows {
 public:
  // `verify` opens the verification window; it must outlive this object.
  PasswordWindows(const AccountWindowNeeds& needs, VerifyWindow& verify);
  ~PasswordWindows();
  PasswordWindows(const PasswordWindows&) = delete;
  PasswordWindows& operator=(const PasswordWindows&) = delete;

  void open_change();
  void open_recover();
  void submit(const std::string& window);

  bool watching(const std::string& window) const;

 private:
  struct State {
    std::string name;
    int64_t last_submit = 0;
    TimerId timer = 0;
    int listener = 0;
  };
  State& state(const std::string& window);
  void on_shown(State& s);
  void on_hidden(State& s);
  bool validate_change(State& s);
  bool validate_recover(State& s);
  void send(State& s);
  void watch_tick(const State& s);
  void stop_watch(State& s);

  const AccountWindowNeeds needs_;
  VerifyWindow& verify_;
  State edit_;
  State get_;
};

}  // namespace quorvix
