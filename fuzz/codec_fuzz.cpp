// The 6-bit codec decodes text that comes from login servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // Any text decodes, to at most 3 bytes per 4 characters (plus copies under the header rule).
  const std::string plain = quorvix::decode_6bit(in);
  if (plain.size() > size * 3 / 4 + 1) std::abort();
  const std::string header = quorvix::decode_6bit_header(in);
  if (header.size() > size) std::abort();
  (void)quorvix::decode_reply_header(in);

  // Any bytes survive encode then decode, under both rules (encoded text has no
  // character below "<").
  const std::string text = quorvix::encode_6bit(in);
  if (text.size() != (4 * size + 2) / 3) std::abort();
  if (quorvix::decode_6bit(text) != in || quorvix::decode_6bit_header(text) != in) std::abort();
  return 0;
}
