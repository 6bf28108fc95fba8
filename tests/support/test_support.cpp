#include "support/test_support.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace quorvix::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("quorvix-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(stamp));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path built_program(const std::string& name) {
  return std::filesystem::path(QUORVIX_BIN_DIR) / name;
}

}  // namespace quorvix::test
