#pragma once
// Fakes of the closed libraries and a window rig shared by the account tests.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/account_libraries.hpp"
#include "account/account_windows.hpp"
#include "account/replies.hpp"
#include "base/gbk.hpp"
#include "ui/window_model.hpp"

namespace quorvix {

inline std::string G(const char* utf8) {
  return utf8_to_gbk(utf8);
}

// Decodes a stream of "<kind>,<code>,<data>;" results; a stream that does not
// end in ";" is refused (0) so the caller keeps it.
class FakeBox final : public BoxAccountLibrary {
 public:
  // records holds just the latest registration, whereas calls grows with each password request.
  int register_account(std::string_view a, std::string_view b, std::string& buffer) override {
    records = {std::string(a), std::string(b)};
    // Overwrites the front of the buffer and keeps the rest: with "REQ", an 8-byte buffer stays 8
    // bytes long and its last five are unchanged.
    buffer.replace(0, reply.size(), reply);
    return result;
  }
  int change_password(const std::string& a, const std::string& o, const std::string& n, std::string& buffer) override {
    calls.push_back("change " + a + " " + o + " " + n);
    buffer.replace(0, reply.size(), reply);
    return result;
  }
  int forgot_password(const std::string& a, const std::string& q1, const std::string& a1, const std::string& q2,
                      const std::string& a2, const std::string& b, std::string& buffer) override {
    calls.push_back("forgot " + a + " " + q1 + " " + a1 + " " + q2 + " " + a2 + " " + b);
    buffer.replace(0, reply.size(), reply);
    return result;
  }
  void random_code(const std::vector<VerifyPoint>& p, std::string& buffer) override {
    points = p;
    buffer.replace(0, reply.size(), reply);
  }
  int decode_message_stream(std::string_view bytes, const ResultFn& on_result) override {
    // Recorded before the checks, so refused streams are listed too.
    decoded.emplace_back(bytes);
    if (bytes.empty() || bytes.back() != ';') return 0;
    struct Item {
      int kind;
      long long code;
      std::string data;
    };
    std::vector<Item> items;
    size_t pos = 0;
    while (pos < bytes.size()) {
      // The last byte is known to be ';', so a separator is found for every item and pos moves
      // forward.
      const size_t end = bytes.find(';', pos);
      const std::string item(bytes.substr(pos, end - pos));
      // Only the first two commas split, so "2,-5,a,b" gives kind 2, code -5 and data "a,b".
      const size_t c1 = item.find(','), c2 = item.find(',', c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) return 0;
      try {
        items.push_back(
            {std::stoi(item.substr(0, c1)), std::stoll(item.substr(c1 + 1, c2 - c1 - 1)), item.substr(c2 + 1)});
      } catch (...) {
        // stoi and stoll throw on text without digits and on numbers out of range.
        return 0;
      }
      pos = end + 1;
    }
    // Results go out after the whole stream has parsed, so a bad item at the end prevents the
    // earlier ones from being reported.
    for (const Item& i : items) on_result(i.kind, i.code, i.data);
    return 1;
  }

  int result = 1;
  std::string reply = "REQ";
  std::vector<std::string> records;
  std::vector<std::string> calls;
  std::vector<VerifyPoint> points;
  std::vector<std::string> decoded;
};

class FakeHook final : public HookAccountLibrary {
 public:
  void init(const std::string& host, int port, MessageFn fn) override {
    calls.push_back("init " + host + ":" + std::to_string(port));
    on_message = std::move(fn);
  }
  void process_msg_begin(const std::string& request, int kind) override { requests.emplace_back(request, kind); }
  // on_message stays set, so a test can still deliver a message after this.
  void uninit() override { calls.push_back("uninit"); }

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, int>> requests;
  MessageFn on_message;
};

// The account windows with the reply handling over them; records what it shows
// and does.
struct ReplyRig final : AccountReplyHost, StandaloneReplyWindows {
  explicit ReplyRig(int m2 = 0) : StandaloneReplyWindows(windows), mode(m2) {
    replies = std::make_unique<AccountReplies>(windows, *this, *this, &box);
  }
  void show_message(const std::string& t) override { messages.push_back(t); }
  int game_mode() const override { return mode; }
  void start_countdown(const std::string& w) override { countdowns.push_back(w); }
  void resubmit(const std::string& w) override { resubmits.push_back(w); }
  void window_action(WindowAction a, const std::string& w) override { actions[a].insert(w); }
  // Shows the windows with their submit buttons disabled.
  void show(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      ui::WindowModel& w = windows.get(n);
      w.set_visible(true);
      if (*account_ui::submit_of(n)) w.set_enabled(account_ui::submit_of(n), false);
    }
  }
  bool submit_enabled(const char* window) {
    return windows.get(window).control(account_ui::submit_of(window))->enabled;
  }

  int mode;
  ui::WindowSet windows;
  FakeBox box;
  std::unique_ptr<AccountReplies> replies;
  std::vector<std::string> messages, countdowns, resubmits;
  // A set per action: repeats on the same window collapse, and order is not kept.
  std::map<WindowAction, std::set<std::string>> actions;
};

}  // namespace quorvix
