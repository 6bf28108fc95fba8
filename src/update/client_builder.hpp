#pragma once
// Appends a data block to a client program: the operator's side of the block
// that apply_builtin_patches reads (layout in builtin_patches.hpp).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "base/bytes.hpp"

namespace quorvix {

struct ClientBuildInput {
  std::vector<std::string> fields;                         // GBK texts, 26 or more; 2-5 and 12-14 are filled in
  Bytes bind_zip;                                          // raw archive bytes; empty for none
  std::optional<std::pair<std::string, Bytes>> data_file;  // GBK name, bytes
  std::vector<std::pair<std::string, Bytes>> plugins;      // GBK name, bytes
  Bytes part3, part4;                                      // the package prefix's two pieces
  unsigned char key = 0x3C;                                // XOR key of the block
};

// The program followed by the archive, the packed plug-in list, the packed data
// file, the enciphered block and the tail. Refuses fewer than 26 fields, a field
// holding "|", and a plug-in whose name or bytes hold one of the list's marks.
tl::expected<Bytes, std::string> build_client(BytesView program, const ClientBuildInput& in);

}  // namespace quorvix
