/*
 * Forwards calls to the library's C exports and routes what the library calls back to the object
 * that asked. Unpack, start and decode each store their targets in the process-wide slots under
 * the mutex, release it, and then enter the library. The unpack and started trampolines post the
 * stored function to the owner's Dispatcher with a weak reference, which is checked again when the
 * posted task runs. Decode results are collected in a vector local to the call and handed over
 * once the library has returned.
 */
#include "interfaces/box_interface.hpp"

#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "interfaces/closed_abi.hpp"

namespace quorvix {

namespace {
// Lengths of the fixed records; the library gets a bare pointer without a size, so fixed_size must
// bring the caller's bytes to exactly these lengths first.
constexpr size_t kStartRecordBytes = 756;
constexpr size_t kRecord174 = 174;
constexpr size_t kRecord101 = 101;

// Starts from `size` zero bytes and overwrites the front: at size 174, a 100-byte input keeps its
// bytes and gains 74 zeros, while a 200-byte input loses its last 26.
std::string fixed_size(std::string_view bytes, size_t size) {
  std::string out(size, '\0');
  std::copy_n(bytes.begin(), std::min(bytes.size(), size), out.begin());
  return out;
}

// Replaces length and content together, so nothing of an earlier request stays behind. The string
// keeps this full length after the library has filled it.
void fresh_buffer(std::string& buffer) {
  buffer.assign(static_cast<size_t>(kBoxRequestBufferSize), '\0');
}
}  // namespace

// The targets of the C callbacks. One instance per BoxInterface; the slots below
// point at the newest one. Callbacks that find their owner gone deliver nothing.
struct BoxInterface::Shared {
  // Not owned. Set in the constructor before a slot can refer to this object, so the trampolines
  // read it after releasing the mutex.
  Dispatcher* ui = nullptr;
};

namespace {

// Owns a copy of the data, because the handlers run after the library's callback has returned.
struct DecodedResult {
  int32_t kind;
  int64_t code;
  std::string data;
};

// One mutex guards all the fields. The owners are weak, so a filled slot does not keep the state
// of a destroyed BoxInterface alive.
struct Slots {
  std::mutex mu;
  std::weak_ptr<BoxInterface::Shared> unpack_owner;
  std::function<void()> unpack_done;
  std::function<void(int)> unpack_progress;
  std::weak_ptr<BoxInterface::Shared> start_owner;
  std::function<void()> started;
  // Set while a decode call runs: results reported by the library go here,
  // whichever thread reports them.
  std::vector<DecodedResult>* decoding = nullptr;
};

Slots& slots() {
  static Slots* s = new Slots;  // never destroyed: a library thread may call back during exit
  return *s;
}

// Copies the function instead of moving it out, because more steps may follow. The lock is
// released before posting, so Dispatcher code does not run under the slot mutex.
void QUORVIX_CLOSED_CALL on_unpack_progress(int32_t /*step*/, int32_t percent) {
  auto& s = slots();
  std::unique_lock lock(s.mu);
  auto owner = s.unpack_owner.lock();
  if (!owner || !s.unpack_progress) return;
  auto fn = s.unpack_progress;
  std::weak_ptr<BoxInterface::Shared> weak = owner;
  lock.unlock();
  owner->ui->post([weak, fn, percent] {
    if (weak.lock()) fn(percent);
  });
}

// Moves the callback out, so a second report finds the slot empty and posts nothing. Progress
// tasks posted earlier hold their own copy of their function and are not affected by the clearing.
void QUORVIX_CLOSED_CALL on_unpack_done(int32_t /*status*/) {
  auto& s = slots();
  std::unique_lock lock(s.mu);
  auto owner = s.unpack_owner.lock();
  if (!owner || !s.unpack_done) return;
  auto fn = std::move(s.unpack_done);
  // The work has ended: later calls of either callback belong to nobody.
  s.unpack_done = nullptr;
  s.unpack_progress = nullptr;
  s.unpack_owner.reset();
  std::weak_ptr<BoxInterface::Shared> weak = owner;
  lock.unlock();
  owner->ui->post([weak, fn] {
    if (weak.lock()) fn();
  });
}

// Uses the start slot, separate from the unpack's, so neither callback clears the other's target.
// The arguments are ignored: being called is the whole message.
void QUORVIX_CLOSED_CALL started_trampoline(int32_t, int32_t, const char*, int32_t) {
  auto& s = slots();
  std::unique_lock lock(s.mu);
  auto owner = s.start_owner.lock();
  if (!owner || !s.started) return;
  auto fn = std::move(s.started);
  s.started = nullptr;
  s.start_owner.reset();
  std::weak_ptr<BoxInterface::Shared> weak = owner;
  lock.unlock();
  owner->ui->post([weak, fn] {
    if (weak.lock()) fn();
  });
}

// Appends under the mutex, so reports from different threads cannot corrupt the vector. A null
// pointer or a length of zero or less is recorded as a result with empty data, not dropped.
void QUORVIX_CLOSED_CALL on_box_result(int32_t kind, int64_t code, const uint8_t* data, int32_t length) {
  auto& s = slots();
  std::lock_guard lock(s.mu);
  if (!s.decoding) return;  // outside a decode call: nobody asked
  std::string bytes;
  if (data && length > 0) bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  s.decoding->push_back({kind, code, std::move(bytes)});
}

}  // namespace

BoxInterface::BoxInterface(std::vector<std::filesystem::path> folders, Dispatcher& ui)
    : library_(kBoxLibraryName, std::move(folders)), shared_(std::make_shared<Shared>()) {
  shared_->ui = &ui;
}

// Clears a slot only while it still belongs to this object; one taken over by another BoxInterface
// keeps its callbacks.
BoxInterface::~BoxInterface() {
  auto& s = slots();
  std::lock_guard lock(s.mu);
  if (s.unpack_owner.lock() == shared_) {
    s.unpack_owner.reset();
    s.unpack_done = nullptr;
    s.unpack_progress = nullptr;
  }
  if (s.start_owner.lock() == shared_) {
    s.start_owner.reset();
    s.started = nullptr;
  }
}

namespace {
// Stops at the first name that does not resolve and returns that error.
tl::expected<void, LibraryError> require_all(LazyLibrary& library, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (auto found = library.resolve(name); !found) return tl::unexpected(found.error());
  return {};
}
}  // namespace

tl::expected<void, LibraryError> BoxInterface::require_launch_calls() {
  return require_all(library_, {"InitGame", "UnpackGame", "StartGame"});
}

tl::expected<void, LibraryError> BoxInterface::require_account_calls() {
  return require_all(library_,
                     {"RegisterAccount", "ChangePassword", "ForgotPassword", "RandomCode", "DecodeMessageStream"});
}

tl::expected<intptr_t, LibraryError> BoxInterface::init_game(const std::string& client_key, const std::string& game_dir,
                                                             const std::string& client_exe,
                                                             const std::string& client_dat, intptr_t window,
                                                             int32_t process_id) {
  return library_.function<QvInitGameFn>("InitGame").map([&](QvInitGameFn fn) {
    return fn(client_key.c_str(), game_dir.c_str(), client_exe.c_str(), client_dat.c_str(), window, process_id);
  });
}

tl::expected<void, LibraryError> BoxInterface::unpack_game(intptr_t handle, std::function<void()> on_done,
                                                           std::function<void(int percent)> on_progress) {
  auto fn = library_.function<QvUnpackGameFn>("UnpackGame");
  // Returning before the slots are touched leaves the callbacks of an earlier unpack in place.
  if (!fn) return tl::unexpected(fn.error());
  {
    // Filled before the library is entered, since a callback may arrive before the call returns.
    // The scope ends the lock first, because the trampolines take the same mutex.
    auto& s = slots();
    std::lock_guard lock(s.mu);
    s.unpack_owner = shared_;
    s.unpack_done = std::move(on_done);
    s.unpack_progress = std::move(on_progress);
  }
  (*fn)(handle, &on_unpack_done, &on_unpack_progress);
  return {};
}

tl::expected<int32_t, LibraryError> BoxInterface::start_game(intptr_t handle, std::string_view record,
                                                             std::function<void()> on_started) {
  auto fn = library_.function<QvStartGameFn>("StartGame");
  if (!fn) return tl::unexpected(fn.error());
  {
    auto& s = slots();
    std::lock_guard lock(s.mu);
    s.start_owner = shared_;
    s.started = std::move(on_started);
  }
  const std::string full = fixed_size(record, kStartRecordBytes);
  return (*fn)(handle, reinterpret_cast<const uint8_t*>(full.data()), &started_trampoline, 5000);
}

tl::expected<int32_t, LibraryError> BoxInterface::register_account(std::string_view record174,
                                                                   std::string_view record101, std::string& buffer) {
  // Padding and clearing happen inside the lambda, which map runs only when the export was found;
  // on a LibraryError `buffer` keeps its old content.
  return library_.function<QvRegisterAccountFn>("RegisterAccount").map([&](QvRegisterAccountFn fn) {
    const std::string a = fixed_size(record174, kRecord174);
    const std::string b = fixed_size(record101, kRecord101);
    fresh_buffer(buffer);
    return fn(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()), buffer.data(),
              kBoxRequestBufferSize);
  });
}

tl::expected<int32_t, LibraryError> BoxInterface::change_password(const std::string& account,
                                                                  const std::string& old_password,
                                                                  const std::string& new_password,
                                                                  std::string& buffer) {
  return library_.function<QvChangePasswordFn>("ChangePassword").map([&](QvChangePasswordFn fn) {
    fresh_buffer(buffer);
    return fn(account.c_str(), old_password.c_str(), new_password.c_str(), buffer.data(), kBoxRequestBufferSize);
  });
}

tl::expected<int32_t, LibraryError> BoxInterface::forgot_password(
    const std::string& account, const std::string& question1, const std::string& answer1, const std::string& question2,
    const std::string& answer2, const std::string& birthday, std::string& buffer) {
  return library_.function<QvForgotPasswordFn>("ForgotPassword").map([&](QvForgotPasswordFn fn) {
    fresh_buffer(buffer);
    return fn(account.c_str(), question1.c_str(), answer1.c_str(), question2.c_str(), answer2.c_str(), birthday.c_str(),
              buffer.data(), kBoxRequestBufferSize);
  });
}

tl::expected<void, LibraryError> BoxInterface::random_code(const std::vector<std::pair<int32_t, int32_t>>& points,
                                                           std::string& buffer) {
  auto fn = library_.function<QvRandomCodeFn>("RandomCode");
  if (!fn) return tl::unexpected(fn.error());
  // The library takes a flat array and a count of points, not of integers: (10,20) and (30,40)
  // become 10, 20, 30, 40 with a count of 2.
  std::vector<int32_t> flat;
  flat.reserve(points.size() * 2);
  for (const auto& [left, top] : points) {
    flat.push_back(left);
    flat.push_back(top);
  }
  fresh_buffer(buffer);
  (*fn)(flat.data(), static_cast<int32_t>(points.size()), buffer.data(), kBoxRequestBufferSize);
  return {};
}

tl::expected<int32_t, LibraryError> BoxInterface::decode_message_stream(std::string_view bytes,
                                                                        const ResultFn& on_result) {
  auto fn = library_.function<QvDecodeMessageStreamFn>("DecodeMessageStream");
  if (!fn) return tl::unexpected(fn.error());
  std::vector<DecodedResult> results;
  auto& s = slots();
  {
    // Held just for the assignment: on_box_result locks the same mutex while the library call
    // below is running.
    std::lock_guard lock(s.mu);
    s.decoding = &results;
  }
  // The export takes a 32-bit length, so longer input is cut to INT32_MAX bytes instead of
  // wrapping to a wrong or negative length.
  const int32_t length = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
  const int32_t rc = (*fn)(reinterpret_cast<const uint8_t*>(bytes.data()), length, &on_box_result);
  {
    // Cleared before `results` goes out of scope, so a late report is dropped instead of reaching
    // a dead vector. Doing it before the handlers run also lets one of them start its own decode
    // without adding to the list being walked.
    std::lock_guard lock(s.mu);
    s.decoding = nullptr;
  }
  // Run outside the lock: a handler may itself call into the binding.
  for (const auto& r : results)
    if (on_result) on_result(r.kind, r.code, r.data);
  return rc;
}

}  // namespace quorvix
