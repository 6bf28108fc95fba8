#pragma once
// The later parts of a large download, fetched over connections of their own
// while the first connection still receives the beginning. Private to net.
//
// The first response decides: a 2xx with a Content-Length of at least the
// client's split size, "Accept-Ranges: bytes" and a strong validator (an ETag
// that is not weak, else Last-Modified). The body is then cut into equal parts;
// the first connection keeps the first part, and each later part is asked for
// with "Range: bytes=a-b" and "If-Range: <validator>". A part is written only
// when its answer is a 206 whose Content-Range is exactly "bytes a-b/<length>"
// and whose validator is the first response's: any other answer (a 200 for a
// changed file, a different length or version) writes nothing and marks the
// part failed. Each part is capped at its own length.
//
// The parts are written straight into the target file at their offsets (the
// file is pre-sized to the length) in blocks of kDownloadWriteBlock. Once the
// first connection reaches the end of its part it either stops, when every part
// has been accepted, or stops the parts and receives the rest itself. Threads: the
// parts run on threads of their own; every member is called on the thread that
// runs the download.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "net/http_exchange.hpp"

namespace quorvix::http_wire {

// Flushes `file` and cuts it to `size` bytes; false when either fails.
bool cut_file(std::FILE* file, int64_t size);

// Connections of a split download, the first one included.
inline constexpr int kDownloadConnections = 4;

class RangedParts {
 public:
  // Starts the parts when the first response allows it (see above), else null.
  // `first_wire` is the first request (its address, headers and stop token are
  // reused); `fd` the open target file; `split_bytes` the client's split size
  // (0: never split).
  static std::unique_ptr<RangedParts> start(const Wire& first_wire, const Exchange& first, int64_t length, int fd,
                                            int64_t split_bytes, const HttpConfig& config);
  ~RangedParts();  // stops and joins the parts
  RangedParts(const RangedParts&) = delete;
  RangedParts& operator=(const RangedParts&) = delete;

  // Where the first connection's part ends.
  int64_t first_end() const { return first_end_; }
  // Waits until every part's answer has been judged (or has failed): true when
  // each one is its range of the first response's version.
  bool all_accepted();
  // Stops and joins every part: the first connection takes the rest itself.
  void abandon();
  // Waits until every part has ended, handing each one's bytes, in file order,
  // to `written` (read back from the file as they land) and reporting the bytes
  // of all parts so far to `progress`. True when every part arrived whole.
  bool finish(const std::function<void(BytesView)>& written, const std::function<void(int64_t)>& progress);
  // Where the file's bytes stop being in place from its start on, counting the
  // first part as whole (for a failed download).
  int64_t contiguous_end() const;
  // Bytes of all parts written so far.
  int64_t landed() const;

 private:
  struct Part {
    int64_t from = 0, to = 0;  // [from, to)
    int64_t landed = 0;        // bytes written into the file from `from` on
    bool judged = false, accepted = false;
    bool ended = false, whole = false;
    std::thread thread;
  };
  RangedParts() = default;
  void run_part(size_t index, Wire wire, const HttpConfig& config);

  int fd_ = -1;
  int64_t length_ = 0, first_end_ = 0;
  std::string validator_header_;  // "ETag" or "Last-Modified"
  std::string validator_;
  std::stop_source stop_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> caller_stop_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace quorvix::http_wire
