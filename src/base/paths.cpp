#include "base/paths.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace quorvix {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // char8_t input is read as UTF-8 on every system.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_to_utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

namespace {
// Adds the binary flag once, so Windows does not translate line ends: "r" becomes "rb", while "rb"
// stays as it is.
std::string binary_mode(const char* mode) {
  std::string m = mode;
  if (m.find('b') == std::string::npos) m += 'b';
  return m;
}
}  // namespace

#ifdef _WIN32

std::FILE* open_file(const std::filesystem::path& p, const char* mode) {
  // "N": the handle is not inherited.
  const std::string m = binary_mode(mode) + "N";
  // Mode letters are ASCII, so widening them one by one is exact.
  return ::_wfopen(p.c_str(), std::wstring(m.begin(), m.end()).c_str());
}

std::FILE* open_regular_file(const std::filesystem::path& p, uint64_t* size, bool* not_regular) {
  *not_regular = false;
  *size = 0;
  // Full sharing lets others write, rename or delete the file while it is open here. Backup
  // semantics lets a folder open too, so that it is reported through not_regular and not as a
  // failed open.
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *not_regular = true;
    ::CloseHandle(h);
    return nullptr;
  }
  *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Ownership moves from h to fd to the stream. Each failure therefore closes only the current
  // owner: h if this call fails, fd if _fdopen does.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, "rb");
  if (!f) ::_close(fd);
  return f;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  ec.clear();
  // MoveFileExW replaces an existing file (plain rename() does not on Windows).
  // It fails for a moment while another process or thread has the target open
  // without delete sharing, or is replacing it too; such a failure is retried for
  // a bounded time (about 2 s) rather than reported.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    // Read before GetFileAttributesW, which may overwrite it.
    const DWORD err = ::GetLastError();
    const bool transient = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
    const DWORD to_attributes = ::GetFileAttributesW(to.c_str());
    const bool to_is_folder =
        to_attributes != INVALID_FILE_ATTRIBUTES && (to_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder as target can also give access denied, which no waiting cures, so it ends the loop
    // at once. Otherwise attempts 0 to 200 make 201 tries with 200 sleeps of 10 ms.
    if (!transient || to_is_folder || attempt == 200) {
      ec = std::error_code(static_cast<int>(err), std::system_category());
      return false;
    }
    ::Sleep(10);
  }
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool create_new_file(const std::filesystem::path& p) {
  // CREATE_NEW fails on an existing name, so true means this call made the file.
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

namespace {
std::FILE* file_of_handle(HANDLE h, int flags, const char* mode) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, mode);
  if (!f) ::_close(fd);
  return f;
}
}  // namespace

std::FILE* open_new_file(const std::filesystem::path& p, bool owner_only) {
  // A new file takes the access its folder hands down; the callers' folders are
  // the user's own. CREATE_NEW fails on any existing name, a link included.
  (void)owner_only;
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return file_of_handle(h, _O_WRONLY, "wb");
}

std::FILE* open_regular_file_for_append(const std::filesystem::path& p) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  HANDLE h = ::CreateFileW(p.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(h);
    return nullptr;
  }
  return file_of_handle(h, _O_WRONLY | _O_APPEND, "ab");
}

bool sync_file(const std::filesystem::path& p) {
  // FlushFileBuffers needs write access, so a file marked read-only fails here and returns false.
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::FlushFileBuffers(h) != 0;
  ::CloseHandle(h);
  return ok;
}

void set_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  int n = 0;
  // On Windows argv may have lost characters outside the active code page, so the arguments are
  // split again from the wide command line. Only if that fails is argv used as it is.
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) {
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back(path_to_utf8(std::filesystem::path(wide[i])));
  ::LocalFree(wide);
  return out;
}

#else

std::FILE* open_file(const std::filesystem::path& p, const char* mode) {
  // "e": close-on-exec.
  return std::fopen(p.c_str(), (binary_mode(mode) + "e").c_str());
}

std::FILE* open_regular_file(const std::filesystem::path& p, uint64_t* size, bool* not_regular) {
  *not_regular = false;
  *size = 0;
  // O_NONBLOCK: a FIFO in the file's place must not hold the open.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Asked of the open descriptor and not of the path, so type and size belong to the file that
  // will be read even if the name is replaced meanwhile. A failed fstat also counts as not
  // regular.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *not_regular = true;
    ::close(fd);
    return nullptr;
  }
  *size = static_cast<uint64_t>(st.st_size);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  ec.clear();
  // The rename takes effect in one step: others see the old file or the new one. Across file
  // systems it fails with EXDEV.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  ec = std::error_code(errno, std::generic_category());
  return false;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Check and rename are one step in the kernel; a separate existence test would let another
  // process take the name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only "not supported" goes on to the link; an existing target (EEXIST) is a final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool create_new_file(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::FILE* open_new_file(const std::filesystem::path& p, bool owner_only) {
  // O_EXCL fails on any existing name, a link included; O_NOFOLLOW says so twice.
  // Readable too: a download split over several connections reads back what
  // its other connections wrote (pread on the descriptor).
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

std::FILE* open_regular_file_for_append(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) ::close(fd);
  return f;
}

bool sync_file(const std::filesystem::path& p) {
  // fsync covers the file's data whichever descriptor wrote it, so read access is enough.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// POSIX streams do not tell text from binary.
void set_binary_stdio() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // The bytes are passed on unchanged, with no check that they are UTF-8.
  return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace quorvix
