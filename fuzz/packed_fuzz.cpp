// Packed blocks come from list servers and from files on disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/packed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = quorvix::unpack_data(in);
  if (!out.empty()) {
    int32_t stored = static_cast<int32_t>(uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                                          uint32_t(data[7]) << 24);
    if (stored <= 0 || out.size() > 2 * static_cast<uint64_t>(stored)) std::abort();
    if (quorvix::unpack_data(quorvix::pack_data(out)) != out) std::abort();
  }
  return 0;
}
