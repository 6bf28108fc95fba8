/*
 * Keeps an in-memory account store and answers register, change-password and recover-password
 * requests from it. Two front ends, one for the server's own frames and one for parsed library
 * requests, extract the fields and pass them to the same rule functions, which return neutral
 * results that each front end turns into its own codes or messages. Library requests may also have
 * to pass a picture check first, whose regions come from one table shared by the drawing and the
 * checking. Public calls on the store take its mutex, so a check and the change that follows it
 * cannot be split by another request.
 */
#include "login_accounts.hpp"

#include "account/codec.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"
#include "library_peer.hpp"

namespace quorvix::testbed {

namespace {

// Header and body are encoded separately, so a reader can cut the encoded header off at its fixed
// width before decoding anything. answer() splits incoming frames the same way.
std::string reply(int32_t result, uint16_t id, std::string_view body = {}) {
  return "#" + encode_6bit(header_bytes({result, id})) + encode_6bit(body) + "!";
}

// A length-prefixed field of the registration record, read within the record.
std::string field(std::string_view record, size_t at, size_t capacity) {
  // The byte at `at` is the length and the text follows it. A length of 200 in a field of capacity
  // 16 is read as 16, and a record that ends early yields what is left, or an empty text.
  if (at >= record.size()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(record[at]), capacity);
  return std::string(record.substr(at + 1, std::min(n, record.size() - at - 1)));
}

bool too_simple(const std::string& pw) {
  return pw == "1111" || pw == "1234" || pw == "aaaa" || pw == "abcd";
}

// Keeps empty fields, because the callers pick fields by position: "a\t\tb" gives "a", "" and "b",
// a trailing TAB adds an empty last field, and an empty body gives one empty field.
std::vector<std::string> tab_fields(std::string_view body) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t at = body.find('\t', pos);
    out.emplace_back(body.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) break;
    pos = at + 1;
  }
  return out;
}

}  // namespace

// A section that is absent or of the wrong JSON type is skipped, which leaves that part of the
// store empty. Texts become GBK here, once, so that later comparisons with wire bytes are plain
// byte comparisons.
AccountStore::AccountStore(const nlohmann::json& config) {
  if (!config.is_object()) return;
  if (auto a = config.find("accounts"); a != config.end() && a->is_array())
    for (const auto& e : *a) {
      StoredAccount s;
      s.password = utf8_to_gbk(e.value("password", ""));
      s.question1 = utf8_to_gbk(e.value("question1", ""));
      s.answer1 = utf8_to_gbk(e.value("answer1", ""));
      s.question2 = utf8_to_gbk(e.value("question2", ""));
      s.answer2 = utf8_to_gbk(e.value("answer2", ""));
      s.birthday = utf8_to_gbk(e.value("birthday", ""));
      s.locked = e.value("locked", false);
      // When an account is listed twice, the later entry replaces the earlier one.
      accounts_[utf8_to_gbk(e.value("account", ""))] = s;
    }
  // Values outside 1 to 3 are dropped, so [3, 7, 1] becomes [3, 1]. answer_library() relies on
  // this range when it indexes the area table with n - 1.
  if (auto v = config.find("verify"); v != config.end() && v->is_object())
    if (auto o = v->find("order"); o != v->end() && o->is_array())
      for (const auto& n : *o)
        if (n.is_number_integer() && n.get<int>() >= 1 && n.get<int>() <= 3) verify_order_.push_back(n.get<int>());
  if (auto b = config.find("banned"); b != config.end() && b->is_array())
    for (const auto& n : *b)
      if (n.is_string()) banned_.insert(utf8_to_gbk(n.get<std::string>()));
}

// Returns a copy, so the caller holds nothing that points into the map once the lock is gone.
std::optional<StoredAccount> AccountStore::find(const std::string& account) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(account);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

namespace {

// These results carry no protocol values. A new one needs a case in both answer() and
// answer_library().
enum class RegisterResult { created, duplicate, banned, same_as_password, same_questions, too_simple };
enum class ChangeResult { changed, no_account, locked, wrong_old, too_simple };
enum class RecoverResult { recovered, no_account, wrong_questions, locked, wrong_answers };

struct Registration {
  std::string account, password, q1, a1, q2, a2, birthday;
};

// The caller must hold the store's mutex. The first failing test decides the result: a banned name
// that is also taken reports banned. Two empty questions count as equal and are refused.
RegisterResult do_register(std::map<std::string, StoredAccount>& accounts, const std::set<std::string>& banned,
                           const Registration& r) {
  if (banned.count(r.account)) return RegisterResult::banned;
  if (accounts.count(r.account)) return RegisterResult::duplicate;
  if (r.account == r.password) return RegisterResult::same_as_password;
  if (r.q1 == r.q2) return RegisterResult::same_questions;
  if (too_simple(r.password)) return RegisterResult::too_simple;
  // The values follow the member order of StoredAccount; the final false leaves a new account
  // unlocked.
  accounts[r.account] = StoredAccount{r.password, r.q1, r.a1, r.q2, r.a2, r.birthday, false};
  return RegisterResult::created;
}

// The lock is tested before the old password, so a locked account reports locked whatever password
// was sent. The new password is judged only after the old one matched.
ChangeResult do_change(std::map<std::string, StoredAccount>& accounts, const std::string& account,
                       const std::string& old_password, const std::string& new_password) {
  auto it = accounts.find(account);
  if (it == accounts.end()) return ChangeResult::no_account;
  if (it->second.locked) return ChangeResult::locked;
  if (it->second.password != old_password) return ChangeResult::wrong_old;
  if (too_simple(new_password)) return ChangeResult::too_simple;
  it->second.password = new_password;
  return ChangeResult::changed;
}

// f: account, question 1, answer 1, question 2, answer 2, birthday.
RecoverResult do_recover(const std::map<std::string, StoredAccount>& accounts, const std::vector<std::string>& f,
                         std::string& password) {
  // f must hold at least six fields; both callers check that first.
  auto it = accounts.find(f[0]);
  if (it == accounts.end()) return RecoverResult::no_account;
  const StoredAccount& s = it->second;
  if (s.locked) return RecoverResult::locked;
  // Questions and birthday are compared before the answers, so a request with a wrong question and
  // a wrong answer reports wrong_questions.
  if (s.question1 != f[1] || s.question2 != f[3] || s.birthday != f[5]) return RecoverResult::wrong_questions;
  if (s.answer1 != f[2] || s.answer2 != f[4]) return RecoverResult::wrong_answers;
  // Written only on success; after any other result the caller's string is unchanged.
  password = s.password;
  return RecoverResult::recovered;
}

struct VerifyArea {
  int32_t left, top, right, bottom;
};
// One table draws the picture, fills the list after it and gives the expected points, so the three
// stay in agreement. When drawing, left and top are inclusive and right and bottom exclusive: the
// first area fills x 10 to 69.
constexpr VerifyArea kVerifyAreas[] = {{10, 30, 70, 90}, {88, 30, 148, 90}, {166, 30, 226, 90}};

// The hook library's messages, UTF-8 here, GBK on the wire. Their byte lengths
// (GBK) are what the launcher reads: 143, 14 and 28.
constexpr const char* kHookRegistered =
    "您的帐号创建成功，请妥善保管您的帐号和密码，并且不要因任何原因把帐号和密码告诉其他人。"
    "如果忘记了密码，你可以通过密码找回功能重新找回您的密码!!!";
constexpr const char* kHookRecovered = "密码找回成功！";
constexpr const char* kHookChanged = "密码修改成功。";

}  // namespace

std::string verification_blob() {
  constexpr int kWidth = 236, kHeight = 120;
  // BMP rows are padded to a multiple of four bytes. At 236 pixels a row is 708 bytes, already a
  // multiple, so no padding is added; another width may need some.
  constexpr int kRow = (kWidth * 3 + 3) / 4 * 4;
  std::string bmp;
  // Appends the low bytes of v, lowest first: le(54, 4) writes 36 00 00 00 in hex.
  auto le = [&bmp](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  bmp += "BM";
  // The size covers the two headers (14 + 40 bytes) and the pixels, 54 + 708 * 120 = 85014. The
  // region list appended later is not counted.
  le(54 + kRow * kHeight, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(kWidth, 4);
  // A negative height marks rows stored from the top. -120 is written as 88 FF FF FF, and y = 0
  // below is then the top row, matching the area coordinates.
  le(static_cast<uint32_t>(-kHeight), 4);  // top-down rows
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(kRow * kHeight, 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  static const uint8_t kFill[3][3] = {{0x30, 0x30, 0xD0}, {0x30, 0xB0, 0x30}, {0xD0, 0x60, 0x20}};  // BGR
  for (int y = 0; y < kHeight; ++y) {
    std::string row(kRow, '\0');
    for (int x = 0; x < kWidth; ++x) {
      uint8_t px[3] = {0xE8, 0xE8, 0xE8};
      for (int a = 0; a < 3; ++a) {
        const VerifyArea& r = kVerifyAreas[a];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) std::copy(kFill[a], kFill[a] + 3, px);
      }
      std::copy(px, px + 3, row.begin() + 3 * static_cast<ptrdiff_t>(x));
    }
    bmp += row;
  }
  // Each area adds four 32-bit values and the count comes last, 3 * 16 + 4 = 52 bytes. With the
  // count at the very end, a reader can work backwards from there to find the areas.
  for (const VerifyArea& r : kVerifyAreas)
    for (int32_t v : {r.left, r.top, r.right, r.bottom}) le(static_cast<uint32_t>(v), 4);
  le(3, 4);
  return bmp;
}

std::optional<std::string> AccountStore::answer(std::string_view frame) {
  // The shortest accepted frame is "#", one digit, a full encoded header and "!". This also keeps
  // the substr calls below within range.
  if (frame.size() < 3 + kEncodedHeaderChars || frame.front() != '#' || frame.back() != '!') return std::nullopt;
  // Drops the two leading characters and the closing "!", hence the length of size - 3.
  const std::string_view payload = frame.substr(2, frame.size() - 3);
  const MessageHeader h = parse_header(decode_6bit(payload.substr(0, kEncodedHeaderChars)));
  const std::string body = decode_6bit(payload.substr(kEncodedHeaderChars));
  std::lock_guard lock(mu_);
  // Registration is handled before the TAB split because its body is a record with fixed offsets.
  // Each offset names a length byte: the account occupies 0 to 30, so the password's length byte
  // is at 31.
  if (h.identifier == kRequestRegister) {
    const Registration r{field(body, 0, 30),   field(body, 31, 16),  field(body, 99, 20), field(body, 120, 12),
                         field(body, 174, 20), field(body, 195, 12), field(body, 208, 10)};
    switch (do_register(accounts_, banned_, r)) {
      case RegisterResult::created:
        return reply(0, kReplyAccountCreated);
      case RegisterResult::duplicate:
        return reply(0, kReplyAccountNotCreated);
      case RegisterResult::banned:
        return reply(-1, kReplyAccountNotCreated);
      case RegisterResult::same_as_password:
        return reply(-3, kReplyAccountNotCreated);
      case RegisterResult::same_questions:
        return reply(-4, kReplyAccountNotCreated);
      case RegisterResult::too_simple:
        return reply(-5, kReplyAccountNotCreated);
    }
  }
  const std::vector<std::string> f = tab_fields(body);
  // A request with too few fields matches neither branch and ends in nullopt, so it gets no reply.
  if (h.identifier == kRequestChangePassword && f.size() >= 3) {
    switch (do_change(accounts_, f[0], f[1], f[2])) {
      case ChangeResult::changed:
        return reply(0, kReplyPasswordChanged);
      case ChangeResult::no_account:
        return reply(0, kReplyPasswordNotChanged);
      case ChangeResult::locked:
        return reply(-2, kReplyPasswordNotChanged);
      case ChangeResult::wrong_old:
        return reply(-1, kReplyPasswordNotChanged);
      case ChangeResult::too_simple:
        return reply(-3, kReplyPasswordNotChanged);
    }
  }
  if (h.identifier == kRequestRecoverPassword && f.size() >= 6) {
    std::string password;
    switch (do_recover(accounts_, f, password)) {
      case RecoverResult::recovered:
        return reply(0, kReplyPasswordRecovered, password);
      // This protocol reports both cases as -1; answer_library() tells them apart, with 0 and -1
      // for the box route.
      case RecoverResult::no_account:
      case RecoverResult::wrong_questions:
        return reply(-1, kReplyPasswordNotRecovered);
      case RecoverResult::locked:
        return reply(-2, kReplyPasswordNotRecovered);
      case RecoverResult::wrong_answers:
        return reply(-3, kReplyPasswordNotRecovered);
    }
  }
  return std::nullopt;
}

std::string AccountStore::answer_library(const LibraryRequest& q) {
  const bool box = q.route == LibraryRoute::box;
  auto hook = [](const char* utf8, const std::string& extra = {}) {
    return hook_message_reply(utf8_to_gbk(utf8), extra);
  };
  std::lock_guard lock(mu_);
  // The expected points are the left and top corners in the configured order: [3, 1] wants
  // (166,30) and then (10,30). Count, order and values must all match. With no order configured,
  // the reply is the picture whatever was sent.
  if (q.op == LibraryOp::verify_answer) {
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int n : verify_order_) want.emplace_back(kVerifyAreas[n - 1].left, kVerifyAreas[n - 1].top);
    if (!verify_order_.empty() && q.points == want) {
      verified_ = true;
      return box_result_reply(7, 0);
    }
    return box_result_reply(6, 0, verification_blob());
  }
  // Only box requests to change or recover a password wait for the picture check; registration and
  // the hook route pass straight through.
  if (box && !verify_order_.empty() && q.op != LibraryOp::register_account) {
    if (!verified_) return box_result_reply(6, 0, verification_blob());
    // Cleared before the request is carried out, so even a refused change or recovery uses up the
    // verification.
    verified_ = false;  // one verification serves one request
  }
  const std::vector<std::string>& f = q.fields;
  if (q.op == LibraryOp::register_account) {
    // box: the record fields (account 0, password 1, question 1 at 5, answer 1
    // at 6, question 2 at 8, answer 2 at 9, birthday 10); hook: the TAB-joined
    // text (account, password, name, question 1, answer 1, mail, "", question 2,
    // answer 2, birthday).
    Registration r;
    if (box && f.size() >= 11)
      r = {f[0], f[1], f[5], f[6], f[8], f[9], f[10]};
    else if (!box && f.size() >= 10)
      r = {f[0], f[1], f[3], f[4], f[7], f[8], f[9]};
    else
      return box ? box_result_reply(1, -1) : hook("注册请求不完整！");
    // The rules are the same for both routes; only the reply differs, a kind with a code for box
    // and a message for hook.
    switch (do_register(accounts_, banned_, r)) {
      case RegisterResult::created:
        return box ? box_result_reply(0, 0) : hook(kHookRegistered);
      case RegisterResult::duplicate:
        return box ? box_result_reply(1, 0) : hook("此帐号已被其他玩家使用！");
      case RegisterResult::banned:
        return box ? box_result_reply(1, -2) : hook("此帐号名被禁止使用！");
      case RegisterResult::same_as_password:
        return box ? box_result_reply(1, -3) : hook("帐号和密码不能相同！");
      case RegisterResult::same_questions:
        return box ? box_result_reply(1, -4) : hook("问题1和问题2不能相同！");
      case RegisterResult::too_simple:
        return box ? box_result_reply(1, -5) : hook("密码过于简单！");
    }
  }
  if (q.op == LibraryOp::change_password) {
    if (f.size() < 3) return box ? box_result_reply(3, -9) : hook("请求不完整，密码修改失败！！");
    switch (do_change(accounts_, f[0], f[1], f[2])) {
      case ChangeResult::changed:
        return box ? box_result_reply(2, 0) : hook(kHookChanged);
      case ChangeResult::no_account:
        return box ? box_result_reply(3, 0) : hook("帐号不存在，密码修改失败！！");
      case ChangeResult::locked:
        return box ? box_result_reply(3, -2) : hook("帐号已锁定，密码修改失败！！");
      case ChangeResult::wrong_old:
        return box ? box_result_reply(3, -1) : hook("原密码不正确，密码修改失败！");
      case ChangeResult::too_simple:
        return box ? box_result_reply(3, -3) : hook("新密码太简单，密码修改失败！");
    }
  }
  // Only password recovery is left at this point, since the other operations have returned. The
  // size test protects the fixed indexes in do_recover().
  if (f.size() < 6) return box ? box_result_reply(5, -9) : hook("请求不完整，密码找回失败！！");
  std::string password;
  switch (do_recover(accounts_, f, password)) {
    case RecoverResult::recovered:
      return box ? box_result_reply(4, 0, password) : hook(kHookRecovered, password);
    case RecoverResult::no_account:
      return box ? box_result_reply(5, 0) : hook("帐号不存在，密码找回失败！！");
    case RecoverResult::wrong_questions:
      return box ? box_result_reply(5, -1) : hook("问题答案不正确，找回失败！！");
    case RecoverResult::locked:
      return box ? box_result_reply(5, -2) : hook("帐号已锁定，密码找回失败！！");
    case RecoverResult::wrong_answers:
      return box ? box_result_reply(5, -3) : hook("答案输入不正确，找回失败！！");
  }
  return {};
}

}  // namespace quorvix::testbed
