/*
 * Converts bytes to printable six-bit text and back, and builds or reads the message header on top
 * of that. Requests go from header fields to 16 bytes to text; replies take the opposite path
 * through the decoder that lets low characters pass. Both decoders feed one accumulator class and
 * differ only in when they restart its group.
 */
#include "account/codec.hpp"

namespace quorvix {
namespace {

constexpr unsigned kOffset = 60;

// Bits are fed six at a time and a byte is emitted as soon as eight are held, so
// a partial group of 2 or 3 characters yields exactly its 1 or 2 whole bytes and
// its surplus bits are dropped when the group is cut short.
class SixBitDecoder {
 public:
  explicit SixBitDecoder(std::string& out) : out_(out) {}

  void feed(unsigned char c) {
    // The unsigned subtraction may wrap, but the mask keeps the value in 0..63: code 59 gives 63.
    acc_ = (acc_ << 6) | ((c - kOffset) & 63u);
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      // Bits already emitted stay in acc_, so the mask cuts them off. For "LL", both values are
      // 16: acc_ is 1040 with 12 bits, and 1040 >> 4 is 65, "A".
      out_.push_back(static_cast<char>((acc_ >> bits_) & 0xFFu));
    }
    // Four characters are 24 bits: three whole bytes, nothing carried over.
    if (++in_group_ == 4) restart();
  }

  void restart() {
    acc_ = 0;
    bits_ = 0;
    in_group_ = 0;
  }

 private:
  std::string& out_;
  unsigned acc_ = 0;
  unsigned bits_ = 0;
  int in_group_ = 0;
};

}  // namespace

std::string encode_6bit(std::string_view bytes) {
  std::string out;
  // Integer form of ceil(4n / 3): 16 bytes give 66 / 3 = 22.
  out.reserve((bytes.size() * 4 + 2) / 3);
  auto put = [&](unsigned v) { out.push_back(static_cast<char>(v + kOffset)); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned b1 = static_cast<unsigned char>(bytes[i]);
    const unsigned b2 = static_cast<unsigned char>(bytes[i + 1]);
    const unsigned b3 = static_cast<unsigned char>(bytes[i + 2]);
    // Bytes 41 42 43 (hex) split into 16, 20, 9 and 3, written as "LPE?".
    put(b1 >> 2);
    put(((b1 & 3) << 4) | (b2 >> 4));
    put(((b2 & 15) << 2) | (b3 >> 6));
    put(b3 & 63);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned b1 = static_cast<unsigned char>(bytes[i]);
    const unsigned b2 = rest == 2 ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    put(b1 >> 2);
    put(((b1 & 3) << 4) | (b2 >> 4));
    if (rest == 2) put((b2 & 15) << 2);
  }
  return out;
}

std::string decode_6bit(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4 + 1);
  SixBitDecoder decoder(out);
  for (char c : text) decoder.feed(static_cast<unsigned char>(c));
  return out;
}

std::string decode_6bit_header(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  SixBitDecoder decoder(out);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < kOffset) {
      out.push_back(c);
      // Drops the bits of an unfinished group: "L+LL" decodes to "+A", the first "L" giving
      // nothing.
      decoder.restart();
    } else {
      decoder.feed(u);
    }
  }
  return out;
}

// Writes both fields low byte first: identifier 3010 (0x0BC2) puts C2 at 8 and 0B at 9. The
// unsigned copy of the result lets a negative value be shifted bytewise, -1 becoming four FF
// bytes.
std::string header_bytes(const MessageHeader& header) {
  std::string out(kHeaderBytes, '\0');
  const auto r = static_cast<uint32_t>(header.result);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((r >> (8 * i)) & 0xFFu);
  out[8] = static_cast<char>(header.identifier & 0xFFu);
  out[9] = static_cast<char>(header.identifier >> 8);
  return out;
}

MessageHeader parse_header(std::string_view bytes) {
  // Returns uint32_t so that the top byte can be shifted by 24 without signed overflow.
  auto at = [&](size_t i) -> uint32_t { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  MessageHeader h;
  h.result = static_cast<int32_t>(at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24);
  h.identifier = static_cast<uint16_t>(at(8) | at(9) << 8);
  return h;
}

std::string encode_request_header(uint16_t identifier) {
  return encode_6bit(header_bytes(MessageHeader{0, identifier}));
}

MessageHeader decode_reply_header(std::string_view text) {
  return parse_header(decode_6bit_header(text));
}

}  // namespace quorvix
