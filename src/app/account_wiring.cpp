/*
 * Adapters that let the account windows work through the box and hook libraries. Each call is
 * passed straight on to the referenced library object, and an absent result is folded into a plain
 * int or dropped, so callers never handle library errors themselves. The adapters hold references
 * only, so both library objects must outlive them.
 */
#include "app/account_wiring.hpp"

#include <utility>

#include "interfaces/box_interface.hpp"
#include "interfaces/hook_library.hpp"

namespace quorvix {

int LibraryBoxAccounts::register_account(std::string_view record174, std::string_view record101, std::string& buffer) {
  return box_.register_account(record174, record101, buffer).value_or(0);
}

int LibraryBoxAccounts::change_password(const std::string& account, const std::string& old_password,
                                        const std::string& new_password, std::string& buffer) {
  return box_.change_password(account, old_password, new_password, buffer).value_or(0);
}

int LibraryBoxAccounts::forgot_password(const std::string& account, const std::string& question1,
                                        const std::string& answer1, const std::string& question2,
                                        const std::string& answer2, const std::string& birthday, std::string& buffer) {
  return box_.forgot_password(account, question1, answer1, question2, answer2, birthday, buffer).value_or(0);
}

// Converts the points to x, y pairs in the order given. The call's outcome is dropped, so the
// caller has only the buffer to go by.
void LibraryBoxAccounts::random_code(const std::vector<VerifyPoint>& points, std::string& buffer) {
  std::vector<std::pair<int32_t, int32_t>> xy;
  xy.reserve(points.size());
  for (const VerifyPoint& p : points) xy.emplace_back(p.x, p.y);
  (void)box_.random_code(xy, buffer);
}

// The fallback is 1, because 0 here would not read as a decode error.
int LibraryBoxAccounts::decode_message_stream(std::string_view bytes, const ResultFn& on_result) {
  return box_.decode_message_stream(bytes, on_result).value_or(1);
}

// The callback is moved into the lambda, so it stays callable after init returns.
void LibraryHookAccounts::init(const std::string& host, int port, MessageFn on_message) {
  (void)hook_.init(host, port, [fn = std::move(on_message)](const std::string& message, const std::string& extra) {
    fn(message, extra);
  });
}

void LibraryHookAccounts::process_msg_begin(const std::string& request, int kind) {
  (void)hook_.process_msg_begin(request, kind);
}

void LibraryHookAccounts::uninit() {
  (void)hook_.uninit();
}

}  // namespace quorvix
