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

}  // namespace

std::unique_ptr<PrivateAppendFile> open_private_append_file(const std::filesystem::path& file, std::error_code& ec) {
  // O_NOFOLLOW: a symbolic link planted at the name cannot send the lines
  // elsewhere; O_NONBLOCK: a pipe planted there cannot hang the launcher (a regular
  // file ignores it).
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  auto refuse = [fd, &ec](std::error_code why) -> std::unique_ptr<PrivateAppendFile> {
    ec = why;
    ::close(fd);
    return nullptr;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::error_code(errno, std::generic_category()));
  // Only a regular file of ours; an existing one keeps its mode on open, so it is
  // narrowed before the first line.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return refuse(std::make_error_code(std::errc::permission_denied));
  if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
    return refuse(std::error_code(errno, std::generic_category()));
  return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace quorvix
