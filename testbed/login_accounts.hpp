#pragma once
// The login server's own account protocol (mode 0): requests 3010 (register),
// 3011 (change password) and 3007 (recover password) answered 1001..1006 from
// an account store. A scenario's "login" part lists the store:
//   "accounts": [{"account": "bob", "password": "pw12", "question1": "q1",
//                 "answer1": "a1", "question2": "q2", "answer2": "a2",
//                 "birthday": "1990/1/1", "locked": false}],
//   "banned": ["admin"]
// Texts in the scenario are UTF-8; the wire carries GBK.
//
// Result values: registration 0 duplicate, -1 banned name, -3 account equals
// password, -4 equal questions, -5 a too simple password; change 0 no such
// account, -1 wrong old password, -2 locked, -3 too simple; recovery -1 no such
// account or wrong questions or birthday, -2 locked, -3 wrong answers.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::testbed {

struct StoredAccount {
  std::string password, question1, answer1, question2, answer2, birthday;  // GBK
  bool locked = false;
};

class AccountStore {
 public:
  // From the scenario's "accounts" and "banned"; empty when they are absent.
  explicit AccountStore(const nlohmann::json& login_config);

  // The reply to one frame ("#", digit, payload, "!"), or none for a frame
  // that is not an account request. Thread-safe.
  std::optional<std::string> answer(std::string_view frame);

  std::optional<StoredAccount> find(const std::string& account_gbk) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, StoredAccount> accounts_;
  std::set<std::string> banned_;
};

}  // namespace quorvix::testbed
