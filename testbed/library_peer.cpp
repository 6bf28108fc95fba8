/*
 * Turns framed library requests into LibraryRequest values and builds the replies.
 * parse_library_frame checks the frame marks, then picks parse_hook or parse_box by the leading
 * characters; both six-bit decode the payload and take its first byte as the operation. Input that
 * does not fit gives nullopt, not a partly filled request.
 */
#include "library_peer.hpp"

#include "reference/closed_wire.hpp"

namespace quorvix::testbed {

namespace {

std::optional<LibraryRequest> parse_box(std::string_view encoded) {
  auto body = wire::six_bit_decode(encoded);
  if (!body || body->empty()) return std::nullopt;
  LibraryRequest r;
  r.route = LibraryRoute::box;
  const char op = (*body)[0];
  const std::string_view rest = std::string_view(*body).substr(1);
  if (op == 'V') {
    if (rest.size() < 4) return std::nullopt;
    const uint64_t count = wire::get_le(rest, 0, 4);
    // With 20 bytes in rest, (20 - 4) / 8 allows at most 2 points.
    if (count > (rest.size() - 4) / 8) return std::nullopt;  // a count the body cannot hold
    r.op = LibraryOp::verify_answer;
    // A point is two little-endian 4-byte integers after the count; point 1 is read at offsets 12
    // and 16.
    for (size_t i = 0; i < count; ++i)
      r.points.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(wire::get_le(rest, 4 + 8 * i, 4))),
                            static_cast<int32_t>(static_cast<uint32_t>(wire::get_le(rest, 8 + 8 * i, 4))));
    return r;
  }
  auto fields = wire::read_fields(rest);
  if (!fields) return std::nullopt;
  size_t want = 0;
  switch (op) {
    case 'R':
      r.op = LibraryOp::register_account, want = 14;
      break;
    case 'C':
      r.op = LibraryOp::change_password, want = 3;
      break;
    case 'F':
      r.op = LibraryOp::forgot_password, want = 6;
      break;
    default:
      return std::nullopt;
  }
  // The field count must match exactly, so later code can index the fields of a known op.
  if (fields->size() != want) return std::nullopt;
  r.fields = std::move(*fields);
  return r;
}

std::optional<LibraryRequest> parse_hook(std::string_view encoded) {
  auto body = wire::six_bit_decode(encoded);
  if (!body || body->empty()) return std::nullopt;
  LibraryRequest r;
  r.route = LibraryRoute::hook;
  switch ((*body)[0]) {
    case 1:
      r.op = LibraryOp::register_account;
      break;
    case 2:
      r.op = LibraryOp::forgot_password;
      break;
    case 3:
      r.op = LibraryOp::change_password;
      break;
    default:
      return std::nullopt;
  }
  r.text = body->substr(1);
  size_t at = 0;
  // Empty fields are kept: "a", tab, "b", tab gives "a", "b" and "". Text without a tab gives one
  // field.
  for (size_t tab; (tab = r.text.find('\t', at)) != std::string::npos; at = tab + 1)
    r.fields.push_back(r.text.substr(at, tab - at));
  r.fields.push_back(r.text.substr(at));
  return r;
}

}  // namespace

std::optional<LibraryRequest> parse_library_frame(std::string_view frame) {
  if (frame.size() < 4 || frame.front() != '#' || frame.back() != '!') return std::nullopt;
  // Dropping three characters removes "#", the digit and "!": "#0$x!" leaves "$x".
  const std::string_view inner = frame.substr(2, frame.size() - 3);  // after "#" and the digit
  // A game-interface request is a zero-terminated text in a buffer that may be
  // sent whole: the text ends at the first zero byte.
  const std::string_view text = inner.substr(0, inner.find('\0'));
  if (frame[1] == '0' && !text.empty() && text[0] == '$') return parse_hook(text.substr(1));
  if (!text.empty() && text[0] == '*') return parse_box(text.substr(1));
  return std::nullopt;
}

std::string box_result_reply(int32_t kind, int64_t code, std::string_view data) {
  // Kind 4 data gets one real zero byte appended, which counts towards the length passed on.
  if (kind == 4) return wire::box_reply(kind, code, std::string(data) + '\0');
  return wire::box_reply(kind, code, data);
}

std::string hook_message_reply(std::string_view message, std::string_view extra) {
  return wire::hook_reply(message, extra);
}

}  // namespace quorvix::testbed
