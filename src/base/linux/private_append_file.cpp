#include "base/private_append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvix {
namespace {

class PosixAppendFile final : public PrivateAppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  bool append(std::string_view bytes) override {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

std::error_code errno_code() {
  return std::error_code(errno, std::generic_category());
}

// Only a regular file of ours; an existing one keeps its mode on open, so it is
// narrowed before anything is written to it.
std::error_code keep_private(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_code();
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return errno_code();
  return {};
}

}  // namespace

std::error_code make_private_file(const std::filesystem::path& file, PrivateFile how) {
  // O_NOFOLLOW refuses a link at the name; O_NONBLOCK keeps a FIFO there from
  // hanging the open. The mode is given at creation, so the file is never wider
  // than 0600 for a moment (umask only narrows it further).
  const int flags = how == PrivateFile::create_new ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY | O_NONBLOCK;
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno_code();
  const std::error_code ec = keep_private(fd);
  ::close(fd);
  return ec;
}

std::unique_ptr<PrivateAppendFile> open_private_append_file(const std::filesystem::path& file, std::error_code& ec) {
  // O_NOFOLLOW: a symbolic link planted at the name cannot send the lines
  // elsewhere; O_NONBLOCK: a pipe planted there cannot hang the launcher (a regular
  // file ignores it).
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    ec = errno_code();
    return nullptr;
  }
  if (std::error_code why = keep_private(fd)) {
    ec = why;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace quorvix
