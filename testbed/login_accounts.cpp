#include "login_accounts.hpp"

#include "account/codec.hpp"
#include "base/gbk.hpp"
#include "base/text.hpp"

namespace quorvix::testbed {

namespace {

std::string reply(int32_t result, uint16_t id, std::string_view body = {}) {
  return "#" + encode_6bit(header_bytes({result, id})) + encode_6bit(body) + "!";
}

// A length-prefixed field of the registration record, read within the record.
std::string field(std::string_view record, size_t at, size_t capacity) {
  if (at >= record.size()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(record[at]), capacity);
  return std::string(record.substr(at + 1, std::min(n, record.size() - at - 1)));
}

bool too_simple(const std::string& pw) {
  return pw == "1111" || pw == "1234" || pw == "aaaa" || pw == "abcd";
}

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
      accounts_[utf8_to_gbk(e.value("account", ""))] = s;
    }
  if (auto b = config.find("banned"); b != config.end() && b->is_array())
    for (const auto& n : *b)
      if (n.is_string()) banned_.insert(utf8_to_gbk(n.get<std::string>()));
}

std::optional<StoredAccount> AccountStore::find(const std::string& account) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(account);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> AccountStore::answer(std::string_view frame) {
  if (frame.size() < 3 + kEncodedHeaderChars || frame.front() != '#' || frame.back() != '!') return std::nullopt;
  const std::string_view payload = frame.substr(2, frame.size() - 3);
  const MessageHeader h = parse_header(decode_6bit(payload.substr(0, kEncodedHeaderChars)));
  const std::string body = decode_6bit(payload.substr(kEncodedHeaderChars));
  std::lock_guard lock(mu_);
  if (h.identifier == kRequestRegister) {
    const std::string account = field(body, 0, 30);
    const std::string password = field(body, 31, 16);
    const std::string q1 = field(body, 99, 20), a1 = field(body, 120, 12);
    const std::string q2 = field(body, 174, 20), a2 = field(body, 195, 12), birthday = field(body, 208, 10);
    if (banned_.count(account)) return reply(-1, kReplyAccountNotCreated);
    if (accounts_.count(account)) return reply(0, kReplyAccountNotCreated);
    if (account == password) return reply(-3, kReplyAccountNotCreated);
    if (q1 == q2) return reply(-4, kReplyAccountNotCreated);
    if (too_simple(password)) return reply(-5, kReplyAccountNotCreated);
    accounts_[account] = StoredAccount{password, q1, a1, q2, a2, birthday, false};
    return reply(0, kReplyAccountCreated);
  }
  const std::vector<std::string> f = tab_fields(body);
  if (h.identifier == kRequestChangePassword && f.size() >= 3) {
    auto it = accounts_.find(f[0]);
    if (it == accounts_.end()) return reply(0, kReplyPasswordNotChanged);
    if (it->second.locked) return reply(-2, kReplyPasswordNotChanged);
    if (it->second.password != f[1]) return reply(-1, kReplyPasswordNotChanged);
    if (too_simple(f[2])) return reply(-3, kReplyPasswordNotChanged);
    it->second.password = f[2];
    return reply(0, kReplyPasswordChanged);
  }
  if (h.identifier == kRequestRecoverPassword && f.size() >= 6) {
    auto it = accounts_.find(f[0]);
    if (it == accounts_.end()) return reply(-1, kReplyPasswordNotRecovered);
    const StoredAccount& s = it->second;
    if (s.locked) return reply(-2, kReplyPasswordNotRecovered);
    if (s.question1 != f[1] || s.question2 != f[3] || s.birthday != f[5]) return reply(-1, kReplyPasswordNotRecovered);
    if (s.answer1 != f[2] || s.answer2 != f[4]) return reply(-3, kReplyPasswordNotRecovered);
    return reply(0, kReplyPasswordRecovered, s.password);
  }
  return std::nullopt;
}

}  // namespace quorvix::testbed
