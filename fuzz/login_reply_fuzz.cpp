// Login-server reply events (mode 0) and hook-library messages come from the
// network: any bytes must be handled without reading outside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/replies.hpp"
#include "ui/window_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: which windows are visible (bit per window) and the route.
  const unsigned flags = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  static quorvix::ui::WindowSet* windows = new quorvix::ui::WindowSet();
  const char* names[] = {"from_zhuce", "from_reguser", "from_editpassword", "from_getpassword", "AT56D55"};
  for (int i = 0; i < 5; ++i) windows->get(names[i]).set_visible((flags >> i) & 1);
  struct Host final : quorvix::AccountReplyHost {
    void show_message(const std::string&) override {}
    int game_mode() const override { return 0; }
  } host;
  quorvix::StandaloneReplyWindows account_windows(*windows);
  quorvix::AccountReplies replies(*windows, host, account_windows, nullptr);
  if (flags & 0x80) {
    // The hook message: its bytes, then the extra text after the first NUL.
    const size_t nul = in.find('\0');
    replies.handle_hook_message(in.substr(0, nul), nul == std::string_view::npos ? "" : in.substr(nul + 1));
  } else {
    replies.handle_login_reply(in);
  }
  return 0;
}
