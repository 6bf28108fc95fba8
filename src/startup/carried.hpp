#pragma once
// The carried block: the operator's settings and the files a mode-0 launch
// writes, travelling inside a personalised copy.
//
// Layout of a personalised file:
//
//   image | marker | "uid|game|folder|" | marker | carried block
//
// The block sits after a second marker, in the tail that the attached
// configuration's split rule ignores: the first two pieces (the image and the
// configuration text) are exactly what they are without a block, and no byte
// of the block, carried files included, can change them. A block placed before
// the first marker would become part of the first piece, and a carried file
// that happened to hold the marker would move the split.
//
// Carried block: mark "QVXCARRY", content length (8 bytes LE), MD5 of the
// content (16 bytes), content. Content: header length (4 bytes LE), header (a
// JSON object: "settings" plain values, "secrets" the enciphered ones, "files"
// [{name, size, stored}]), then the stored bytes of each file in header order.
// Secrets are DES-enciphered under a three-character key of the build, as the
// connection settings are; like them, this keeps them out of plain sight in the
// file, not from someone who takes the program apart.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/carried_files.hpp"

namespace quorvix {

inline constexpr std::string_view kCarriedMark = "QVXCARRY";
inline constexpr size_t kCarriedPrefixSize = 8 + 8 + 16;
// The largest file a copy may carry (as written), and the largest block read.
inline constexpr uint64_t kMaxCarriedFileSize = uint64_t{64} << 20;
inline constexpr uint64_t kMaxCarriedBlockSize = uint64_t{208} << 20;
inline constexpr uint64_t kMaxCarriedHeaderSize = uint64_t{1} << 20;

// Settings keys whose values are kept enciphered and shown as "***": the
// database password and every key.
bool is_secret_setting(std::string_view key);
// Keys that cannot travel because they belong to the build: the copy is
// searched with the build's own marker (a carried one would make its
// configuration unreadable), and the runtime files compiled into it are packed
// under the build's key.
bool is_uncarriable_setting(std::string_view key);

struct CarriedBlock {
  nlohmann::json settings = nlohmann::json::object();  // every value plain, secrets deciphered
  std::vector<CarriedFile> files;
};

// The block's bytes (mark, length, digest, content); secrets are enciphered here.
std::string encode_carried_block(const CarriedBlock& block);
// The block from its bytes; a message saying what is wrong when the mark,
// length, digest or content does not hold.
tl::expected<CarriedBlock, std::string> decode_carried_block(std::string_view bytes);

// Reads the block of a personalised file: nothing when the file carries none
// (no attached configuration, or no second marker after its text). The file is
// searched for the marker once and only the block is read after it.
tl::expected<std::optional<CarriedBlock>, std::string> read_carried_block_file(const std::filesystem::path& file,
                                                                               std::string_view marker);
// The block that starts at `offset` of `file` (AttachedScan::tail_offset).
tl::expected<CarriedBlock, std::string> read_carried_block_at(const std::filesystem::path& file, uint64_t offset);

}  // namespace quorvix
