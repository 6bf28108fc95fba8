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
// The same store answers the reference libraries' requests (library_peer.hpp):
// the game-interface library's (mode 2) with its result kinds and codes, the
// hook library's (mode 1) with the messages of the lengths the launcher tells
// apart (a 143-byte registration success, a 14-byte recovery success with the
// password as the extra text, 28-byte failures of the password windows, the
// exact "密码修改成功。"). With "verify": {"order": [3, 1]} a password change or
// recovery of the game-interface library is answered first with a verification
// picture (kind 6, verification_blob()); the chosen points must be the corners
// of those regions in that order (kind 7, and the next request is served), any
// other answer brings a new picture.
//
// Result values: registration 0 duplicate, -1 banned name, -3 account equals
// password, -4 equal questions, -5 a too simple password; change 0 no such
// account, -1 wrong old password, -2 locked, -3 too simple; recovery -1 no such
// account or wrong questions or birthday, -2 locked, -3 wrong answers.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvix::testbed {

struct StoredAccount {
  std::string password, question1, answer1, question2, answer2, birthday;  // GBK
  bool locked = false;
};

struct LibraryRequest;

// The verification picture the store sends: a 24-bit BMP of 236 x 120 pixels
// with three filled regions, (10,30)-(70,90), (88,30)-(148,90) and
// (166,30)-(226,90), then the regions and their count as the launcher reads them.
std::string verification_blob();

class AccountStore {
 public:
  // From the scenario's "accounts" and "banned"; empty when they are absent.
  explicit AccountStore(const nlohmann::json& login_config);

  // The reply to one frame ("#", digit, payload, "!"), or none for a frame
  // that is not an account request. Thread-safe.
  std::optional<std::string> answer(std::string_view frame);

  // The reply to a reference library's request. Thread-safe.
  std::string answer_library(const LibraryRequest& request);

  std::optional<StoredAccount> find(const std::string& account_gbk) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, StoredAccount> accounts_;
  std::set<std::string> banned_;
  std::vector<int> verify_order_;  // 1-based regions; empty: no verification
  bool verified_ = false;          // the last answer was right; the next request passes
};

}  // namespace quorvix::testbed
