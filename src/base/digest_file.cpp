// The file and stream digests live apart from md5_raw: they call libcrypto on
// Linux, and a program that only digests bytes in memory (the small
// quorvix-tool) then does not load that library at start.
#include <nettle/md5.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include "base/digest.hpp"
#include "base/text.hpp"

namespace quorvix {

std::optional<std::string> md5_file_hex(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Large blocks straight into one buffer: a file of any size costs this much memory.
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> buf(kBlock);
  Md5 md5;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    if (got > 0) md5.update(std::string_view(buf.data(), static_cast<size_t>(got)));
  }
  if (in.bad()) return std::nullopt;
  return md5.hex();
}

#ifdef _WIN32
struct Md5::State {
  md5_ctx ctx;
};
Md5::Md5() : state_(std::make_unique<State>()) {
  md5_init(&state_->ctx);
}
void Md5::update(std::string_view data) {
  md5_update(&state_->ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
}
std::optional<std::string> Md5::hex() {
  std::string raw(MD5_DIGEST_SIZE, '\0');
  md5_digest(&state_->ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(raw.data()));
  return to_hex(raw, false);
}
#else
struct Md5::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = true;
};
Md5::Md5() : state_(std::make_unique<State>()) {
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) == 1;
}
void Md5::update(std::string_view data) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()) == 1;
}
std::optional<std::string> Md5::hex() {
  std::string raw(MD5_DIGEST_SIZE, '\0');
  unsigned int len = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
      len != MD5_DIGEST_SIZE)
    return std::nullopt;
  state_->ok = false;
  return to_hex(raw, false);
}
#endif
Md5::~Md5() = default;

Md5Pipe::Md5Pipe() : thread_([this] { run(); }) {}

Md5Pipe::~Md5Pipe() {
  {
    std::lock_guard lock(mu_);
    queue_.clear();
    last_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void Md5Pipe::update(std::string_view data) {
  while (!data.empty()) {
    if (block_.capacity() < kBlock) block_.reserve(kBlock);
    const size_t n = std::min(data.size(), kBlock - block_.size());
    block_.append(data.substr(0, n));
    data.remove_prefix(n);
    if (block_.size() == kBlock) push(false);
  }
}

void Md5Pipe::push(bool last) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  if (!block_.empty()) queue_.push_back(std::exchange(block_, {}));
  last_ = last_ || last;
  cv_.notify_all();
}

std::optional<std::string> Md5Pipe::finish() {
  push(true);
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return done_; });
  return result_;
}

void Md5Pipe::run() {
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty() || last_; });
      if (queue_.empty()) break;  // last_ and nothing left
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    cv_.notify_all();  // room for the caller
    md5_.update(block);
  }
  std::optional<std::string> hex = md5_.hex();
  {
    std::lock_guard lock(mu_);
    result_ = std::move(hex);
    done_ = true;
  }
  cv_.notify_all();
}

}  // namespace quorvix
