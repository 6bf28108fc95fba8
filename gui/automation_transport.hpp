#pragma once
// The automation channel's transport: how a peer reaches the channel and is
// admitted, one file per system (gui/linux/automation_transport.cpp,
// gui/windows/automation_transport.cpp). The protocol on top is shared
// (automation.cpp).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quorvix::gui {

// One accepted connection. read and write run on the connection's own thread;
// shutdown may come from any thread.
class AutomationConnection {
 public:
  virtual ~AutomationConnection() = default;
  // Run before any request: an empty text when the peer is admitted, otherwise
  // the reason, which is sent back before the connection is closed.
  virtual std::string admit() = 0;
  // Blocks until bytes arrive; their count, 0 at the end or after shutdown,
  // negative on an error.
  virtual long read(char* buf, size_t size) = 0;
  // Sends every byte, or stops at the first failure.
  virtual void write_all(std::string_view bytes) = 0;
  // Wakes a blocked read and makes every further one end.
  virtual void shutdown() = 0;
};

class AutomationListener {
 public:
  virtual ~AutomationListener() = default;
  // Blocks for the next connection; null once shut down or failed for good.
  virtual std::unique_ptr<AutomationConnection> accept() = 0;
  // Wakes a blocked accept and makes every further one return null.
  virtual void shutdown() = 0;
  // Removes what the channel made at its address. Any thread.
  virtual void remove_endpoint() = 0;
};

// Opens the channel at `address` (QUORVIX_AUTOMATION); null, with the reason on
// stderr, when it may not or cannot be opened.
std::unique_ptr<AutomationListener> open_automation_listener(const std::string& address);

// Creates `path` as a new file holding `bytes`, readable by the user alone: an
// existing file or link there is neither replaced nor followed. An error text,
// empty on success; nothing is left behind on failure.
std::string write_new_file(const std::string& path, std::string_view bytes);

}  // namespace quorvix::gui
