// The verification picture blob comes from the login server through the
// game-interface library: its count and region table are read from its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/verify_blob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  if (auto parsed = quorvix::parse_verify_blob(blob)) {
    // Picture and regions account for every byte but the count.
    if (parsed->picture.size() + 16 * parsed->regions.size() + 4 != size) std::abort();
    (void)quorvix::image_size(parsed->picture);
  }
  (void)quorvix::image_size(blob);
  return 0;
}
