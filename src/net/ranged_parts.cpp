#include "net/ranged_parts.hpp"

#include <algorithm>
#include <chrono>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/text.hpp"

namespace quorvix::http_wire {
namespace {

#ifndef _WIN32
// The whole of [at, at + len) through pwrite or pread, however many calls it takes.
template <typename Call, typename Byte>
bool whole_at(Call call, int fd, Byte* data, size_t len, int64_t at) {
  while (len > 0) {
    const ssize_t n = call(fd, data, len, static_cast<off_t>(at));
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}
bool write_at(int fd, const char* data, size_t len, int64_t at) {
  return whole_at(::pwrite, fd, data, len, at);
}
bool read_at(int fd, char* data, size_t len, int64_t at) {
  return whole_at(::pread, fd, data, len, at);
}
bool presize(int fd, int64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}
#else
// The Windows build never splits a download (start gives null there).
bool write_at(int, const char*, size_t, int64_t) {
  return false;
}
bool read_at(int, char*, size_t, int64_t) {
  return false;
}
bool presize(int, int64_t) {
  return false;
}
#endif

}  // namespace

bool cut_file(std::FILE* file, int64_t size) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _chsize_s(_fileno(file), size) == 0;
#else
  return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

std::unique_ptr<RangedParts> RangedParts::start(const Wire& first_wire, const Exchange& first, int64_t length, int fd,
                                                int64_t split_bytes, const HttpConfig& config) {
#ifdef _WIN32
  return nullptr;
#endif
  if (split_bytes <= 0 || length < split_bytes || length < kDownloadConnections || fd < 0) return nullptr;
  if (first.status < 200 || first.status > 299) return nullptr;
  if (!iequals_ascii(header_value(first.header_lines, "Accept-Ranges"), "bytes")) return nullptr;
  std::unique_ptr<RangedParts> parts(new RangedParts);
  // Only a strong validator ties the parts to the first response's version.
  const std::string etag = header_value(first.header_lines, "ETag");
  if (!etag.empty() && !etag.starts_with("W/")) {
    parts->validator_header_ = "ETag";
    parts->validator_ = etag;
  } else if (std::string modified = header_value(first.header_lines, "Last-Modified"); !modified.empty()) {
    parts->validator_header_ = "Last-Modified";
    parts->validator_ = modified;
  } else {
    return nullptr;
  }
  if (!presize(fd, length)) return nullptr;
  parts->fd_ = fd;
  parts->length_ = length;
  const int64_t each = length / kDownloadConnections;
  parts->first_end_ = each;
  for (int k = 1; k < kDownloadConnections; ++k) {
    auto part = std::make_unique<Part>();
    part->from = each * k;
    part->to = k + 1 == kDownloadConnections ? length : each * (k + 1);
    parts->parts_.push_back(std::move(part));
  }
  // The caller's stop ends the parts as well.
  Wire base = first_wire;
  base.on_body = nullptr;
  base.stop = parts->stop_.get_token();
  base.follow = true;
  std::erase_if(base.headers, [](const std::string& l) {
    return istarts_with(l, "Range:") || istarts_with(l, "If-Range:") || istarts_with(l, "Connection:");
  });
  base.headers.push_back("If-Range: " + parts->validator_);
  base.headers.push_back("Connection: close");
  parts->caller_stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      first_wire.stop, std::function<void()>([s = parts->stop_]() mutable { s.request_stop(); }));
  for (size_t i = 0; i < parts->parts_.size(); ++i) {
    Part& p = *parts->parts_[i];
    Wire w = base;
    w.headers.push_back("Range: bytes=" + std::to_string(p.from) + "-" + std::to_string(p.to - 1));
    w.max_body = p.to - p.from;
    p.thread = std::thread(
        [raw = parts.get(), i, w = std::move(w), config]() mutable { raw->run_part(i, std::move(w), config); });
  }
  return parts;
}

RangedParts::~RangedParts() {
  abandon();
}

void RangedParts::run_part(size_t index, Wire wire, const HttpConfig& config) {
  Part& p = *parts_[index];
  const std::string range =
      "bytes " + std::to_string(p.from) + "-" + std::to_string(p.to - 1) + "/" + std::to_string(length_);
  std::vector<char> block;
  int64_t at = p.from;    // file offset of block[0]
  bool accepted = false;  // the answer is this part of this version
  bool write_failed = false;
  auto flush = [&] {
    if (block.empty()) return true;
    if (!write_at(fd_, block.data(), block.size(), at)) return false;
    at += static_cast<int64_t>(block.size());
    block.clear();
    {
      std::lock_guard lock(mu_);
      p.landed = at - p.from;
    }
    cv_.notify_all();
    return true;
  };
  wire.on_body = [&](const Exchange& ex, const char* data, size_t len) {
    if (!accepted) {
      accepted = ex.status == 206 && header_value(ex.header_lines, "Content-Range") == range &&
                 header_value(ex.header_lines, validator_header_) == validator_;
      {
        std::lock_guard lock(mu_);
        p.judged = true;
        p.accepted = accepted;
      }
      cv_.notify_all();
      if (!accepted) return false;
      block.reserve(kDownloadWriteBlock);
    }
    while (len > 0) {
      const size_t take = std::min(len, kDownloadWriteBlock - block.size());
      block.insert(block.end(), data, data + take);
      data += take;
      len -= take;
      if (block.size() == kDownloadWriteBlock && !flush()) {
        write_failed = true;
        return false;
      }
    }
    return true;
  };
  const Exchange ex = perform(wire, config);
  const bool flushed = !accepted || flush();
  {
    std::lock_guard lock(mu_);
    p.whole =
        accepted && flushed && !write_failed && ex.code == CURLE_OK && !ex.setup_failed && p.landed == p.to - p.from;
    p.judged = p.ended = true;
    p.accepted = p.accepted && p.whole;
  }
  cv_.notify_all();
}

bool RangedParts::all_accepted() {
  std::unique_lock lock(mu_);
  // Bounded by the parts themselves: each ends when its answer is judged, when
  // its transfer fails, or at once on the caller's stop.
  cv_.wait(lock, [this] { return std::all_of(parts_.begin(), parts_.end(), [](const auto& p) { return p->judged; }); });
  return std::all_of(parts_.begin(), parts_.end(), [](const auto& p) { return p->accepted; });
}

void RangedParts::abandon() {
  stop_.request_stop();
  for (auto& p : parts_)
    if (p->thread.joinable()) p->thread.join();
}

bool RangedParts::finish(const std::function<void(BytesView)>& written, const std::function<void(int64_t)>& progress) {
  std::vector<char> block(written ? kDownloadWriteBlock : 0);
  bool whole = true;
  for (auto& part : parts_) {
    Part& p = *part;
    int64_t handed = 0;  // bytes of this part given to `written`
    for (;;) {
      int64_t now_landed = 0;
      bool ended = false;
      {
        std::unique_lock lock(mu_);
        // Bounded wait: the progress keeps moving while later parts arrive.
        cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return p.ended || p.landed > handed; });
        now_landed = p.landed;
        ended = p.ended;
      }
      while (written && handed < now_landed) {
        const auto n = static_cast<size_t>(std::min<int64_t>(now_landed - handed, static_cast<int64_t>(block.size())));
        if (!read_at(fd_, block.data(), n, p.from + handed)) {
          whole = false;
          break;
        }
        written(BytesView(block.data(), n));
        handed += static_cast<int64_t>(n);
      }
      if (!written) handed = now_landed;
      if (progress) progress(landed());
      if (!whole || (ended && handed == now_landed)) break;
    }
    if (!whole || !p.whole) {
      whole = false;
      break;
    }
  }
  abandon();
  return whole;
}

int64_t RangedParts::landed() const {
  std::lock_guard lock(mu_);
  int64_t all = 0;
  for (const auto& p : parts_) all += p->landed;
  return all;
}

int64_t RangedParts::contiguous_end() const {
  std::lock_guard lock(mu_);
  int64_t end = first_end_;
  for (const auto& p : parts_) {
    if (p->from != end) break;
    end += p->landed;
    if (p->landed != p->to - p->from) break;
  }
  return end;
}

}  // namespace quorvix::http_wire
