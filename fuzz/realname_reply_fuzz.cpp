// The real-name service answers a registration's check with a JSON body.
// Whatever the body, the registration window sends the request when its "code"
// is 200 (a number, or a text that reads as one); otherwise it shows one
// message and enables its submit button again, sending and remembering nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account_context.hpp"
#include "account/account_windows.hpp"
#include "account/registration.hpp"
#include "base/clock.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "base/timers.hpp"
#include "ui/events.hpp"
#include "ui/window_model.hpp"

namespace {

namespace aw = quorvix::account_ui;

bool code_is_200(const std::string& reply) {
  const auto j = nlohmann::json::parse(reply, nullptr, false);
  if (!j.is_object() || !j.contains("code")) return false;
  const auto& c = j["code"];
  if (c.is_number_unsigned()) return c.get<uint64_t>() == 200;
  if (c.is_number_integer()) return c.get<int64_t>() == 200;
  return c.is_string() && quorvix::c_atoi(c.get<std::string>()) == 200;
}

// The registration window over fakes, shown, its countdown run out and valid
// fields typed; mode 0 (the request goes out as a login frame).
struct Rig {
  Rig() : timers(clock) {
    ctx.windows = &windows;
    ctx.events = &events;
    ctx.timers = &timers;
    ctx.clock = &clock;
    ctx.settings = quorvix::AccountSettings{"mail.example", "qvx"};
    ctx.show_message = [this](const std::string& t) { messages.push_back(t); };
    ctx.game_m2 = [] { return 0; };
    ctx.login_connected = [] { return true; };
    ctx.send_login_frame = [this](std::string_view p) { sent.emplace_back(p); };
    ctx.load_user_text = [this] { return remembered; };
    ctx.save_user_text = [this](const std::string& t) { remembered = t; };
    // No agreement or privacy address: the agreement box is not required.
    ctx.links = [] { return quorvix::AccountLinks{"", "", "http://127.0.0.1/realname"}; };
    ctx.post_json = [this](const std::string&, const std::string&, auto done) {
      ++requests;
      done(reply);
    };
    registration.emplace(ctx);
    registration->open(true);
    quorvix::advance_timers(clock, timers, 3000);
    quorvix::ui::WindowModel& w = windows.get(aw::kZhuce);
    for (const auto& [control, value] :
         {std::pair<const char*, std::string>{"_游戏账号", "player1"},
          {"_设置密码", "secret1"},
          {"_确认密码", "secret1"},
          {"_您的生日", "1990/01/01"},
          {"_问题一", "q1"},
          {"_答案一", "a1"},
          {"_问题二", "q2"},
          {"_答案二", "a2"},
          {"_真实姓名", quorvix::utf8_to_gbk("张三")},
          {"_身份证", "11010119900307123X"}})
      w.set_text(control, value);
  }

  quorvix::FakeClock clock;
  quorvix::TimerService timers;
  quorvix::ui::WindowSet windows;
  quorvix::ui::EventBus events;
  quorvix::AccountContext ctx;
  std::optional<std::string> reply;
  std::string remembered = "before";
  int requests = 0;
  std::vector<std::string> messages, sent;
  std::optional<quorvix::RegistrationWindows> registration;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig rig;
  rig.reply = std::string(reinterpret_cast<const char*>(data), size);
  rig.registration->submit(aw::kZhuce);
  if (rig.requests != 1) std::abort();
  const bool submit_enabled = rig.windows.get(aw::kZhuce).control(aw::kZhuceSubmit)->enabled;
  if ((rig.sent.size() == 1) != code_is_200(*rig.reply)) std::abort();
  if (rig.sent.size() == 1) {
    if (!rig.messages.empty() || submit_enabled || rig.remembered == "before") std::abort();
  } else {
    if (!rig.sent.empty() || rig.messages.size() != 1 || !submit_enabled || rig.remembered != "before") std::abort();
    if (!quorvix::try_gbk_to_utf8(rig.messages[0])) std::abort();
  }
  return 0;
}
