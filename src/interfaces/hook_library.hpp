#pragma once
// Binding of the message hook library "Quorvix.dll", the route of account
// requests in mode 1: Init opens the library's link to the login server,
// HookProcessMsgBegin sends one request, UnInit closes the link. Answers come
// back through the message callback. The library is loaded on the first call;
// a missing library or export is reported as a LibraryError, never called.
//
// Threads: calls are made on the UI thread. The library reports messages on its
// own threads; the binding copies the message and the extra text at once and
// posts them to the Dispatcher, so `MessageFn` always runs on the UI thread. The
// C callback carries no context: the newest init() owns it. One HookLibrary per
// process; the Dispatcher must outlive it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/dispatch.hpp"
#include "interfaces/library_loader.hpp"

namespace quorvix {

class HookLibrary {
 public:
  // The message (its length in bytes as the library gave it) and the extra text
  // (up to its zero byte). GBK.
  using MessageFn = std::function<void(const std::string& message, const std::string& extra)>;

  // `folders` are searched in order for "Quorvix.dll" on first use.
  HookLibrary(std::vector<std::filesystem::path> folders, Dispatcher& ui);
  ~HookLibrary();
  HookLibrary(const HookLibrary&) = delete;
  HookLibrary& operator=(const HookLibrary&) = delete;

  // Init with the login server's address (GBK text) and port.
  tl::expected<int32_t, LibraryError> init(const std::string& host, int32_t port, MessageFn on_message);
  // HookProcessMsgBegin: kind 1 registration, 2 password recovery, 3 password change.
  tl::expected<int32_t, LibraryError> process_msg_begin(const std::string& request, int32_t kind);
  // UnInit. Messages the library reported before it are still delivered.
  tl::expected<void, LibraryError> uninit();

  struct Shared;

 private:
  LazyLibrary library_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvix
