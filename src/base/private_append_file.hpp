#pragma once
// Files that only the current user may read or write (mode 0600 on Linux, also
// when one existed with a wider mode). A link, a folder or another account's file
// at the name is refused, never followed or changed. One backend per system:
// base/linux/private_append_file.cpp, base/windows/private_append_file.cpp.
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

enum class PrivateFile {
  create_new,  // create an empty file; one that exists already is refused
  existing,    // narrow a file that exists to the user alone
};
// Makes `file` private without opening it for use, so that a library that opens
// files by name (and creates its side files with the file's mode) finds it so.
// An empty error on success.
std::error_code make_private_file(const std::filesystem::path& file, PrivateFile how);

}  // namespace quorvix
