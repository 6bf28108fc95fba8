#pragma once
// The download engine the tests drive: the build's own copy next to the test
// programs when there is one (the Windows build puts its cross-built aria2c.exe
// there), else aria2c from PATH.
#include <filesystem>
#include <string>

#include "base/paths.hpp"
#include "support/test_support.hpp"
#include "update/download_engine.hpp"

namespace quorvix::test {

inline std::string engine_program() {
  const std::filesystem::path built = built_program("aria2c");
  std::error_code ec;
  return std::filesystem::is_regular_file(built, ec) ? path_to_utf8(built) : std::string("aria2c");
}

inline bool have_engine() {
  return !find_engine_program(engine_program()).empty();
}

}  // namespace quorvix::test
