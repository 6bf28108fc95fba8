#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace quorvix {
namespace {

std::atomic<uint64_t> g_temp_counter{0};

// A sibling name no other process or thread uses at the same time.
std::filesystem::path temp_sibling(const std::filesystem::path& file) {
  std::ostringstream name;
  // Part of the name is enough to tell temporaries apart and keeps the result
  // within the file system's name limit.
  name << '.' << file.filename().string().substr(0, 100) << ".tmp." << ::getpid() << '.'
       << std::hash<std::thread::id>{}(std::this_thread::get_id()) << '.' << g_temp_counter.fetch_add(1);
  return file.parent_path() / name.str();
}

bool fail(std::error_code* ec, int err) {
  if (ec) *ec = std::error_code(err, std::generic_category());
  return false;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return out;
}

bool write_file_atomic(const std::filesystem::path& file, std::string_view bytes, std::error_code* ec) {
  if (ec) ec->clear();
  if (file.filename().empty()) return fail(ec, EINVAL);
  const std::filesystem::path temp = temp_sibling(file);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(ec, errno);
  // A replaced file keeps its permissions (a private file stays private).
  struct stat old_st;
  if (::stat(file.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode)) ::fchmod(fd, old_st.st_mode & 07777);

  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(ec, err);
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
  if (::rename(temp.c_str(), file.c_str()) != 0) return abandon(errno);

  // Make the rename itself durable; a failure here does not undo the write.
  std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace quorvix
