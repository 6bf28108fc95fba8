#pragma once
// Shared test fixtures.
#include <filesystem>
#include <string>

namespace quorvix::test {

// A fresh folder under the system temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Path of a program built by this project (bin/ of the build tree).
std::filesystem::path built_program(const std::string& name);

}  // namespace quorvix::test
