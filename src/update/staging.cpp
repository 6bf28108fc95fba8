#include "update/staging.hpp"

#include <string>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/files.hpp"
#include "base/paths.hpp"
#include "update/safe_names.hpp"

namespace quorvix {

namespace fs = std::filesystem;

StagingFolder::~StagingFolder() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);  // our own fresh folder: plain files only, no links
}

bool StagingFolder::open() {
  if (!dir_.empty()) return true;
  std::error_code ec;
  for (fs::path p = root_; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    made_.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(root_, ec);
  if (ec || !fs::is_directory(root_, ec)) {
    abandon();
    return false;
  }
  // A name another writer cannot share: create_directory fails on an existing one.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const fs::path candidate = temp_sibling(root_ / "unpack");
    if (fs::create_directory(candidate, ec) && !ec) {
      dir_ = candidate;
      return true;
    }
  }
  abandon();
  return false;
}

std::FILE* StagingFolder::create(fs::path& staged) {
  if (dir_.empty()) return nullptr;
  staged = dir_ / std::to_string(next_++);
  // Created new and never through a link, as every file the update writes.
  return open_new_file(staged);
}

void StagingFolder::finish(const fs::path& staged) {
  unflushed_.push_back(staged);
}

void StagingFolder::flush() {
#ifdef __linux__
  // One flush of the file system costs about what one file's does; per file,
  // an archive of 20,000 small entries spent most of its time flushing.
  if (unflushed_.size() > 1) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (ok) {
      unflushed_.clear();
      return;
    }
  }
#endif
  for (const fs::path& p : unflushed_) {
    if (sync_file(p)) continue;
    std::error_code ec;
    fs::remove(p, ec);  // place() then refuses it
  }
  unflushed_.clear();
}

std::optional<fs::path> StagingFolder::write(std::string_view bytes) {
  fs::path staged;
  std::FILE* out = create(staged);
  if (!out) return std::nullopt;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0) ok = false;
  if (ok) {
    finish(staged);
    return staged;
  }
  std::error_code ec;
  fs::remove(staged, ec);
  return std::nullopt;
}

bool StagingFolder::place(const fs::path& staged, const fs::path& target) {
  if (!unflushed_.empty()) flush();
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(staged, ec))) return false;
  fs::create_directories(target.parent_path(), ec);
  // Created folders are checked again: a link inside the folder may point out.
  if (ec || !stays_inside(root_, target.parent_path())) return false;
  const fs::file_status old = fs::symlink_status(target, ec);
  if (fs::is_directory(old)) return false;
  if (fs::is_regular_file(old)) fs::permissions(staged, old.permissions(), fs::perm_options::replace, ec);
  return replace_file(staged, target, ec);
}

void StagingFolder::abandon() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  dir_.clear();
  for (const fs::path& p : made_) fs::remove(p, ec);  // fails, and stops nothing, when not empty
  made_.clear();
}

}  // namespace quorvix
