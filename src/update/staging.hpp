#pragma once
// A private folder inside a target folder where files are made whole before any
// of them is put in place, so work that is refused halfway (an archive over its
// limit, a stream that breaks its own sizes) leaves nothing new behind.
//
// The staging folder is created fresh (never an existing one) under `root`, on
// the same file system as every target inside `root`, so placing a staged file
// is one rename. The destructor removes the staging folder with whatever is
// still in it; abandon() also removes the folders open() had to create, when
// they are still empty. Not thread-safe; one owner.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvix {

class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path root) : root_(std::move(root)) {}
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Creates `root` when missing and the staging folder inside it. False when
  // either cannot be made.
  bool open();
  // A fresh file in the staging folder, opened for writing; the caller writes,
  // closes and hands the path to finish(). nullptr when it cannot be created.
  std::FILE* create(std::filesystem::path& staged);
  // Marks a closed staged file whole. Finished files reach the disk together,
  // before the first place().
  void finish(const std::filesystem::path& staged);
  // A finished staged file holding `bytes`; nullopt on failure (nothing left).
  std::optional<std::filesystem::path> write(std::string_view bytes);
  // Renames a staged file over `target`, creating the target's folders. The
  // first call flushes every finished file to disk (Linux: one flush of the
  // file system for many files, not one per file); a file that fails to flush
  // is never placed. Refused when the target's folder (links followed) is not
  // inside `root` or the target is a folder. A replaced file keeps its
  // permissions. False leaves the target as it was.
  bool place(const std::filesystem::path& staged, const std::filesystem::path& target);
  // Undoes open(): the staging folder goes, and so do the folders open() made
  // when nothing was put in them.
  void abandon();

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path dir_;
  void flush();

  std::vector<std::filesystem::path> made_;       // folders open() created, deepest first
  std::vector<std::filesystem::path> unflushed_;  // finished, not yet flushed
  unsigned next_ = 0;
};

}  // namespace quorvix
