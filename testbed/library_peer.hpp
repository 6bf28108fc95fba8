#pragma once
// The login server's side of the reference libraries' wire format
// (reference/closed_wire.hpp): reads the requests that the game-interface
// library builds (sent by the launcher in a login frame) and that the message
// hook library sends on its own connection, and writes the replies each of them
// decodes. The account decisions are the caller's: it turns a
// LibraryRequest into box_result_reply(kind, code, data) or
// hook_message_reply(message, extra).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix::testbed {

enum class LibraryRoute {
  box,   // game-interface library, through the launcher's login link (mode 2)
  hook,  // message hook library, its own connection (mode 1)
};

enum class LibraryOp {
  register_account,  // box: the 14 account-record fields; hook: the TAB-joined text
  change_password,   // box: account, old, new
  forgot_password,   // box: account, question 1, answer 1, question 2, answer 2, birthday
  verify_answer,     // box only: the chosen points
};

struct LibraryRequest {
  LibraryRoute route = LibraryRoute::box;
  LibraryOp op = LibraryOp::register_account;
  std::vector<std::string> fields;                  // GBK texts (hook: the text split at TAB)
  std::string text;                                 // hook: the whole request text
  std::vector<std::pair<int32_t, int32_t>> points;  // verify_answer: (left, top) in order
};

// Reads one frame as the login server receives it ("#" digit payload "!"):
// a game-interface request ("#" digit "*" ...) or a hook request ("#0$" ...).
// Nothing for any other frame (mode-0 requests, garbage).
std::optional<LibraryRequest> parse_library_frame(std::string_view frame);

// One reply for the game-interface library's DecodeMessageStream. Kind 4 (password
// recovered) carries the password; pass it without its zero byte, it is added.
std::string box_result_reply(int32_t kind, int64_t code, std::string_view data = {});

// One message for the hook library's callback, with its extra text.
std::string hook_message_reply(std::string_view message, std::string_view extra = {});

}  // namespace quorvix::testbed
