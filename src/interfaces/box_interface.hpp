#pragma once
// Binding of the game-interface library "BoxInterface.dll": prepares and starts
// the game client (launch mode 2) and builds and decodes the login server's
// account messages (account mode 2). The library is loaded on the first call
// (interfaces/library_loader.hpp); every call reports a missing library or
// export as a LibraryError instead of calling through a null address, so each
// caller can take its own failure path ("NewGomError:1", "RegisterAccount
// Error", ...).
//
// Threads: every call is made on the UI thread. The library may run the unpack
// and started callbacks on its own threads; the binding copies their values and
// posts them to the Dispatcher, so the std::function callbacks below always run
// on the UI thread, after the call that registered them has returned. Decode
// results are different: the library reports them during DecodeMessageStream,
// and the binding hands them to `on_result` before decode_message_stream
// returns, on the calling thread, in the library's order.
//
// The C callbacks carry no context, so their targets live in one process-wide
// slot per kind: the newest unpack_game / start_game replaces the older one's
// callbacks. Only one BoxInterface is meant to exist; the Dispatcher must
// outlive it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "base/dispatch.hpp"
#include "interfaces/library_loader.hpp"

namespace quorvix {

class BoxInterface {
 public:
  using ResultFn = std::function<void(int32_t kind, int64_t code, std::string_view data)>;

  // `folders` are searched in order for "BoxInterface.dll" on first use.
  BoxInterface(std::vector<std::filesystem::path> folders, Dispatcher& ui);
  ~BoxInterface();
  BoxInterface(const BoxInterface&) = delete;
  BoxInterface& operator=(const BoxInterface&) = delete;

  // Loads the library now and checks that it has every export a launch uses
  // (InitGame, UnpackGame, StartGame), or every export of the account requests
  // (RegisterAccount, ChangePassword, ForgotPassword, RandomCode,
  // DecodeMessageStream). A caller that must not start a sequence it cannot
  // finish (the launch waits for the unpack's done callback) asks first.
  tl::expected<void, LibraryError> require_launch_calls();
  tl::expected<void, LibraryError> require_account_calls();

  // InitGame: the game handle, 0 when the library refuses. Texts are GBK; the
  // folder ends with its separator.
  tl::expected<intptr_t, LibraryError> init_game(const std::string& client_key, const std::string& game_dir,
                                                 const std::string& client_exe, const std::string& client_dat,
                                                 intptr_t window, int32_t process_id);

  // UnpackGame: returns at once. `on_progress(percent)` for each step, then
  // `on_done()` once, on the UI thread. On an error nothing is called back.
  tl::expected<void, LibraryError> unpack_game(intptr_t handle, std::function<void()> on_done,
                                               std::function<void(int percent)> on_progress);

  // StartGame with the 756-byte start record (a shorter one is zero-padded, a
  // longer one cut) and the wait of 5000 ms. The library's result: >= 0 started,
  // -1..-4 refused. `on_started` runs on the UI thread when the library reports
  // the client up.
  tl::expected<int32_t, LibraryError> start_game(intptr_t handle, std::string_view record,
                                                 std::function<void()> on_started);

  // Request builders. `buffer` is made 8192 zero bytes, then filled by the
  // library; the result is the library's (positive: the request is there).
  // The records are zero-padded or cut to 174 and 101 bytes.
  tl::expected<int32_t, LibraryError> register_account(std::string_view record174, std::string_view record101,
                                                       std::string& buffer);
  tl::expected<int32_t, LibraryError> change_password(const std::string& account, const std::string& old_password,
                                                      const std::string& new_password, std::string& buffer);
  tl::expected<int32_t, LibraryError> forgot_password(const std::string& account, const std::string& question1,
                                                      const std::string& answer1, const std::string& question2,
                                                      const std::string& answer2, const std::string& birthday,
                                                      std::string& buffer);
  // RandomCode with the points (left, top) in order; `buffer` as above.
  tl::expected<void, LibraryError> random_code(const std::vector<std::pair<int32_t, int32_t>>& points,
                                               std::string& buffer);

  // DecodeMessageStream: the library's result (non-zero: consumed, 1 for a
  // complete stream). `on_result` runs once per decoded result before the return.
  tl::expected<int32_t, LibraryError> decode_message_stream(std::string_view bytes, const ResultFn& on_result);

  // The process-wide slots the C callbacks reach; public for the .cpp's trampolines.
  struct Shared;

 private:
  LazyLibrary library_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvix
