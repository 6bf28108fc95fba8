#pragma once
// The login protocol's text codec and its 16-byte message header.
//
// encode_6bit turns bytes into printable text: every 3 bytes become 4 characters,
// each a 6-bit value plus 60 ("<" is 0, "{" is 63); a last group of 1 or 2 bytes
// gives 2 or 3 characters. decode_6bit is the inverse. Pure functions over byte
// strings (GBK texts and binary alike); safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvix {

// n bytes give ceil(4n / 3) characters, all in "<".."{".
std::string encode_6bit(std::string_view bytes);

// Each character's value is its code minus 60, masked to 6 bits; 4 characters give
// 3 bytes, a last group of 2 or 3 characters gives 1 or 2 bytes, a single last
// character gives nothing. Any text decodes; nothing is rejected.
std::string decode_6bit(std::string_view text);

// The reply-header rule: as decode_6bit, except that a character whose code is
// below 60 is copied to the output unchanged, and the grouping starts afresh after
// it (the bytes of the group before it that are complete are kept).
std::string decode_6bit_header(std::string_view text);

// Message identifiers: requests the launcher sends and replies it acts on.
inline constexpr uint16_t kRequestRegister = 3010;
inline constexpr uint16_t kRequestChangePassword = 3011;
inline constexpr uint16_t kRequestRecoverPassword = 3007;
inline constexpr uint16_t kReplyAccountCreated = 1001;
inline constexpr uint16_t kReplyAccountNotCreated = 1002;
inline constexpr uint16_t kReplyPasswordChanged = 1003;
inline constexpr uint16_t kReplyPasswordNotChanged = 1004;
inline constexpr uint16_t kReplyPasswordRecovered = 1005;
inline constexpr uint16_t kReplyPasswordNotRecovered = 1006;

inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kEncodedHeaderChars = 22;  // encode_6bit of 16 bytes

// The 16-byte header: result value (signed 32-bit LE) at 0, identifier (unsigned
// 16-bit LE) at 8. Bytes 4-7 and 10-15 are zero in requests and ignored in replies.
struct MessageHeader {
  int32_t result = 0;
  uint16_t identifier = 0;

  bool operator==(const MessageHeader&) const = default;
};

// The 16 bytes of a header, the ignored bytes zero.
std::string header_bytes(const MessageHeader& header);

// Reads a header from decoded bytes; bytes the input does not supply count as 0,
// bytes beyond the 16th are not read.
MessageHeader parse_header(std::string_view bytes);

// The 22-character encoded header of a request with this identifier (result 0).
std::string encode_request_header(uint16_t identifier);

// A reply's header text (normally 22 characters) decoded with the reply-header
// rule and read as a header; a short or odd text gives zeros where bytes are missing.
MessageHeader decode_reply_header(std::string_view text);

}  // namespace quorvix
