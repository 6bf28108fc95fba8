// The single-instance block on Linux: POSIX shared memory of 2786 bytes named
// from the user and the instance key. Bytes 0..3 hold the main window's id and
// bytes 4..7 the owner's process id, both little-endian; the rest stays zero.
//
// Unlike a Windows mapping, a POSIX block outlives its creator. So that a block
// left behind by a launcher that crashed or was killed cannot hold off every later
// start, the owner keeps an exclusive lock (flock) on the block for as long as it
// runs; the kernel drops the lock when the process ends. A block whose lock can be
// taken has no running owner and counts as absent; publishing replaces it. The
// descriptor is close-on-exec, so started programs never inherit the lock. An
// owner that ends normally removes its block.
//
// The name carries the user id, and a block is only believed when it belongs to
// this user and nobody else may write it: another account cannot hand the
// launcher a window to raise. Shared memory lives in one folder every account
// may create names in, so another account can also take the name first. A block
// that is not ours is never used; the launcher then keeps the same layout in a
// lock file in its own temporary folder (the user's runtime folder, which only
// the user can enter). Finding looks at both places, so two launchers agree
// wherever the first one published.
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

// Ours, and nobody else may write it.
bool ours(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

bool trusted(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && ours(st) && static_cast<size_t>(st.st_size) >= kBlockSize;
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

// The window id of a trusted block with a running owner.
std::optional<uint32_t> read_live_block(int fd) {
  unsigned char head[4] = {};
  if (!trusted(fd) || !owner_alive(fd) || ::pread(fd, head, 4, 0) != 4) return std::nullopt;
  return static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 | static_cast<uint32_t>(head[2]) << 16 |
         static_cast<uint32_t>(head[3]) << 24;
}

// Sizes a locked block and writes the window id and this process's id.
bool fill_block(int fd, uint32_t window_id) {
  unsigned char head[8] = {};
  put_le32(head, window_id);
  put_le32(head + 4, static_cast<uint32_t>(::getpid()));
  return ::ftruncate(fd, kBlockSize) == 0 && ::pwrite(fd, head, 8, 0) == 8;
}

}  // namespace

std::optional<fs::path> LinuxPlatform::instance_file(const std::string& key) {
  // The folder must be ours and closed to others, or another account could
  // swap the file under us; temp_dir refuses any other.
  const auto dir = temp_dir();
  if (!dir) return std::nullopt;
  return *dir / ("instance-" + md5_hex(key) + ".lock");
}

std::optional<uint32_t> LinuxPlatform::find_instance(const std::string& key) {
  std::optional<uint32_t> id;
  const std::string name = block_name(key);
  if (int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0); fd >= 0) {
    id = read_live_block(fd);
    ::close(fd);
  }
  if (id) return id;
  if (auto file = instance_file(key)) {
    if (int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
      id = read_live_block(fd);
      ::close(fd);
    }
  }
  return id;
}

bool LinuxPlatform::publish_instance(const std::string& key, uint32_t window_id) {
  if (instance_fd_ >= 0) return false;  // published once, never written again
  const std::string name = block_name(key);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Blocking: a checker holds its shared lock only for a moment.
      if (::flock(fd, LOCK_EX) != 0 || !fill_block(fd, window_id)) {
        ::shm_unlink(name.c_str());
        ::close(fd);
        return false;
      }
      instance_fd_ = fd;  // kept open (and locked) until the process ends
      instance_name_ = name;
      return true;
    }
    if (errno != EEXIST) break;  // shared memory unusable: the lock file serves
    // A block exists: leave a running owner's alone, replace one of ours left
    // behind, and go to the lock file when the name is taken by someone else.
    int old = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (old < 0) continue;  // vanished meanwhile: try again
    struct stat st {};
    const bool mine = ::fstat(old, &st) == 0 && ours(st);
    const bool alive = mine && owner_alive(old);
    ::close(old);
    if (alive) return false;
    if (!mine) break;
    ::shm_unlink(name.c_str());
  }
  return publish_in_file(key, window_id);
}

bool LinuxPlatform::publish_in_file(const std::string& key, uint32_t window_id) {
  auto file = instance_file(key);
  if (!file) return false;
  // The file stays between runs; its lock says whether its owner runs.
  const int fd = ::open(file->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ours(st) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      !fill_block(fd, window_id)) {
    ::close(fd);  // a running launcher holds it, or it cannot be trusted
    return false;
  }
  instance_fd_ = fd;
  instance_file_ = *file;
  return true;
}

void LinuxPlatform::release_instance() {
  if (instance_fd_ < 0) return;
  // Removed while still locked: a launcher starting now finds no running owner
  // either way.
  if (!instance_name_.empty()) ::shm_unlink(instance_name_.c_str());
  if (!instance_file_.empty()) ::unlink(instance_file_.c_str());
  ::close(instance_fd_);
  instance_fd_ = -1;
  instance_name_.clear();
  instance_file_.clear();
}

}  // namespace quorvix
