// The single-instance block on Linux: POSIX shared memory of 2786 bytes named
// from the user and the instance key. Bytes 0..3 hold the main window's id and
// bytes 4..7 the owner's process id, both little-endian; the rest stays zero.
//
// Unlike a Windows mapping, a POSIX block outlives its creator. So that a block
// left behind by a launcher that crashed or was killed cannot hold off every later
// start, the owner keeps an exclusive lock (flock) on the block for as long as it
// runs; the kernel drops the lock when the process ends. A block whose lock can be
// taken has no running owner and counts as absent; publishing replaces it. The
// descriptor is close-on-exec, so started programs never inherit the lock.
//
// The name carries the user id, and a block is only believed when it belongs to
// this user and nobody else may write it: another account cannot hand the
// launcher a window to raise.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/digest.hpp"
#include "platform/linux/linux_platform.hpp"

namespace quorvix {

namespace {

constexpr size_t kBlockSize = 2786;

// "/quorvix-<uid>-<md5 of the key>": valid and short whatever the key holds.
std::string block_name(const std::string& key) {
  return "/quorvix-" + std::to_string(::geteuid()) + "-" + md5_hex(key);
}

bool trusted(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
         static_cast<size_t>(st.st_size) >= kBlockSize;
}

// True when a running process holds the block's lock.
bool owner_alive(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

void put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

std::optional<uint32_t> LinuxPlatform::find_instance(const std::string& key) {
  const std::string name = block_name(key);
  int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<uint32_t> id;
  unsigned char head[4] = {};
  if (trusted(fd) && owner_alive(fd) && ::pread(fd, head, 4, 0) == 4)
    id = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 | static_cast<uint32_t>(head[2]) << 16 |
         static_cast<uint32_t>(head[3]) << 24;
  ::close(fd);
  return id;
}

bool LinuxPlatform::publish_instance(const std::string& key, uint32_t window_id) {
  if (instance_fd_ >= 0) return false;  // published once, never written again
  const std::string name = block_name(key);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Blocking: a checker holds its shared lock only for a moment.
      unsigned char head[8] = {};
      put_le32(head, window_id);
      put_le32(head + 4, static_cast<uint32_t>(::getpid()));
      if (::flock(fd, LOCK_EX) != 0 || ::ftruncate(fd, kBlockSize) != 0 || ::pwrite(fd, head, 8, 0) != 8) {
        ::shm_unlink(name.c_str());
        ::close(fd);
        return false;
      }
      instance_fd_ = fd;  // kept open (and locked) until the process ends
      return true;
    }
    if (errno != EEXIST) return false;
    // A block exists: leave a running owner's alone, replace one left behind.
    int old = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (old < 0) continue;  // vanished meanwhile: try again
    struct stat st {};
    const bool ours = ::fstat(old, &st) == 0 && st.st_uid == ::geteuid();
    const bool alive = owner_alive(old);
    ::close(old);
    if (alive || !ours) return false;
    ::shm_unlink(name.c_str());
  }
  return false;
}

}  // namespace quorvix
