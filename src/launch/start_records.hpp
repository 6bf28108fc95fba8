#pragma once
// The start data handed to the game client, byte for byte: the encoded argument
// text (mode 1), the 756-byte start record (mode 2), and the 773-byte client
// record wrapped in the "Client.lib" package (mode 0). All integers are
// little-endian; texts are GBK bytes. Pure functions; safe from any thread.
//
// Short text field of capacity N: one length byte, then N bytes holding the text
// from their start, the rest 0. A longer text is cut to its first N bytes (the
// length byte then says N), so nothing is ever written past a field.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvix {

// Values of the client's built-in patch data, as that data holds them (texts;
// the numbers are decimal texts, converted here where a record needs a number).
struct PatchStartValues {
  std::string start_text;     // client text, short text of the client record
  std::string start_code;     // client option number
  std::string hardware;       // hardware drawing switch
  std::string vsync;          // vertical-sync switch
  std::string lib_text;       // package text
  std::string list_check;     // limit of running clients of one server list; "0" = no limit
  std::string lib_prefix;     // package prefix, raw bytes
  std::string lib_separator;  // package separator, raw bytes
};

struct StartInputs {
  // The chosen server.
  std::string server_name;
  std::string login_host;
  int32_t login_port = 0;
  std::string server_second_host;
  int32_t server_second_port = 0;
  // The game and the launcher.
  std::string game_folder;
  std::string launcher_dir;  // ends with its separator: launcher_dir + game_folder is the game folder
  uint32_t window_handle = 0;
  // Display settings: the resolution list's text ("1024 X 768") and the window-mode
  // box's value (1 windowed, 0 full screen).
  std::string resolution;
  int window_mode = 1;
  // Setup values of the server list.
  std::string use_own_key;
  std::string item_colour_1;
  std::string item_colour_2;
  // The current game's list sources; their digest identifies the running clients.
  std::string game_serverlist;
  std::string game_serverlist2;
  PatchStartValues patch;
};

struct DisplaySize {
  int width = 800;
  int height = 600;
  bool operator==(const DisplaySize&) const = default;
};

// Width and height from a resolution list text split at " X ": both sides plain
// decimal numbers of at most 16 bits. Anything else gives 800 x 600.
DisplaySize display_size(std::string_view resolution);

// Mode 1: the eight values game_folder, login_host, login_port,
// server_second_host, server_second_port, width, height, window mode (numbers as
// decimal texts) joined by "||", then encode_6bit. The caller puts the result on
// the client's command line in double quotes, as one argument.
std::string start_argument_text(const StartInputs& in);

inline constexpr size_t kStartRecordSize = 756;
inline constexpr size_t kClientRecordSize = 773;

enum class StartRecordError {
  port_too_large,     // a port of 65536 or more
  port_not_positive,  // a port of 0 or less
};

// The message shown for a refused start record ("Error :65535", "Error :sort 0"), GBK.
const std::string& start_record_error_text(StartRecordError e);

// Mode 2: the 756-byte start record. Both ports must lie in 1..65535; the ports
// are checked for being too large first, then for being 0 or less.
tl::expected<std::string, StartRecordError> start_record(const StartInputs& in);

// Mode 0: the 773-byte client record.
std::string client_record(const StartInputs& in);

// The 32 lower-case hex digits of MD5(game_serverlist + "," + game_serverlist2).
// The client titles its window with it, so the launcher can count running clients
// of one list.
std::string list_signature(std::string_view game_serverlist, std::string_view game_serverlist2);

// True when the package needs the count of running clients: the patch data sets a
// client limit (its number is not 0).
bool package_counts_clients(const PatchStartValues& patch);

// Mode 0, the plain package: lib_prefix, the client record, then five times
// lib_separator followed by lib_text, the list signature, use_own_key,
// item_colour_1, item_colour_2. With a client limit set, `running_clients` (top-level
// windows titled with the signature) not below the limit replaces the signature by ",".
std::string client_package_plain(const StartInputs& in, int running_clients);

// The package constant of a build whose settings name none (launch settings: package_key).
inline constexpr uint8_t kDefaultPackageKey = 0xA7;

// Mode 0, the bytes of "Client.lib": the plain package as packed data, every byte
// XORed with `package_key` (the one-byte constant shared with the client).
std::string client_package(const StartInputs& in, int running_clients, uint8_t package_key);

// Inverse of the XOR and packing, for checks: the plain package, or empty when
// the bytes do not unpack.
std::string open_client_package(std::string_view lib_bytes, uint8_t package_key);

}  // namespace quorvix
