#pragma once
// MD5 through nettle.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix {

std::string md5_raw(std::string_view data);  // 16 bytes
std::string md5_hex(std::string_view data);  // 32 lowercase hex digits
// Streams the file; nullopt when it cannot be read.
std::optional<std::string> md5_file_hex(const std::filesystem::path& file);

}  // namespace quorvix
