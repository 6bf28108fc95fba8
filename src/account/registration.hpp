#pragma once
// The two registration windows: from_zhuce (with the real-name fields, the
// agreement box and the real-name check) and from_reguser (without them).
//
// Showing a window fills it from the remembered text, disables its submit
// button and, when the login link is up (modes 0 and 2), runs a three-second
// countdown shown by the disabled pictures "3", "2", "1"; mode 1 opens the hook
// link instead and the hook's "connected" message starts the countdown. A
// submit checks the fields in a fixed order (the first failure shows its
// message, moves the focus and stops), throttles to one accepted submit per
// 5000 ms, asks the real-name service (from_zhuce), remembers the typed texts
// without passwords or answers, and sends the request by the game's route.
//
// The registration record is 275 bytes of length-prefixed texts at fixed
// offsets. A text longer than its field runs on into the following fields'
// space (the login server reads the record that way), but nothing is ever
// written past the end of the record: for mode 0 the 275 bytes, for mode 2
// each of its two halves (174 and 101 bytes). The length byte is the text's
// length modulo 256.
//
// UI thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account_ports.hpp"

namespace quorvix {

inline constexpr size_t kRegistrationRecordBytes = 275;
inline constexpr size_t kRegistrationFirstHalf = 174;

struct RegistrationFields {
  std::string account, password, user_name, id_number, phone, question1, answer1, email, question2, answer2, birthday,
      mobile, memo1, memo2;
};

// The 275-byte record. `split` writes the two halves each within its own bounds
// (mode 2); otherwise one record bounds every field (mode 0).
std::string registration_record(const RegistrationFields& f, bool split);

class RegistrationWindows {
 public:
  // Binds the events of both windows and listens to their models.
  explicit RegistrationWindows(const AccountWindowNeeds& needs);
  ~RegistrationWindows();
  RegistrationWindows(const RegistrationWindows&) = delete;
  RegistrationWindows& operator=(const RegistrationWindows&) = delete;

  // The main window's register button: from_zhuce when real-name registration
  // is on, from_reguser otherwise.
  void open(bool realname);
  // Runs the submit of a window, as its button and the Enter key do.
  void submit(const std::string& window);
  // The box of a window in which Enter submits (the window's last box).
  static const char* enter_box(const std::string& window);
  // Starts the countdown of a window (also the hook's "connected" message).
  void start_countdown(const std::string& window);

  // Inspection.
  bool agreement_required() const { return zhuce_.agreement_required; }
  bool agreement_accepted() const { return zhuce_.agreement_accepted; }
  bool countdown_running(const std::string& window) const;

 private:
  struct State {
    std::string name;
    int step = 0;
    TimerId timer = 0;
    int64_t last_submit = 0;
    bool agreement_required = false;
    bool agreement_accepted = false;
    bool request_pending = false;  // the real-name service has not answered yet
    int listener = 0;
  };
  State& state(const std::string& window);
  void on_shown(State& s);
  void on_hidden(State& s);
  void tick(State& s);
  void stop_countdown(State& s);
  void toggle_agreement();
  void fill_remembered(State& s);
  bool validate(State& s);
  void after_realname(State& s);
  void send(State& s);

  const AccountWindowNeeds needs_;
  State zhuce_;
  State reguser_;
};

}  // namespace quorvix
