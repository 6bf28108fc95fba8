#include "account_cmd.hpp"

#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account_windows.hpp"
#include "account/replies.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quorvix-tool account reply|box-result|hook [OPTIONS]\n"
    "  reply [--visible W,W...] [--account NAME]\n"
    "      stdin: one mode-0 receive event (\"#\", header, body, \"!\")\n"
    "  box-result --kind K --code C [--visible W,W...] [--account NAME]\n"
    "      stdin: the result's data bytes\n"
    "  hook [--visible W,W...] [--extra TEXT]\n"
    "      stdin: the hook message bytes (GBK); their count is the length\n"
    "Windows: from_zhuce, from_reguser, from_editpassword, from_getpassword, AT56D55.\n"
    "--account is the account typed in every visible registration window. Texts on\n"
    "the command line are UTF-8. Prints {\"messages\", \"hidden\", \"closed\", \"enabled\"}\n"
    "as UTF-8 JSON.\n";

std::string read_stdin() {
  std::cin >> std::noskipws;
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

std::string to_gbk(const std::string& utf8) {
  auto g = quorvix::try_utf8_to_gbk(utf8);
  return g ? *g : utf8;
}

// The final dump is strict and throws on invalid UTF-8. Bytes that do not convert are therefore
// dumped here with replacement characters, which gives valid UTF-8.
std::string to_utf8(const std::string& gbk) {
  auto u = quorvix::try_gbk_to_utf8(gbk);
  return u ? *u : nlohmann::json(gbk).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int usage_error(const std::string& why) {
  std::cerr << "quorvix-tool account: " << why << "\n" << kUsage;
  return 2;
}

}  // namespace

int run_account_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  if (argc < 2) return usage_error("missing operation");
  const std::string op = argv[1];
  if (op != "reply" && op != "box-result" && op != "hook") return usage_error("unknown operation '" + op + "'");
  std::vector<std::string> visible;
  std::optional<std::string> account, extra, kind, code;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage_error("option " + a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--visible") {
      for (const std::string& w : quorvix::split_gbk(v, ",")) visible.push_back(w);
    } else if (a == "--account" && op != "hook") {
      account = v;
    } else if (a == "--extra" && op == "hook") {
      extra = v;
    } else if (a == "--kind" && op == "box-result") {
      kind = v;
    } else if (a == "--code" && op == "box-result") {
      code = v;
    } else {
      return usage_error("unknown option " + a);
    }
  }
  if (op == "box-result" && (!kind || !code)) return usage_error("box-result needs --kind and --code");
  if (kind && !quorvix::is_plain_decimal(kind->front() == '-' ? kind->substr(1) : *kind))
    return usage_error("--kind is not a number");
  if (code && !quorvix::is_plain_decimal(code->front() == '-' ? code->substr(1) : *code))
    return usage_error("--code is not a number");

  quorvix::ui::WindowSet windows;
  for (const std::string& w : visible) {
    quorvix::ui::WindowModel* m = windows.find(w);
    if (!m) return usage_error("unknown window '" + w + "'");
    m->set_visible(true);
    if (*quorvix::account_ui::submit_of(w)) m->set_enabled(quorvix::account_ui::submit_of(w), false);
  }
  if (account)
    for (const char* w : {quorvix::account_ui::kZhuce, quorvix::account_ui::kReguser})
      if (windows.get(w).visible()) windows.get(w).set_text(quorvix::account_ui::kAccountBox, to_gbk(*account));

  // Mode 0, no account windows running: the messages shown and the window
  // actions applied are what the tool reports.
  struct Recorder final : quorvix::AccountReplyHost, quorvix::StandaloneReplyWindows {
    explicit Recorder(quorvix::ui::WindowSet& w) : StandaloneReplyWindows(w) {}
    void show_message(const std::string& t) override { messages.push_back(to_utf8(t)); }
    int game_mode() const override { return 0; }
    void window_action(quorvix::WindowAction a, const std::string& w) override { actions[a].insert(w); }
    std::vector<std::string> messages;
    std::map<quorvix::WindowAction, std::set<std::string>> actions;
  } recorder(windows);
  std::vector<std::string>& messages = recorder.messages;
  std::map<quorvix::WindowAction, std::set<std::string>>& actions = recorder.actions;
  quorvix::AccountReplies replies(windows, recorder, recorder, nullptr);

  const std::string input = read_stdin();
  if (op == "reply") {
    replies.handle_login_reply(input);
  } else if (op == "box-result") {
    replies.handle_box_result(static_cast<int32_t>(quorvix::c_atoll(*kind)), quorvix::c_atoll(*code), input);
  } else {
    replies.handle_hook_message(input, extra ? to_gbk(*extra) : std::string());
  }
  nlohmann::ordered_json out;
  out["messages"] = messages;
  out["hidden"] = actions[quorvix::WindowAction::hide];
  out["closed"] = actions[quorvix::WindowAction::close];
  out["enabled"] = actions[quorvix::WindowAction::enable_submit];
  std::cout << out.dump() << "\n";
  return 0;
}
