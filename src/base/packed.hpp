#pragma once
// Packed data: 4-byte LE mark 0x033E0F0D, 4-byte LE unpacked length, then a zlib
// stream (with header) of the unpacked bytes.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvix {

inline constexpr uint32_t kPackedMark = 0x033E0F0D;

// Packs at zlib's default level.
std::string pack_data(std::string_view plain);

// Empty bytes when the block is shorter than 8 bytes, the mark differs, the stored
// length is 0 or less (as a signed 32-bit value) or above `max_unpacked`,
// inflation fails, or the stream inflates beyond twice the stored length or
// beyond `max_unpacked`. A stored length above the limit is refused before
// anything is allocated or inflated; the output never grows past the limit, so
// a small block that inflates to gigabytes costs at most `max_unpacked` bytes.
std::string unpack_data(std::string_view packed, size_t max_unpacked = std::numeric_limits<size_t>::max());

enum class UnpackError {
  not_packed,  // shorter than 8 bytes, another mark, or a stored length of 0 or less
  too_large,   // the stored length or the inflated stream goes beyond `max_unpacked`
  corrupt,     // inflation fails, or the stream inflates beyond twice the stored length
};
// unpack_data with the reason of a refusal, for callers that tell a block over
// their limit from one that carries nothing.
tl::expected<std::string, UnpackError> unpack_data_checked(std::string_view packed, size_t max_unpacked);

}  // namespace quorvix
