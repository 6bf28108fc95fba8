// Packed blocks come from list servers and from files on disk. A caller's limit
// (smaller than a list's 64 MiB, so each run stays quick); a bomb seed inflates
// far past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/packed.hpp"

namespace {
constexpr size_t kLimit = 8u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = quorvix::unpack_data(in, kLimit);
  if (!out.empty()) {
    int32_t stored = static_cast<int32_t>(uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                                          uint32_t(data[7]) << 24);
    if (stored <= 0 || out.size() > 2 * static_cast<uint64_t>(stored) || out.size() > kLimit) std::abort();
    if (quorvix::unpack_data(quorvix::pack_data(out), kLimit) != out) std::abort();
  }
  return 0;
}
