/*
 * Converts between the bytes on the wire and the text of a server list. For a TCP source,
 * ListReplyDecoder gathers chunks until the end marker closes the buffer, then decode_list_frame
 * deciphers and unpacks the frame and passes the result to unwrap_list_payload. wrap_list_payload
 * and frame_list_reply build the same formats in the opposite direction.
 */
#include "serverlist/list_transport.hpp"

#include "base/cipher.hpp"
#include "base/packed.hpp"
#include "base/text.hpp"

namespace quorvix {

ListTransport list_transport_plain(ListMarkers markers, std::string rc4_key, uint8_t scramble) {
  ListTransport t;
  t.markers = [m = std::move(markers)] { return m; };
  t.rc4_key = std::move(rc4_key);
  t.scramble = scramble;
  return t;
}

bool is_tcp_source(std::string_view source) {
  return source.size() >= 4 && ascii_lower(source.substr(0, 4)) == "tcp:";
}

// Skips four bytes without looking at them, so callers test is_tcp_source first. For "tcp:h:70=a"
// the rest is "h:70=a", giving host "h", port 70 and path "a". Without an "=" after the colon the
// port stays 0.
TcpSource parse_tcp_source(std::string_view source) {
  TcpSource out;
  std::string_view rest = source.size() >= 4 ? source.substr(4) : std::string_view{};
  size_t colon = find_gbk(rest, ":");
  if (colon == std::string_view::npos) {
    out.host = std::string(rest);
  } else {
    out.host = std::string(rest.substr(0, colon));
    size_t eq = find_gbk(rest, "=", colon + 1);
    if (eq != std::string_view::npos) out.port = c_atoi(rest.substr(colon + 1, eq - colon - 1));
  }
  size_t last_eq = rest.rfind('=');
  if (last_eq != std::string_view::npos) out.path = std::string(rest.substr(last_eq + 1));
  return out;
}

// XOR undoes itself, so a second pass with the same constant restores the request: 0x41 with 0x5A
// gives 0x1B, and 0x1B with 0x5A gives 0x41.
std::string scramble_list_request(std::string_view request, uint8_t scramble) {
  std::string out(request);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ scramble);
  return out;
}

std::optional<std::string> unwrap_list_payload(std::string_view body, const ListMarkers& markers, size_t max_unpacked) {
  // An empty marker has to be ruled out first, because find() reports an empty string at position
  // 0 of any body.
  if (!markers.plain.empty() && body.find(markers.plain) != std::string_view::npos) return std::string(body);
  if (markers.wrap_start.empty() || markers.wrap_end.empty()) return std::nullopt;
  std::string_view text = until_nul(body);
  size_t s = text.find(markers.wrap_start);
  size_t e = text.find(markers.wrap_end);
  if (s == std::string_view::npos || e == std::string_view::npos) return std::nullopt;
  size_t from = s + markers.wrap_start.size();
  if (e < from) return std::nullopt;
  std::string packed;
  if (!from_hex(text.substr(from, e - from), packed)) return std::nullopt;
  std::string list = unpack_data(packed, max_unpacked);
  if (list.empty()) return std::nullopt;
  return list;
}

std::string wrap_list_payload(std::string_view list, const ListMarkers& markers) {
  return markers.wrap_start + to_hex(pack_data(list)) + markers.wrap_end;
}

std::string frame_list_reply(std::string_view payload, std::string_view rc4_key) {
  std::string out(kReplyStart);
  out += rc4(rc4_key, pack_data(payload));
  out += kReplyEnd;
  return out;
}

std::optional<std::string> decode_list_frame(std::string_view frame, const ListTransport& transport) {
  // Guards the subtraction below, which would wrap round on a frame shorter than the two markers.
  if (frame.size() < kReplyStart.size() + kReplyEnd.size()) return std::nullopt;
  std::string_view body = frame.substr(kReplyStart.size(), frame.size() - kReplyStart.size() - kReplyEnd.size());
  std::string unpacked = unpack_data(rc4(transport.rc4_key, body), transport.max_unpacked);
  if (unpacked.empty()) return std::nullopt;
  // The payload may itself be a wrapped body, hence a second unpack under the same limit. Calling
  // an empty std::function would throw, so an unset one is replaced by empty markers, which unwrap
  // to nullopt.
  auto list =
      unwrap_list_payload(unpacked, transport.markers ? transport.markers() : ListMarkers{}, transport.max_unpacked);
  if (!list) return std::nullopt;
  std::string text(until_nul(*list));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> ListReplyDecoder::on_chunk(std::string_view chunk, const ListTransport& transport) {
  if (buffer_.size() + chunk.size() > kMaxBuffer) {
    // A frame this large is no server list: drop it rather than grow without end.
    buffer_.clear();
    return std::nullopt;
  }
  buffer_.append(chunk);
  if (buffer_.size() < kReplyEnd.size() ||
      std::string_view(buffer_).substr(buffer_.size() - kReplyEnd.size()) != kReplyEnd)
    return std::nullopt;
  auto text = decode_list_frame(buffer_, transport);
  // A failed decode keeps the bytes: the enciphered part can happen to end a chunk with the
  // marker's bytes, and the true end is then still to come.
  if (text) buffer_.clear();
  return text;
}

}  // namespace quorvix
