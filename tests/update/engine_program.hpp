#pragma once
// The download engine the tests drive: the build's own copy next to the test
// programs when there is one (the Windows build puts its cross-built aria2c.exe
// there), else aria2c from PATH.
#include <filesystem>
#include <string>

#include "base/paths.hpp"
#include "base/system.hpp"
#include "support/loopback.hpp"
#include "support/system_platform.hpp"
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
// every socket), so there the engine always counts as refused.
inline bool listener_owners_known() {
  SystemPlatform platform;
  LoopbackListener listener;
  return platform.listener_owned_by(listener.port(), static_cast<int>(current_process_id())) == ListenerOwner::owned;
}

// The engine is there and the launcher will talk to it.
inline bool engine_answers() {
  return have_engine() && listener_owners_known();
}

inline constexpr const char* kNoEngineAnswers =
    "needs the engine to answer: aria2c is missing, or the system cannot name a listener's owner (wine)";

}  // namespace quorvix::test
