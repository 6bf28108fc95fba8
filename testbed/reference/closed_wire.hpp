#pragma once
// The wire format of the testbed's reference builds of the two closed libraries
// ("BoxInterface.dll", "Quorvix.dll"), spoken by the testbed's login server.
// Header-only and dependency-free: the reference libraries, the stand-in client
// and the server side (testbed/library_peer.*) all include it.
//
// Text coding: "six-bit text": every 3 bytes become 4 characters, each a 6-bit
// value plus 60 ('<' .. '{'); a last group of 1 or 2 bytes gives 2 or 3
// characters. It never produces '#', '!', '*', '$' or a zero byte, so messages
// can be framed by those characters and requests read as zero-terminated texts.
//
// Requests of the game-interface library (the text its builders write into the
// caller's buffer; the launcher sends it in a login frame "#" digit text "!"):
//   text  = "*" six_bit(body)
//   body  = op (1 byte) fields
//     op 'R' register:  14 fields, the fields of the 174- and 101-byte account
//                       records in record order (account, password, user name,
//                       identity number, phone, question 1, answer 1, e-mail,
//                       question 2, answer 2, birthday, mobile, memo 1, memo 2)
//     op 'C' change:    account, old password, new password
//     op 'F' recover:   account, question 1, answer 1, question 2, answer 2, birthday
//     op 'V' answer:    count (u32 LE), then count points of two i32 LE (left, top)
//   field = length (u16 LE) bytes (GBK)
//
// Replies to the game-interface library (a stream; DecodeMessageStream takes it
// in any chunking):
//   message = "#*" six_bit(kind i32 LE, code i64 LE, data bytes) "!"
//   kinds and codes are the launcher's result table (0 account created ... 7
//   verification passed); kind 6 carries the verification blob as data, kind 4
//   the recovered password (zero-terminated).
//
// The message hook library keeps its own connection to the login server:
//   request = "#0$" six_bit(kind u8, request text) "!"    (kind 1, 2, 3)
//   reply   = "#$" six_bit(message length u32 LE, message, extra text) "!"
// Its connection state is reported by the library itself as the messages
// "连接服务器成功！" (connected) and "服务器连接失败！" (refused or lost).
//
// Start of the client by StartGame: the program named to InitGame runs in the
// game folder with one argument "/startrecord:" followed by the 756-byte start
// record in lower-case hexadecimal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::wire {

inline constexpr std::string_view kStartRecordArgument = "/startrecord:";

inline std::string six_bit_encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() * 4 + 2) / 3);
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t n = in.size() - i < 3 ? in.size() - i : 3;
    const uint8_t b1 = static_cast<uint8_t>(in[i]);
    const uint8_t b2 = n > 1 ? static_cast<uint8_t>(in[i + 1]) : 0;
    const uint8_t b3 = n > 2 ? static_cast<uint8_t>(in[i + 2]) : 0;
    const uint8_t v[4] = {static_cast<uint8_t>(b1 >> 2), static_cast<uint8_t>(((b1 & 3) << 4) | (b2 >> 4)),
                          static_cast<uint8_t>(((b2 & 15) << 2) | (b3 >> 6)), static_cast<uint8_t>(b3 & 63)};
    for (size_t k = 0; k < n + 1; ++k) out.push_back(static_cast<char>(v[k] + 60));
  }
  return out;
}

// Nothing when a character lies outside '<' .. '{' or a single character is left over.
inline std::optional<std::string> six_bit_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 3 / 4);
  for (size_t i = 0; i < in.size(); i += 4) {
    const size_t n = in.size() - i < 4 ? in.size() - i : 4;
    if (n == 1) return std::nullopt;
    uint8_t v[4] = {};
    for (size_t k = 0; k < n; ++k) {
      const int c = static_cast<uint8_t>(in[i + k]);
      if (c < 60 || c > 123) return std::nullopt;
      v[k] = static_cast<uint8_t>(c - 60);
    }
    out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (n > 2) out.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (n > 3) out.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
  }
  return out;
}

inline void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline uint64_t get_le(std::string_view in, size_t at, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}

// A field longer than 65535 bytes is cut there.
inline void put_field(std::string& out, std::string_view text) {
  const size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
  put_u16(out, static_cast<uint16_t>(n));
  out.append(text.substr(0, n));
}

// The fields of a body after its op byte; nothing when a length runs past the end.
inline std::optional<std::vector<std::string>> read_fields(std::string_view body) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 2) return std::nullopt;
    const size_t n = static_cast<size_t>(get_le(body, at, 2));
    at += 2;
    if (body.size() - at < n) return std::nullopt;
    fields.emplace_back(body.substr(at, n));
    at += n;
  }
  return fields;
}

// ---- game-interface library -----------------------------------------------------

inline std::string box_request(char op, const std::vector<std::string>& fields) {
  std::string body(1, op);
  for (const auto& f : fields) put_field(body, f);
  return "*" + six_bit_encode(body);
}

inline std::string box_answer_request(const std::vector<std::pair<int32_t, int32_t>>& points) {
  std::string body(1, 'V');
  put_u32(body, static_cast<uint32_t>(points.size()));
  for (const auto& [x, y] : points) {
    put_u32(body, static_cast<uint32_t>(x));
    put_u32(body, static_cast<uint32_t>(y));
  }
  return "*" + six_bit_encode(body);
}

inline std::string box_reply(int32_t kind, int64_t code, std::string_view data) {
  std::string body;
  put_u32(body, static_cast<uint32_t>(kind));
  put_u64(body, static_cast<uint64_t>(code));
  body.append(data);
  return "#*" + six_bit_encode(body) + "!";
}

struct BoxReply {
  int32_t kind = 0;
  int64_t code = 0;
  std::string data;
};

// How a reply stream splits: every complete message, and whether the stream
// ends inside one. Bytes that cannot start or continue a message are skipped up
// to the next "#", so garbage is dropped instead of blocking what follows.
struct BoxStream {
  std::vector<BoxReply> replies;
  bool incomplete = false;
};

inline BoxStream split_box_stream(std::string_view in) {
  BoxStream out;
  size_t at = 0;
  while (at < in.size()) {
    if (in[at] != '#') {
      ++at;
      continue;
    }
    if (in.size() - at < 2) {
      out.incomplete = true;
      break;
    }
    if (in[at + 1] != '*') {
      ++at;
      continue;
    }
    const size_t end = in.find('!', at + 2);
    if (end == std::string_view::npos) {
      // Incomplete only when what is there could still become a message.
      bool plausible = true;
      for (size_t i = at + 2; i < in.size(); ++i)
        if (static_cast<uint8_t>(in[i]) < 60 || static_cast<uint8_t>(in[i]) > 123) plausible = false;
      if (plausible) out.incomplete = true;
      break;
    }
    auto body = six_bit_decode(in.substr(at + 2, end - at - 2));
    if (body && body->size() >= 12) {
      BoxReply r;
      r.kind = static_cast<int32_t>(static_cast<uint32_t>(get_le(*body, 0, 4)));
      r.code = static_cast<int64_t>(get_le(*body, 4, 8));
      r.data = body->substr(12);
      out.replies.push_back(std::move(r));
    }
    at = end + 1;
  }
  return out;
}

// ---- message hook library -------------------------------------------------------

inline std::string hook_request(int kind, std::string_view text) {
  std::string body(1, static_cast<char>(kind));
  body.append(text);
  return "#0$" + six_bit_encode(body) + "!";
}

inline std::string hook_reply(std::string_view message, std::string_view extra) {
  std::string body;
  put_u32(body, static_cast<uint32_t>(message.size()));
  body.append(message);
  body.append(extra);
  return "#$" + six_bit_encode(body) + "!";
}

struct HookReply {
  std::string message;
  std::string extra;
};

// Decodes the text between "#$" and "!"; nothing when it is not a hook reply.
inline std::optional<HookReply> read_hook_reply(std::string_view inner) {
  auto body = six_bit_decode(inner);
  if (!body || body->size() < 4) return std::nullopt;
  const uint64_t n = get_le(*body, 0, 4);
  if (n > body->size() - 4) return std::nullopt;
  return HookReply{body->substr(4, static_cast<size_t>(n)), body->substr(4 + static_cast<size_t>(n))};
}

// ---- start record on the command line ------------------------------------------

inline std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace quorvix::wire
