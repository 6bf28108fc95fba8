#pragma once
// A file opened for appending that only the current user may read or write
// (mode 0600 on Linux, also when it existed with a wider mode). One backend per
// system: base/linux/private_append_file.cpp, base/windows/private_append_file.cpp.
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace quorvix {

class PrivateAppendFile {
 public:
  virtual ~PrivateAppendFile() = default;
  // Writes every byte at the end of the file; false when the system refused.
  virtual bool append(std::string_view bytes) = 0;
};

// Null with `ec` set when the file cannot be opened or made private.
std::unique_ptr<PrivateAppendFile> open_private_append_file(const std::filesystem::path& file, std::error_code& ec);

}  // namespace quorvix
