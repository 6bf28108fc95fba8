#pragma once
// The download engine the tests drive: the build's own copy next to the test
// programs when there is one (the Windows build puts its cross-built aria2c.exe
// there), else aria2c from PATH.
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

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

// The launcher talks to its engine only once the system has named the engine as
// the owner of the listener on its port. Wine cannot name one (its server holds
// every socket), so there the engine always counts as refused; everywhere else
// the owner is known (not asked of the check itself, which would then excuse its own fault).
inline bool listener_owners_known() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return true;
#endif
}

inline constexpr const char* kNoListenerOwners =
    "the system cannot name a listener's owner (wine): the engine counts as refused there";

}  // namespace quorvix::test
