#pragma once
// MD5: nettle for data in memory; files and streams through OpenSSL's faster
// code where it is linked (not the Windows build).
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvix {

std::string md5_raw(std::string_view data);  // 16 bytes
std::string md5_hex(std::string_view data);  // 32 lowercase hex digits
// Streams the file; nullopt when it cannot be read.
std::optional<std::string> md5_file_hex(const std::filesystem::path& file);

// MD5 of data that arrives piece by piece.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::string_view data);
  // 32 lowercase hex digits; nullopt when the digest failed. Ends the digest.
  std::optional<std::string> hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// MD5 computed on a thread of its own while the data still arrives, so that a
// download and its digest take about as long as the slower of the two. The
// caller's bytes are copied into blocks; at most kMaxQueued blocks wait, and a
// caller that gets ahead waits for the digest to catch up (memory stays bounded).
class Md5Pipe {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kMaxQueued = 16;
  Md5Pipe();
  ~Md5Pipe();  // an unfinished digest is abandoned
  Md5Pipe(const Md5Pipe&) = delete;
  Md5Pipe& operator=(const Md5Pipe&) = delete;
  void update(std::string_view data);
  // Waits for the digest of everything given; nullopt when it failed.
  std::optional<std::string> finish();

 private:
  void push(bool last);
  void run();

  Md5 md5_;
  std::string block_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool last_ = false;
  bool done_ = false;
  std::optional<std::string> result_;
  std::thread thread_;
};

}  // namespace quorvix
