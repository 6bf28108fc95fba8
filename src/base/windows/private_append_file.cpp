#include "base/private_append_file.hpp"

#include <windows.h>

#include <algorithm>

namespace quorvix {
namespace {

class WindowsAppendFile final : public PrivateAppendFile {
 public:
  explicit WindowsAppendFile(HANDLE h) : h_(h) {}
  ~WindowsAppendFile() override { ::CloseHandle(h_); }
  WindowsAppendFile(const WindowsAppendFile&) = delete;
  WindowsAppendFile& operator=(const WindowsAppendFile&) = delete;

  bool append(std::string_view bytes) override {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
      if (::WriteFile(h_, p, chunk, &written, nullptr) == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }

 private:
  HANDLE h_;
};

}  // namespace

// Files under the user's profile inherit an access list that admits the user
// (and administrators) only; the log is meant to be placed there.
std::unique_ptr<PrivateAppendFile> open_private_append_file(const std::filesystem::path& file, std::error_code& ec) {
  HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return nullptr;
  }
  return std::make_unique<WindowsAppendFile>(h);
}

// The same access list keeps a file under the profile private; what is left is
// to refuse a link or a folder at the name, as on Linux.
std::error_code make_private_file(const std::filesystem::path& file, PrivateFile how) {
  if (how == PrivateFile::create_new) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    ::CloseHandle(h);
    return {};
  }
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

}  // namespace quorvix
