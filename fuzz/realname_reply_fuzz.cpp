// The real-name service answers a registration's check with a JSON body.
// Whatever the body, the registration window sends the request when its "code"
// is 200 (a number, or a text that reads as one); otherwise it shows one
// message and enables its submit button again, sending and remembering nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "account/account_windows.hpp"
#include "account_rig.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The account tests' rig: mode 0, the window shown, its countdown run out,
  // valid fields typed and the agreement accepted.
  quorvix::AccountRig rig;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  rig.realname_reply = reply;
  rig.ready_zhuce();
  const std::string before = rig.remembered;
  rig.registration->submit(aw::kZhuce);
  if (rig.realname_requests.size() != 1) std::abort();
  const bool submit_enabled = rig.windows.get(aw::kZhuce).control(aw::kZhuceSubmit)->enabled;
  if ((rig.sent.size() == 1) != code_is_200(reply)) std::abort();
  if (rig.sent.size() == 1) {
    if (!rig.messages.empty() || submit_enabled || rig.remembered == before) std::abort();
  } else {
    if (!rig.sent.empty() || rig.messages.size() != 1 || !submit_enabled || rig.remembered != before) std::abort();
    if (!quorvix::try_gbk_to_utf8(rig.messages[0])) std::abort();
  }
  return 0;
}
