#pragma once
// Byte strings. Texts inside the core are GBK (code page 936) bytes held in
// std::string; binary data uses the same type so the two mix freely.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

using Bytes = std::string;
using BytesView = std::string_view;

inline const unsigned char* ubytes(BytesView v) {
  return reinterpret_cast<const unsigned char*>(v.data());
}

}  // namespace quorvix
