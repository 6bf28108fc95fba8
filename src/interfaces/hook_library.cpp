/*
 * Carries requests out to the hook library and its messages back to the UI thread. Each call looks
 * up its export through the lazy loader. init() records the message callback and a weak reference
 * to the object's shared state in one process-wide slot, which the C callback reads under the
 * slot's mutex. The message then passes through the Dispatcher, where that reference is checked
 * again before delivery.
 */
#include "interfaces/hook_library.hpp"

#include <cstring>
#include <mutex>

#include "interfaces/closed_abi.hpp"

namespace quorvix {

struct HookLibrary::Shared {
  Dispatcher* ui = nullptr;
};

namespace {

struct Slot {
  std::mutex mu;
  std::weak_ptr<HookLibrary::Shared> owner;
  HookLibrary::MessageFn on_message;
};

Slot& slot() {
  static Slot* s = new Slot;  // never destroyed: the library's thread may call back during exit
  return *s;
}

void QUORVIX_CLOSED_CALL on_hook_message(int32_t length, const char* message, int32_t, const char* extra, int32_t) {
  // Copy before returning: the library owns both buffers only for this call.
  std::string text;
  if (message && length > 0) text.assign(message, static_cast<size_t>(length));
  std::string extra_text = extra ? std::string(extra) : std::string();
  auto& s = slot();
  std::unique_lock lock(s.mu);
  auto owner = s.owner.lock();
  if (!owner || !s.on_message) return;
  auto fn = s.on_message;
  std::weak_ptr<HookLibrary::Shared> weak = owner;
  // Released before posting, so the slot's mutex is not held while Dispatcher code runs.
  lock.unlock();
  owner->ui->post([weak, fn, text = std::move(text), extra_text = std::move(extra_text)] {
    // The object may be destroyed while the message is queued; the weak reference then fails and
    // the message is dropped.
    if (weak.lock()) fn(text, extra_text);
  });
}

}  // namespace

HookLibrary::HookLibrary(std::vector<std::filesystem::path> folders, Dispatcher& ui)
    : library_(kHookLibraryName, std::move(folders)), shared_(std::make_shared<Shared>()) {
  shared_->ui = &ui;
}

HookLibrary::~HookLibrary() {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  // Clears the slot only while it is still this object's, so a newer init() by another object
  // keeps its registration.
  if (s.owner.lock() == shared_) {
    s.owner.reset();
    s.on_message = nullptr;
  }
}

tl::expected<int32_t, LibraryError> HookLibrary::init(const std::string& host, int32_t port, MessageFn on_message) {
  auto fn = library_.function<QvHookInitFn>("Init");
  if (!fn) return tl::unexpected(fn.error());
  {
    // Filled before Init is called, since a message may arrive before Init returns; the block ends
    // the lock first, so such a callback can take it.
    auto& s = slot();
    std::lock_guard lock(s.mu);
    s.owner = shared_;
    s.on_message = std::move(on_message);
  }
  return (*fn)(host.c_str(), static_cast<int32_t>(host.size()), port, &on_hook_message);
}

tl::expected<int32_t, LibraryError> HookLibrary::process_msg_begin(const std::string& request, int32_t kind) {
  return library_.function<QvHookProcessMsgBeginFn>("HookProcessMsgBegin").map([&](QvHookProcessMsgBeginFn fn) {
    return fn(request.c_str(), static_cast<int32_t>(request.size()), kind);
  });
}

tl::expected<void, LibraryError> HookLibrary::uninit() {
  auto fn = library_.function<QvHookUnInitFn>("UnInit");
  if (!fn) return tl::unexpected(fn.error());
  (*fn)();
  return {};
}

}  // namespace quorvix
