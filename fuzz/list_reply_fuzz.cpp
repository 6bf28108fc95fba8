// TCP list replies and fetched bodies from outside: chunks of a reply fed to the
// decoder, and the body unwrap. Nothing may crash, and whatever is delivered is a
// non-empty text without NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "serverlist/list_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const quorvix::ListMarkers markers{"#QVLIST#", "QVWRAP<", ">QVWRAP"};
  // A smaller unpack limit than a list's 64 MiB keeps each run quick; the bomb
  // seeds inflate far past it.
  constexpr size_t kLimit = 8u << 20;
  static const quorvix::ListTransport transport = [&] {
    auto t = quorvix::list_transport_plain(markers, "k8bytes!", 0x5A);
    t.max_unpacked = kLimit;
    return t;
  }();

  if (auto list = quorvix::unwrap_list_payload(in, markers, kLimit); list && (list->empty() || list->size() > kLimit))
    std::abort();

  // The first byte chooses the chunk size; the rest is the reply stream.
  if (size < 2) return 0;
  size_t chunk = static_cast<uint8_t>(in[0]) % 64 + 1;
  std::string_view stream = in.substr(1);
  quorvix::ListReplyDecoder decoder;
  for (size_t pos = 0; pos < stream.size(); pos += chunk) {
    auto text = decoder.on_chunk(stream.substr(pos, chunk), transport);
    if (text && (text->empty() || text->find('\0') != std::string::npos)) std::abort();
  }
  return 0;
}
