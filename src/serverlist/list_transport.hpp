#pragma once
// The bytes of server list transport: the TCP source syntax, the scrambled list
// request, the framed and enciphered reply, and the unwrap of a fetched body.
// The markers, the RC4 key and the scrambling constant are settings of the build
// shared with the operator's list servers. Pure functions: any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix {

struct BuildSettings;

struct ListMarkers {
  std::string plain;       // a body holding these bytes is the list itself
  std::string wrap_start;  // hex payload starts right after this
  std::string wrap_end;    // ... and ends right before this
};

// Largest list text (unpacked) the launcher takes by default: far above any real
// list, far below what would strain memory.
inline constexpr size_t kDefaultListMaxUnpacked = 64u << 20;

struct ListTransport {
  // Deciphers the three markers; called each time they are needed, so the plain
  // values never stay in memory longer than one unwrap.
  std::function<ListMarkers()> markers;
  std::string rc4_key;   // 8 bytes
  uint8_t scramble = 0;  // XOR constant of the request bytes
  // Limit on every unpack of list data (TCP frame and wrapped HTTP body).
  size_t max_unpacked = kDefaultListMaxUnpacked;
};

// Built from the settings of the build (enciphered markers, key, constant).
ListTransport list_transport_from(const BuildSettings& settings);
// Plain values, for tests and tools.
ListTransport list_transport_plain(ListMarkers markers, std::string rc4_key, uint8_t scramble);

// "tcp:" host ":" port "=" path; the prefix in any case.
struct TcpSource {
  std::string host;
  int32_t port = 0;
  std::string path;
};
bool is_tcp_source(std::string_view source);
// Parses the part after "tcp:"; missing pieces give "", 0, "".
TcpSource parse_tcp_source(std::string_view source);

inline constexpr std::string_view kReplyStart = "AAABAAAB";
inline constexpr std::string_view kReplyEnd = "55AA55AA";

// The request bytes: every byte of `request` XORed with the constant.
std::string scramble_list_request(std::string_view request, uint8_t scramble);

// The list in a fetched body: the body itself when it holds the plain marker,
// else the unpacked bytes of the hexadecimal text between the wrap markers.
// nullopt when neither gives a non-empty list, or when the packed data declares
// or inflates to more than `max_unpacked` bytes.
std::optional<std::string> unwrap_list_payload(std::string_view body, const ListMarkers& markers,
                                               size_t max_unpacked = kDefaultListMaxUnpacked);

// Writers of the formats (the operator's side; tools, testbed and tests).
// HTTP body: wrap start marker, upper-case hex of the packed list, wrap end marker.
std::string wrap_list_payload(std::string_view list, const ListMarkers& markers);
// TCP reply frame: start marker, RC4(packed(payload)), end marker. `payload` is
// what the unwrap sees: the list with the plain marker, or a wrapped body.
std::string frame_list_reply(std::string_view payload, std::string_view rc4_key);

// Reassembles the TCP reply. Chunks are appended; when the accumulated bytes end
// with the end marker the frame is decoded. Not thread-safe: the owner serialises.
class ListReplyDecoder {
 public:
  // A frame that never ends is dropped once the buffer passes this size.
  static constexpr size_t kMaxBuffer = 32u << 20;

  // The decoded list text (up to its first NUL) when this chunk completed a
  // frame that decodes; the buffer is then emptied. A frame that fails to decode
  // stays in the buffer until reset().
  std::optional<std::string> on_chunk(std::string_view chunk, const ListTransport& transport);
  void reset() { buffer_.clear(); }
  size_t buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// Decodes one complete frame (start and end markers included); nullopt on failure.
std::optional<std::string> decode_list_frame(std::string_view frame, const ListTransport& transport);

}  // namespace quorvix
