// Stand-in game client: installed as "Client.exe" (and "Client.dat"), it records
// what it was started with and stays up like a game until told to end.
//
// The report (JSON, UTF-8) goes to $QUORVIX_CLIENT_REPORT, or to
// "client-report.json" beside the program; it is written under a temporary name
// and renamed, so a reader never sees half of it. It holds:
//   program, pid, args (as the program received them), command_line (Windows:
//   the raw line, quoting included), working_dir;
//   client_lib: "Client.lib" beside the program, un-XORed with the package
//     constant ($QUORVIX_PACKAGE_KEY, decimal or 0x.., default 0xA7) and
//     unpacked: {size, plain_hex} or {size, error};
//   settings: every "*.ini" file beside the program: {name: {hex, text}};
//   start_record: the record of a "/startrecord:" argument, {hex, game_folder,
//     login_host, login_port, second_host, second_port, width, height, window_mode};
//   argument_text: an argument that is six-bit text of "||"-joined values:
//     {decoded, fields}.
// Texts from files and records are GBK and reported converted to UTF-8; bytes
// that do not convert are reported as hex.
//
// Like the game, it shows a top-level window titled with the list signature (the
// first run of 32 lower-case hex digits after the client record of Client.lib),
// or with $QUORVIX_CLIENT_TITLE when set, so the launcher can count running
// clients of one list; "window_title" in the report says which title, if any.
// Natively the window needs an X display ($DISPLAY); under wine, wine's.
//
// It ends when the file $QUORVIX_CLIENT_EXIT (default: the report path +
// ".exit") exists, on a termination signal, or after $QUORVIX_CLIENT_LIFETIME_MS
// (default 10 minutes), so a forgotten client never outlives a test run for long.
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "closed_wire.hpp"

#ifdef _WIN32
// shellapi.h needs the types of windows.h: keep this order.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
#include <iconv.h>
#include <unistd.h>
#ifdef QUORVIX_STAND_IN_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#endif

namespace fs = std::filesystem;
using namespace quorvix;

namespace {

// ---- text ----------------------------------------------------------------------

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

std::optional<std::string> gbk_to_utf8(const std::string& gbk) {
  if (gbk.empty()) return std::string();
#ifdef _WIN32
  const int wn = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  if (wn <= 0) return std::nullopt;
  std::wstring w(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), w.data(), wn);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), n, nullptr, nullptr);
  return out;
#else
  iconv_t cd = iconv_open("UTF-8", "CP936");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = gbk, out(gbk.size() * 3 + 4, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
#endif
}

// ---- JSON ----------------------------------------------------------------------

std::string quote(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// A text known to be UTF-8 (or ASCII) when valid; hex otherwise.
std::string json_text(const std::string& s) {
  return valid_utf8(s) ? quote(s) : quote("hex:" + wire::to_hex(s));
}

// A GBK text, converted.
std::string json_gbk(const std::string& gbk) {
  auto utf8 = gbk_to_utf8(gbk);
  return utf8 ? quote(*utf8) : quote("hex:" + wire::to_hex(gbk));
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// ---- system --------------------------------------------------------------------

std::string path_utf8(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path path_from_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  std::string s = v;
#ifdef _WIN32
  // A Unix path handed through wine: its root is drive Z: there.
  if (s[0] == '/') s = "Z:" + s;
  std::u8string u8(s.begin(), s.end());
  return fs::path(u8);
#else
  return fs::path(s);
#endif
}

fs::path own_path(const char* argv0) {
#ifdef _WIN32
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return fs::path(std::wstring(buf, n));
#else
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::absolute(argv0, ec) : p;
#endif
}

std::vector<std::string> arguments(int argc, char** argv, std::string& raw_line) {
  std::vector<std::string> out;
#ifdef _WIN32
  const wchar_t* line = GetCommandLineW();
  auto narrow = [](const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
  };
  raw_line = narrow(line);
  int n = 0;
  if (wchar_t** list = CommandLineToArgvW(line, &n)) {
    for (int i = 1; i < n; ++i) out.push_back(narrow(list[i]));
    LocalFree(list);
  }
#else
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
  return out;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::FILE* f =
#ifdef _WIN32
      _wfopen(p.c_str(), L"rb");
#else
      std::fopen(p.c_str(), "rb");
#endif
  if (!f) return std::nullopt;
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

bool write_file_atomic(const fs::path& p, const std::string& bytes) {
  fs::path tmp = p;
  tmp += ".tmp";
  std::FILE* f =
#ifdef _WIN32
      _wfopen(tmp.c_str(), L"wb");
#else
      std::fopen(tmp.c_str(), "wb");
#endif
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) return false;
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

// ---- start data ----------------------------------------------------------------

uint8_t package_key() {
  const char* v = std::getenv("QUORVIX_PACKAGE_KEY");
  if (!v || !*v) return 0xA7;
  return static_cast<uint8_t>(std::strtoul(v, nullptr, 0));
}

// Packed data: mark 0x033E0F0D, unpacked length, zlib stream (both LE 32-bit).
std::optional<std::string> unpack(const std::string& packed) {
  if (packed.size() < 8 || wire::get_le(packed, 0, 4) != 0x033E0F0D) return std::nullopt;
  const uint64_t length = wire::get_le(packed, 4, 4);
  if (length == 0 || length > (64u << 20)) return std::nullopt;
  std::string out(static_cast<size_t>(length), '\0');
  uLongf out_len = static_cast<uLongf>(length);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &out_len, reinterpret_cast<const Bytef*>(packed.data() + 8),
                 static_cast<uLong>(packed.size() - 8)) != Z_OK)
    return std::nullopt;
  out.resize(out_len);
  return out;
}

std::string client_lib_report(const fs::path& folder) {
  auto bytes = read_file(folder / "Client.lib");
  if (!bytes) return "null";
  std::string plain = *bytes;
  const uint8_t key = package_key();
  for (char& c : plain) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  auto unpacked = unpack(plain);
  std::string out = "{\"size\":" + std::to_string(bytes->size());
  out += unpacked ? ",\"plain_hex\":" + quote(wire::to_hex(*unpacked)) : std::string(",\"error\":\"does not unpack\"");
  return out + "}";
}

std::string settings_report(const fs::path& folder) {
  std::vector<std::string> items;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string ext = path_utf8(entry.path().extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".ini" || !entry.is_regular_file(ec)) continue;
    auto bytes = read_file(entry.path());
    if (!bytes) continue;
    items.push_back(quote(path_utf8(entry.path().filename())) + ":{\"hex\":" + quote(wire::to_hex(*bytes)) +
                    ",\"text\":" + json_gbk(*bytes) + "}");
  }
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "}";
}

// A short text field: length byte, then the text (at most `cap` bytes).
std::string short_text(const std::string& rec, size_t at, size_t cap) {
  size_t n = static_cast<uint8_t>(rec[at]);
  if (n > cap) n = cap;
  return rec.substr(at + 1, n);
}

std::string start_record_report(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a.rfind(wire::kStartRecordArgument, 0) != 0) continue;
    auto rec = wire::from_hex(std::string_view(a).substr(wire::kStartRecordArgument.size()));
    if (!rec || rec->size() != 756) return "{\"error\":\"not a 756-byte record\"}";
    const std::string& r = *rec;
    return "{\"hex\":" + quote(wire::to_hex(r)) + ",\"game_folder\":" + json_gbk(short_text(r, 512, 100)) +
           ",\"game_folder_2\":" + json_gbk(short_text(r, 613, 100)) +
           ",\"login_host\":" + json_gbk(short_text(r, 714, 15)) +
           ",\"login_port\":" + std::to_string(wire::get_le(r, 730, 2)) +
           ",\"second_host\":" + json_gbk(short_text(r, 733, 15)) +
           ",\"second_port\":" + std::to_string(wire::get_le(r, 749, 2)) +
           ",\"width\":" + std::to_string(wire::get_le(r, 751, 2)) +
           ",\"height\":" + std::to_string(wire::get_le(r, 753, 2)) +
           ",\"window_mode\":" + std::to_string(static_cast<uint8_t>(r[755])) + "}";
  }
  return "null";
}

std::string argument_text_report(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a.empty() || a.rfind(wire::kStartRecordArgument, 0) == 0) continue;
    auto decoded = wire::six_bit_decode(a);
    if (!decoded || decoded->find("||") == std::string::npos) continue;
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t sep; (sep = decoded->find("||", at)) != std::string::npos; at = sep + 2)
      fields.push_back(json_gbk(decoded->substr(at, sep - at)));
    fields.push_back(json_gbk(decoded->substr(at)));
    return "{\"decoded\":" + json_gbk(*decoded) + ",\"fields\":" + json_list(fields) + "}";
  }
  return "null";
}

// The list signature inside the plain package: 32 lower-case hex digits standing
// alone, after the 773-byte client record.
std::string find_signature(const std::string& plain) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (size_t i = plain.size() > 773 ? 773 : 0; i + 32 <= plain.size(); ++i) {
    if (!hex(plain[i]) || (i > 0 && hex(plain[i - 1]))) continue;
    size_t n = 0;
    while (i + n < plain.size() && hex(plain[i + n])) ++n;
    if (n == 32) return plain.substr(i, 32);
    i += n;
  }
  return {};
}

std::string window_title(const fs::path& folder) {
  if (const char* v = std::getenv("QUORVIX_CLIENT_TITLE"); v && *v) return v;
  auto bytes = read_file(folder / "Client.lib");
  if (!bytes) return {};
  std::string plain = *bytes;
  const uint8_t key = package_key();
  for (char& c : plain) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  auto unpacked = unpack(plain);
  return unpacked ? find_signature(*unpacked) : std::string();
}

// Shows the titled window; false when there is no display for it.
bool show_window(const std::string& title) {
  if (title.empty()) return false;
#ifdef _WIN32
  std::wstring wide(title.begin(), title.end());  // the title is ASCII
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuorvixStandInClient";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, wide.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (!w) return false;
  ShowWindow(w, SW_SHOWMINNOACTIVE);
  return true;
#elif defined(QUORVIX_STAND_IN_X11)
  Display* d = XOpenDisplay(nullptr);  // kept open for the program's life: the window lives as long
  if (!d) return false;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(d, w, title.c_str());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XMapWindow(d, w);
  XFlush(d);
  return true;
#else
  return false;
#endif
}

// Lets the system deliver window messages while the client waits.
void pump_messages() {
#ifdef _WIN32
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = own_path(argc > 0 ? argv[0] : "Client.exe");
  const fs::path folder = self.parent_path();
  std::string raw_line;
  const auto args = arguments(argc, argv, raw_line);
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);

  fs::path report = path_from_env("QUORVIX_CLIENT_REPORT");
  if (report.empty()) report = folder / "client-report.json";
  fs::path exit_file = path_from_env("QUORVIX_CLIENT_EXIT");
  if (exit_file.empty()) {
    exit_file = report;
    exit_file += ".exit";
  }

  std::vector<std::string> arg_items;
  arg_items.reserve(args.size());
  for (const auto& a : args) arg_items.push_back(json_text(a));
  const unsigned long pid =
#ifdef _WIN32
      GetCurrentProcessId();
#else
      static_cast<unsigned long>(getpid());
#endif

  std::string json = "{";
  json += "\"program\":" + json_text(path_utf8(self));
  json += ",\"pid\":" + std::to_string(pid);
  json += ",\"args\":" + json_list(arg_items);
  json += ",\"command_line\":" + (raw_line.empty() ? std::string("null") : json_text(raw_line));
  json += ",\"working_dir\":" + json_text(path_utf8(cwd));
  json += ",\"client_lib\":" + client_lib_report(folder);
  json += ",\"settings\":" + settings_report(folder);
  json += ",\"start_record\":" + start_record_report(args);
  json += ",\"argument_text\":" + argument_text_report(args);
  const std::string title = window_title(folder);
  json += ",\"window_title\":" + (show_window(title) ? quote(title) : std::string("null"));
  json += "}\n";
  if (!write_file_atomic(report, json)) {
    std::fprintf(stderr, "stand-in client: cannot write %s\n", path_utf8(report).c_str());
    return 2;
  }

  long lifetime_ms = 10L * 60 * 1000;
  if (const char* v = std::getenv("QUORVIX_CLIENT_LIFETIME_MS"); v && *v) lifetime_ms = std::strtol(v, nullptr, 10);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(exit_file, ec)) return 0;
    pump_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
