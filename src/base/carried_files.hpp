#pragma once
// The files a personalised copy carries for a mode-0 launch to write, and the
// packed, enciphered form the runtime files are stored in. The copy's carried
// block (startup/carried.hpp) holds them; a launch writes them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix {

// Runtime files are stored as packed data (base/packed.hpp) enciphered with RC4.
// Decipher, then unpack; empty bytes when either step fails.
std::string unpack_embedded_file(std::string_view stored, std::string_view key);
// The inverse, for the build and for tests.
std::string pack_embedded_file(std::string_view plain, std::string_view key);

// How a carried file is stored: the progress picture plain, the client files
// enciphered and packed as the runtime files are. Empty for any other name: a
// copy carries only the files a mode-0 launch writes.
enum class CarriedForm { plain, packed };
std::optional<CarriedForm> carried_form(std::string_view name);
// The names a copy may carry, in the order a launch writes them.
const std::vector<std::string>& carried_file_names();

struct CarriedFile {
  std::string name;
  CarriedForm form = CarriedForm::plain;
  uint64_t size = 0;   // bytes as written into the game folder
  std::string stored;  // bytes as carried
};

// The files a copy carries, ready for a launch to write.
class CarriedFiles {
 public:
  CarriedFiles() = default;
  CarriedFiles(std::vector<CarriedFile> files, std::string embed_key);
  bool empty() const { return !files_ || files_->empty(); }
  // Whether the copy carries `name`, without unpacking it.
  bool carries(std::string_view name) const;
  // The bytes to write: a plain file as carried, a packed one unpacked with
  // unpack_embedded_file. Nothing when the copy does not carry `name`.
  std::optional<std::string> bytes(std::string_view name) const;

 private:
  std::shared_ptr<const std::vector<CarriedFile>> files_;
  std::string key_;
};

}  // namespace quorvix
