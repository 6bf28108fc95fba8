#include "startup/carried.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/cipher.hpp"
#include "base/digest.hpp"
#include "base/paths.hpp"
#include "base/settings_document.hpp"
#include "base/text.hpp"
#include "startup/startup.hpp"

namespace quorvix {
namespace {

// The build's key for carried secrets (three characters, as the connection key).
constexpr std::string_view kSecretKey = "qVk";

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t get_le(std::string_view in, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(in[static_cast<size_t>(i)]);
  return v;
}

}  // namespace

bool is_secret_setting(std::string_view key) {
  static const std::set<std::string_view> secret = {"db_password",     "conn_key",     "marker_key", "embed_key",
                                                    "list_marker_key", "list_rc4_key", "rpc_secret", "package_key"};
  return secret.count(setting_stem(key)) != 0;
}

bool is_uncarriable_setting(std::string_view key) {
  const std::string_view stem = setting_stem(key);
  return stem == "marker" || stem == "marker_key" || stem == "embed_key";
}

std::string encode_carried_block(const CarriedBlock& block) {
  nlohmann::json header = {{"settings", nlohmann::json::object()},
                           {"secrets", nlohmann::json::object()},
                           {"files", nlohmann::json::array()}};
  for (const auto& [key, value] : block.settings.items()) {
    if (is_secret_setting(key))
      header["secrets"][key] = to_hex(des_encrypt(kSecretKey, value.dump()), false);
    else
      header["settings"][key] = value;
  }
  std::string payload;
  for (const CarriedFile& f : block.files) {
    header["files"].push_back({{"name", f.name}, {"size", f.size}, {"stored", f.stored.size()}});
    payload += f.stored;
  }
  const std::string header_text = header.dump();
  std::string content;
  put_le(content, header_text.size(), 4);
  content += header_text;
  content += payload;
  std::string out(kCarriedMark);
  put_le(out, content.size(), 8);
  out += md5_raw(content);
  out += content;
  return out;
}

tl::expected<CarriedBlock, std::string> decode_carried_block(std::string_view bytes) {
  using tl::unexpected;
  if (bytes.size() < kCarriedPrefixSize) return unexpected(std::string("the carried block is cut short"));
  if (bytes.substr(0, kCarriedMark.size()) != kCarriedMark)
    return unexpected(std::string("the carried block has no valid mark"));
  const uint64_t length = get_le(bytes.substr(8), 8);
  const std::string_view content = bytes.substr(kCarriedPrefixSize);
  if (length > kMaxCarriedBlockSize) return unexpected(std::string("the carried block is too large"));
  if (length > content.size()) return unexpected(std::string("the carried block is cut short"));
  if (length < content.size()) return unexpected(std::string("the carried block's length does not match"));
  if (md5_raw(content) != bytes.substr(16, 16))
    return unexpected(std::string("the carried block's digest does not match"));

  auto bad = [] { return unexpected(std::string("the carried block's content cannot be read")); };
  if (content.size() < 4) return bad();
  const uint64_t header_size = get_le(content, 4);
  if (header_size > kMaxCarriedHeaderSize || header_size > content.size() - 4) return bad();
  const auto header = nlohmann::json::parse(content.substr(4, header_size), nullptr, false);
  if (!header.is_object()) return bad();
  const auto settings = header.find("settings");
  const auto secrets = header.find("secrets");
  const auto files = header.find("files");
  if (settings == header.end() || !settings->is_object() || secrets == header.end() || !secrets->is_object() ||
      files == header.end() || !files->is_array())
    return bad();

  CarriedBlock block;
  block.settings = *settings;
  for (const auto& [key, value] : secrets->items()) {
    std::string enc;
    if (!value.is_string() || !from_hex(value.get_ref<const std::string&>(), enc)) return bad();
    const auto plain = des_decrypt(kSecretKey, enc);
    if (!plain) return bad();
    auto parsed = nlohmann::json::parse(*plain, nullptr, false);
    if (parsed.is_discarded() || block.settings.contains(key)) return bad();
    block.settings[key] = std::move(parsed);
  }

  std::string_view payload = content.substr(4 + header_size);
  std::set<std::string> seen;
  for (const auto& entry : *files) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("size") ||
        !entry["size"].is_number_unsigned() || !entry.contains("stored") || !entry["stored"].is_number_unsigned())
      return bad();
    CarriedFile f;
    f.name = entry["name"].get<std::string>();
    const auto form = carried_form(f.name);
    f.size = entry["size"].get<uint64_t>();
    const uint64_t stored = entry["stored"].get<uint64_t>();
    if (!form || !seen.insert(f.name).second || f.size > kMaxCarriedFileSize || stored > payload.size()) return bad();
    f.form = *form;
    f.stored = std::string(payload.substr(0, stored));
    payload.remove_prefix(stored);
    block.files.push_back(std::move(f));
  }
  if (!payload.empty()) return bad();
  return block;
}

tl::expected<std::optional<CarriedBlock>, std::string> read_carried_block_file(const std::filesystem::path& file,
                                                                               std::string_view marker) {
  const AttachedScan scan = scan_attached_config_file(file, marker);
  if (!scan.tail_offset) return std::optional<CarriedBlock>();
  auto block = read_carried_block_at(file, *scan.tail_offset);
  if (!block) return tl::unexpected(block.error());
  return std::optional<CarriedBlock>(std::move(*block));
}

tl::expected<CarriedBlock, std::string> read_carried_block_at(const std::filesystem::path& file, uint64_t offset) {
  uint64_t size = 0;
  bool not_regular = false;
  std::FILE* in = open_regular_file(file, &size, &not_regular);
  if (!in) return tl::unexpected(std::string("the carried block cannot be read"));
  // Only the block is read: its prefix says how long it is, and a length
  // beyond the limit is refused before anything is allocated.
  std::string bytes;
  const uint64_t available = size > offset ? size - offset : 0;
  const uint64_t want = std::min<uint64_t>(available, kCarriedPrefixSize + kMaxCarriedBlockSize + 1);
  bool ok = std::fseek(in, 0, SEEK_SET) == 0;
  // fseek takes a long: seek in steps that fit one on every system.
  for (uint64_t left = offset; ok && left > 0;) {
    const uint64_t step = std::min<uint64_t>(left, uint64_t{1} << 30);
    ok = std::fseek(in, static_cast<long>(step), SEEK_CUR) == 0;
    left -= step;
  }
  if (ok && want >= kCarriedPrefixSize) {
    std::array<char, kCarriedPrefixSize> prefix{};
    ok = std::fread(prefix.data(), 1, prefix.size(), in) == prefix.size();
    bytes.assign(prefix.data(), prefix.size());
    if (ok && std::string_view(bytes).substr(0, kCarriedMark.size()) == kCarriedMark) {
      const uint64_t length = get_le(std::string_view(bytes).substr(8), 8);
      // One byte more than the length, so that bytes after the block show.
      const uint64_t rest = length > kMaxCarriedBlockSize ? 0 : std::min(want - kCarriedPrefixSize, length + 1);
      bytes.resize(kCarriedPrefixSize + rest);
      bytes.resize(kCarriedPrefixSize + std::fread(bytes.data() + kCarriedPrefixSize, 1, rest, in));
    }
  } else if (ok) {
    bytes.resize(want);
    bytes.resize(std::fread(bytes.data(), 1, want, in));
  }
  std::fclose(in);
  if (!ok) return tl::unexpected(std::string("the carried block cannot be read"));
  return decode_carried_block(bytes);
}

}  // namespace quorvix
