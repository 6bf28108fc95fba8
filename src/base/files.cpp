#include "base/files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/paths.hpp"
#include "base/system.hpp"

namespace quorvix {
namespace {

std::atomic<uint64_t> g_temp_counter{0};

}  // namespace

std::filesystem::path temp_sibling(const std::filesystem::path& file) {
  std::ostringstream name;
  // Part of the name is enough to tell temporaries apart and keeps the result
  // within the file system's name limit. The cut falls on a character boundary so
  // the name stays valid UTF-8.
  std::string base = path_to_utf8(file.filename());
  size_t cut = std::min<size_t>(base.size(), 100);
  while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  base.resize(cut);
  name << '.' << base << ".tmp." << current_process_id() << '.'
       << std::hash<std::thread::id>{}(std::this_thread::get_id()) << '.' << g_temp_counter.fetch_add(1);
  return file.parent_path() / path_from_utf8(name.str());
}

namespace {

bool fail(std::error_code* ec, std::error_code err) {
  if (ec) *ec = err;
  return false;
}

#ifdef _WIN32

std::error_code last_error() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// Creates `temp` (which must not exist), writes all bytes and flushes them to disk.
bool write_new_file(const std::filesystem::path& temp, const std::filesystem::path& /*file*/, std::string_view bytes,
                    std::error_code& ec) {
  HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (ok && left > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    ok = ::WriteFile(h, p, chunk, &written, nullptr) != 0;
    p += written;
    left -= written;
  }
  if (ok) ok = ::FlushFileBuffers(h) != 0;
  if (!ok) ec = last_error();
  ::CloseHandle(h);
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

void sync_folder(const std::filesystem::path&) {
  // MOVEFILE_WRITE_THROUGH has already made the rename durable.
}

#else

std::error_code errno_error(int err) {
  return std::error_code(err, std::generic_category());
}

bool write_new_file(const std::filesystem::path& temp, const std::filesystem::path& file, std::string_view bytes,
                    std::error_code& ec) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec = errno_error(errno);
    return false;
  }
  // A replaced file keeps its permissions (a private file stays private); a link
  // in its place hands down nothing of what it points to.
  struct stat old_st;
  if (::lstat(file.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode)) ::fchmod(fd, old_st.st_mode & 07777);

  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    ec = errno_error(err);
    return false;
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return abandon(errno);
  return true;
}

// Makes a rename in `dir` durable; a failure here does not undo the write.
void sync_folder(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

#endif

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
#ifdef _WIN32
  // Delete sharing lets a writer replace the file while it is being read, as on
  // Linux; the reader keeps the content it opened.
  HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[64 * 1024];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ::ReadFile(h, buf, sizeof buf, &n, nullptr) != 0) && n > 0) out.append(buf, n);
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return out;
#else
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The size known up front is read in one call straight into the result: a
  // large file costs one copy instead of a chain of growing reallocations. A
  // file that grew meanwhile is read on to its end.
  std::string out;
  const auto expected = std::filesystem::file_size(file, ec);
  if (!ec && expected > 0) {
    out.resize(static_cast<size_t>(expected));
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
  }
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return out;
#endif
}

bool write_file_atomic(const std::filesystem::path& file, std::string_view bytes, std::error_code* ec) {
  if (ec) ec->clear();
  if (file.filename().empty()) return fail(ec, std::make_error_code(std::errc::invalid_argument));
  const std::filesystem::path temp = temp_sibling(file);
  std::error_code err;
  if (!write_new_file(temp, file, bytes, err)) return fail(ec, err);
  if (!replace_file(temp, file, err)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(ec, err);
  }
  sync_folder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  return true;
}

bool install_file_atomic(const std::filesystem::path& from, const std::filesystem::path& file, std::error_code* ec) {
  if (ec) ec->clear();
  if (file.filename().empty()) return fail(ec, std::make_error_code(std::errc::invalid_argument));
  std::error_code err;
  // `from` itself, not what a link in its place points to: a link would be
  // renamed into the target's place.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(from, err)))
    return fail(ec, err ? err : std::make_error_code(std::errc::no_such_file_or_directory));
  if (!sync_file(from)) return fail(ec, std::make_error_code(std::errc::io_error));
  // A replaced file keeps its permissions, as with write_file_atomic; a link in
  // the target's place is replaced itself and hands down nothing.
  const std::filesystem::file_status old = std::filesystem::symlink_status(file, err);
  if (!err && std::filesystem::is_regular_file(old))
    std::filesystem::permissions(from, old.permissions(), std::filesystem::perm_options::replace, err);
  err.clear();
  const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (replace_file(from, file, err)) {
    sync_folder(folder);
    return true;
  }
  // A rename cannot cross file systems: copy next to the target first. (Any other
  // reason the rename failed makes the copy fail the same way.)
  const std::filesystem::path temp = temp_sibling(file);
  std::error_code ignored;
  err.clear();
  if (!std::filesystem::copy_file(from, temp, err) || !sync_file(temp) || !replace_file(temp, file, err)) {
    std::filesystem::remove(temp, ignored);
    return fail(ec, err ? err : std::make_error_code(std::errc::io_error));
  }
  sync_folder(folder);
  std::filesystem::remove(from, ignored);
  return true;
}

}  // namespace quorvix
