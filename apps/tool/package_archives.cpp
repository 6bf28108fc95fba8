#include "package_archives.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

namespace quorvix::tool {
namespace {

// Octal digits, zero-padded, in a field of `width` bytes ending with a NUL.
void put_octal(char* field, size_t width, uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

// Bytes of a header field; the rest of the field stays zero (the headers start
// zeroed), so a text shorter than its field ends with a NUL there.
void put_bytes(char* field, std::string_view text) {
  std::copy(text.begin(), text.end(), field);
}

void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string deflate_bytes(const std::string& bytes, int window_bits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// MS-DOS date and time of a ZIP entry (UTC; years before 1980 as 1980).
uint32_t dos_time(int64_t mtime) {
  const std::time_t t = static_cast<std::time_t>(mtime);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;
  const uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

std::optional<std::string> tar_archive(const std::vector<ArchiveEntry>& entries, int64_t mtime) {
  std::string out;
  for (const ArchiveEntry& e : entries) {
    const std::string name = "./" + e.path;
    if (name.size() >= 100) return std::nullopt;
    const bool folder = !e.path.empty() && e.path.back() == '/';
    char h[512] = {};
    put_bytes(h, name);
    put_octal(h + 100, 8, e.mode);
    put_octal(h + 108, 8, 0);
    put_octal(h + 116, 8, 0);
    put_octal(h + 124, 12, folder ? 0 : e.content.size());
    put_octal(h + 136, 12, static_cast<uint64_t>(mtime));
    h[156] = folder ? '5' : '0';
    put_bytes(h + 257, "ustar");  // magic "ustar" NUL, then version "00"
    put_bytes(h + 263, "00");
    put_bytes(h + 265, "root");
    put_bytes(h + 297, "root");
    // The checksum is taken with its own field as eight blanks.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, sizeof h);
    if (!folder) {
      out += e.content;
      out.append((512 - e.content.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');  // two zero blocks end the archive
  return out;
}

std::string gzip(const std::string& bytes) {
  return deflate_bytes(bytes, 15 + 16);
}

std::string deb_archive(const std::string& control_tar_gz, const std::string& data_tar_gz, int64_t mtime) {
  std::string out = "!<arch>\n";
  auto member = [&](const char* name, const std::string& content) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12lld%-6d%-6d%-8s%-10zu`\n", name, static_cast<long long>(mtime), 0, 0, "100644",
                  content.size());
    out.append(h, 60);
    out += content;
    if (content.size() % 2) out += '\n';
  };
  member("debian-binary", "2.0\n");
  member("control.tar.gz", control_tar_gz);
  member("data.tar.gz", data_tar_gz);
  return out;
}

std::optional<std::string> zip_archive(const std::vector<ArchiveEntry>& entries, int64_t mtime) {
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  constexpr uint16_t kUtf8Names = 0x0800;
  const uint32_t stamp = dos_time(mtime);
  std::string out, central;
  for (const ArchiveEntry& e : entries) {
    const bool folder = !e.path.empty() && e.path.back() == '/';
    const std::string packed = folder ? std::string() : deflate_bytes(e.content, -15);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    if (e.content.size() >= kLimit || out.size() + packed.size() + e.path.size() + 30 >= kLimit) return std::nullopt;
    const uint64_t offset = out.size();
    const uint16_t method = folder ? 0 : 8;
    put_le(out, 0x04034b50, 4);
    put_le(out, 20, 2);  // version needed
    put_le(out, kUtf8Names, 2);
    put_le(out, method, 2);
    put_le(out, stamp, 4);
    put_le(out, crc, 4);
    put_le(out, packed.size(), 4);
    put_le(out, e.content.size(), 4);
    put_le(out, e.path.size(), 2);
    put_le(out, 0, 2);
    out += e.path;
    out += packed;

    put_le(central, 0x02014b50, 4);
    put_le(central, 3 << 8 | 20, 2);  // made by: Unix, so the mode below counts
    put_le(central, 20, 2);
    put_le(central, kUtf8Names, 2);
    put_le(central, method, 2);
    put_le(central, stamp, 4);
    put_le(central, crc, 4);
    put_le(central, packed.size(), 4);
    put_le(central, e.content.size(), 4);
    put_le(central, e.path.size(), 2);
    put_le(central, 0, 2);  // extra
    put_le(central, 0, 2);  // comment
    put_le(central, 0, 2);  // disk
    put_le(central, 0, 2);  // internal attributes
    put_le(central, static_cast<uint64_t>((folder ? 040000u : 0100000u) | e.mode) << 16 | (folder ? 0x10 : 0), 4);
    put_le(central, offset, 4);
    central += e.path;
  }
  if (out.size() + central.size() >= kLimit || entries.size() >= 0xFFFF) return std::nullopt;
  const uint64_t central_at = out.size();
  out += central;
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 4);  // disk numbers
  put_le(out, entries.size(), 2);
  put_le(out, entries.size(), 2);
  put_le(out, central.size(), 4);
  put_le(out, central_at, 4);
  put_le(out, 0, 2);
  return out;
}

}  // namespace quorvix::tool
