/*
 * Builds the start data for the game client: an encoded argument text, a fixed-layout start record
 * and the packed bytes of Client.lib. All three begin from StartInputs and take the screen size
 * from display_size. client_package gets its plain bytes from client_record and list_signature,
 * packs them and XORs the result; open_client_package takes the last two steps back in reverse.
 * Offsets are written by hand, and a text field takes one length byte plus its capacity, so
 * changing a capacity shifts every later field.
 */
#include "launch/start_records.hpp"

#include <algorithm>
#include <iterator>

#include "account/codec.hpp"
#include "base/digest.hpp"
#include "base/packed.hpp"
#include "base/text.hpp"
#include "ui/texts.hpp"

namespace quorvix {
namespace {

// Writes into a zero-filled buffer of the record's full size; every offset used
// below is a constant inside that size, so no write can leave the record.
class RecordWriter {
 public:
  explicit RecordWriter(size_t size) : buf_(size, '\0') {}

  void short_text(size_t offset, size_t capacity, std::string_view text) {
    const size_t n = std::min(text.size(), capacity);
    buf_[offset] = static_cast<char>(n);
    std::copy_n(text.data(), n, buf_.begin() + static_cast<std::ptrdiff_t>(offset + 1));
  }
  void u8(size_t offset, uint32_t v) { buf_[offset] = static_cast<char>(v & 0xFFu); }
  // Low byte first: 7000 is 0x1B58 and is stored as 58 1B.
  void u16(size_t offset, uint32_t v) {
    u8(offset, v);
    u8(offset + 1, v >> 8);
  }
  void u32(size_t offset, uint32_t v) {
    u16(offset, v);
    u16(offset + 2, v >> 16);
  }
  std::string take() { return std::move(buf_); }

 private:
  std::string buf_;
};

bool parse_dimension(std::string_view s, int& out) {
  // Five digits are enough for 65535 and keep the number small enough for int; "65536" passes this
  // line and is refused by the range check below.
  if (s.empty() || s.size() > 5 || !is_plain_decimal(s)) return false;
  const int v = c_atoi(s);
  if (v > 0xFFFF) return false;
  out = v;
  return true;
}

}  // namespace

// "1024 X 768" gives 1024 and 768. The separator must match exactly, spaces and capital X
// included, so "1024x768" gives the default size. A bad height also discards a width already
// parsed, because a fresh DisplaySize is returned.
DisplaySize display_size(std::string_view resolution) {
  constexpr std::string_view kSep = " X ";
  const size_t at = resolution.find(kSep);
  DisplaySize size;
  if (at == std::string_view::npos) return DisplaySize{};
  if (!parse_dimension(resolution.substr(0, at), size.width) ||
      !parse_dimension(resolution.substr(at + kSep.size()), size.height))
    return DisplaySize{};
  return size;
}

std::string start_argument_text(const StartInputs& in) {
  const DisplaySize size = display_size(in.resolution);
  const std::string parts[] = {
      in.game_folder,
      in.login_host,
      std::to_string(in.login_port),
      in.server_second_host,
      std::to_string(in.server_second_port),
      std::to_string(size.width),
      std::to_string(size.height),
      std::to_string(in.window_mode),
  };
  std::string joined = parts[0];
  for (size_t i = 1; i < std::size(parts); ++i) joined.append("||").append(parts[i]);
  return encode_6bit(joined);
}

const std::string& start_record_error_text(StartRecordError e) {
  return ui::text(e == StartRecordError::port_too_large ? ui::Text::start_record_port_too_large
                                                        : ui::Text::start_record_port_too_small);
}

tl::expected<std::string, StartRecordError> start_record(const StartInputs& in) {
  // Checked before the casts below, since u16 keeps just the low 16 bits: 65536 would be stored as
  // 0. If one port is too large and the other is not positive, the first error is returned.
  if (in.login_port > 65535 || in.server_second_port > 65535) return tl::unexpected(StartRecordError::port_too_large);
  if (in.login_port <= 0 || in.server_second_port <= 0) return tl::unexpected(StartRecordError::port_not_positive);

  const DisplaySize size = display_size(in.resolution);
  RecordWriter w(kStartRecordSize);
  w.short_text(0, 255, "");
  w.short_text(256, 255, "");
  w.short_text(512, 100, in.game_folder);
  w.short_text(613, 100, in.game_folder);
  w.short_text(714, 15, in.login_host);
  w.u16(730, static_cast<uint32_t>(in.login_port));
  w.u8(732, 1);
  w.short_text(733, 15, in.server_second_host);
  w.u16(749, static_cast<uint32_t>(in.server_second_port));
  w.u16(751, static_cast<uint32_t>(size.width));
  w.u16(753, static_cast<uint32_t>(size.height));
  w.u8(755, static_cast<uint32_t>(in.window_mode));
  return w.take();
}

// Unlike start_record this has no error result: ports take four bytes here, so 7000 becomes 58 1B
// 00 00 from offset 462.
std::string client_record(const StartInputs& in) {
  const DisplaySize size = display_size(in.resolution);
  RecordWriter w(kClientRecordSize);
  w.u32(0, in.window_handle);
  w.short_text(4, 255, in.launcher_dir + in.game_folder + "/Client.exe");
  w.short_text(260, 100, in.server_name);
  w.short_text(361, 100, in.login_host);
  w.u32(462, static_cast<uint32_t>(in.login_port));
  w.short_text(466, 100, in.server_second_host);
  w.u32(567, static_cast<uint32_t>(in.server_second_port));
  w.short_text(571, 170, in.patch.start_text);
  w.u8(742, 1);
  w.short_text(743, 15, "127.0.0.1");
  w.u32(759, 41181);
  w.u16(763, static_cast<uint32_t>(size.width));
  w.u16(765, static_cast<uint32_t>(size.height));
  w.u8(767, 0);
  w.u8(768, static_cast<uint32_t>(in.window_mode));
  w.u8(769, static_cast<uint32_t>(c_atoi(in.patch.hardware)));
  w.u8(770, static_cast<uint32_t>(c_atoi(in.patch.vsync)));
  w.u8(771, static_cast<uint32_t>(c_atoi(in.patch.start_code)));
  w.u8(772, 0);
  return w.take();
}

std::string list_signature(std::string_view game_serverlist, std::string_view game_serverlist2) {
  std::string text;
  text.reserve(game_serverlist.size() + 1 + game_serverlist2.size());
  text.append(game_serverlist).append(",").append(game_serverlist2);
  return md5_hex(text);
}

bool package_counts_clients(const PatchStartValues& patch) {
  return c_atoi(patch.list_check) != 0;
}

std::string client_package_plain(const StartInputs& in, int running_clients) {
  std::string signature = list_signature(in.game_serverlist, in.game_serverlist2);
  // With list_check "2" and two clients already running, 2 >= 2 holds and a lone comma takes the
  // place of the signature.
  if (package_counts_clients(in.patch) && running_clients >= c_atoi(in.patch.list_check)) signature = ",";

  std::string plain = in.patch.lib_prefix;
  plain += client_record(in);
  // Each of the five values is preceded by the separator, so one also stands between the record
  // and the first value, and an empty value still keeps its place.
  for (std::string_view v :
       {std::string_view(in.patch.lib_text), std::string_view(signature), std::string_view(in.use_own_key),
        std::string_view(in.item_colour_1), std::string_view(in.item_colour_2)}) {
    plain += in.patch.lib_separator;
    plain += v;
  }
  return plain;
}

std::string client_package(const StartInputs& in, int running_clients, uint8_t package_key) {
  std::string bytes = pack_data(client_package_plain(in, running_clients));
  // The XOR covers the packed bytes, so a reader must apply the same key before unpacking.
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ package_key);
  return bytes;
}

std::string open_client_package(std::string_view lib_bytes, uint8_t package_key) {
  std::string packed(lib_bytes);
  for (char& c : packed) c = static_cast<char>(static_cast<unsigned char>(c) ^ package_key);
  return unpack_data(packed);
}

}  // namespace quorvix
