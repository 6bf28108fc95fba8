#pragma once
// What the account windows need of the two closed libraries: the game-interface
// library's request builders and stream decoder (mode 2) and the message hook
// library's link (mode 1). The bindings that load the real libraries implement
// these interfaces; tests use fakes.
//
// Threads: every call is made on the UI thread. A decode result is delivered
// during decode_message_stream, before it returns. Hook messages may arrive on a
// library thread; the binding posts them to the UI thread before calling back.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

// Size of the request buffer the game-interface library fills.
inline constexpr size_t kLibraryBufferBytes = 8192;

// One chosen point of the verification picture (sent as two signed 32-bit LE).
struct VerifyPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const VerifyPoint&) const = default;
};

class BoxAccountLibrary {
 public:
  // kind, code, the result's data bytes. A callback: the decoder reports each
  // result it finds during one decode_message_stream call.
  using ResultFn = std::function<void(int32_t kind, int64_t code, std::string_view data)>;

  virtual ~BoxAccountLibrary() = default;
  // Each builder fills `buffer` (resized to kLibraryBufferBytes, zero filled
  // first) and returns the library's result: positive when the request is there.
  virtual int register_account(std::string_view record174, std::string_view record101, std::string& buffer) = 0;
  virtual int change_password(const std::string& account, const std::string& old_password,
                              const std::string& new_password, std::string& buffer) = 0;
  virtual int forgot_password(const std::string& account, const std::string& question1, const std::string& answer1,
                              const std::string& question2, const std::string& answer2, const std::string& birthday,
                              std::string& buffer) = 0;
  virtual void random_code(const std::vector<VerifyPoint>& points, std::string& buffer) = 0;
  // Nonzero: the bytes were consumed (1 for the retried pending bytes).
  virtual int decode_message_stream(std::string_view bytes, const ResultFn& on_result) = 0;
};

class HookAccountLibrary {
 public:
  // The message bytes and the extra text (up to its NUL). A subscription: the
  // library calls it for every message until uninit.
  using MessageFn = std::function<void(std::string_view message, std::string_view extra)>;

  virtual ~HookAccountLibrary() = default;
  virtual void init(const std::string& host, int port, MessageFn on_message) = 0;
  // kind: 1 registration, 2 password recovery, 3 password change.
  virtual void process_msg_begin(const std::string& request, int kind) = 0;
  virtual void uninit() = 0;
};

}  // namespace quorvix
