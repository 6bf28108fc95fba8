/*
 * Makes uniquely named scratch folders that are deleted with their owner, and locates built
 * programs under QUORVIX_BIN_DIR.
 */
#include "support/test_support.hpp"

#include <atomic>
#include <chrono>

#include "base/paths.hpp"
#include "base/system.hpp"

namespace quorvix::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter separates folders made within one process; the clock value helps when a process id
  // is reused.
  path_ = std::filesystem::temp_directory_path() / ("quorvix-test-" + std::to_string(current_process_id()) + "-" +
                                                    std::to_string(counter++) + "-" + std::to_string(stamp));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path built_program(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(QUORVIX_BIN_DIR) / (name + ".exe");
#else
  return std::filesystem::path(QUORVIX_BIN_DIR) / name;
#endif
}

}  // namespace quorvix::test
