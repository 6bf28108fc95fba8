#include "platform/windows/windows_platform.hpp"

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"

namespace quorvix {

namespace {

// The first conversion call only measures and the second fills the buffer. With an explicit length
// no terminating NUL is counted, so the string has exactly n units. Empty input returns early
// because the API treats a zero length as an error.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  return path_to_utf8(fs::path(std::wstring(wide)));
}

// One argument as the C runtime's parser reads it back: quoted when it is empty
// or holds blanks or quotes; inside quotes, backslashes double only before a quote
// (escaped, or the closing one).
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Each round takes a run of backslashes and the one character after it, because that character
  // decides how the run is written.
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // One backslash before a quote becomes three: two give the backslash back and the third
      // escapes the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// "Local\" keeps the name within the user's session.
std::wstring mapping_name(const std::string& key) {
  // Both instance methods build the name here, so equal keys meet at the same block. The digest
  // also keeps a backslash in the key out of the name, where the system does not allow one.
  return L"Local\\quorvix-" + widen(md5_hex(key));
}

// Size of the instance block. publish_instance fills the first 8 bytes and find_instance reads the
// first 4.
constexpr size_t kBlockSize = 2786;

// COM for the calling thread while one shortcut is read or written. A thread
// whose COM was already set up another way (the toolkit's) uses that one.
class ComScope {
 public:
  ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

// One reference to a COM object, released at the end of its scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A new shell link object and its file interface; false when the system has none.
bool new_shell_link(ComRef<IShellLinkW>& link, ComRef<IPersistFile>& file) {
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()))))
    return false;
  return SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())));
}

}  // namespace

// For example, the arguments a b and an empty one give "C:\x.exe" "a b" "", so the empty one keeps
// its place.
std::wstring windows_command_line(const fs::path& program, const std::vector<std::string>& args) {
  // The program name is read up to the next quote, without escapes; a path
  // cannot hold a quote, so quoting it whole is always right.
  std::wstring line = L"\"" + fs::path(program).make_preferred().wstring() + L"\"";
  for (const std::string& a : args) {
    line += L' ';
    append_argument(line, widen(a));
  }
  return line;
}

WindowsPlatform::WindowsPlatform(WindowsPlatformOptions options) : options_(std::move(options)) {}

// Closing the last handle removes the block, so destroying this object early withdraws the
// published instance while the process still runs.
WindowsPlatform::~WindowsPlatform() {
  if (instance_mapping_) ::CloseHandle(instance_mapping_);
}

fs::path WindowsPlatform::executable_path() {
  return running_program_path();
}

bool WindowsPlatform::exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool WindowsPlatform::create_directory(const fs::path& p) {
  std::error_code ec;
  fs::create_directory(p, ec);
  // The call's own result is false for a folder that already exists, so success is judged by
  // whether a folder is there afterwards.
  return !ec && fs::is_directory(p, ec);
}

bool WindowsPlatform::copy_file(const fs::path& from, const fs::path& to) {
  // The whole source is held in memory, and only its bytes are carried over, not its times or
  // attributes.
  auto bytes = quorvix::read_file(from);
  return bytes && write_file_atomic(to, *bytes);
}

bool WindowsPlatform::move_file(const fs::path& from, const fs::path& to) {
  // Across volumes MoveFileExW copies and deletes by itself.
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

bool WindowsPlatform::delete_file(const fs::path& p) {
  std::error_code ec;
  // A file that was not there gives false too, although no error is set.
  return fs::remove(p, ec) && !ec;
}

std::optional<std::string> WindowsPlatform::read_file(const fs::path& p) {
  // The qualifier is needed: a plain read_file would find this member and call itself without end.
  return quorvix::read_file(p);
}

bool WindowsPlatform::write_file(const fs::path& p, const std::string& bytes) {
  return write_file_atomic(p, bytes);
}

// The folder is the user's own: GetTempPathW names one in the user's profile,
// whose access list keeps other (non-administrator) accounts out. A link
// (reparse point) in its place is refused, as on Linux. Ownership is not
// checked here: on Windows access is decided by the folder's access list, not by
// an owner and mode bits, and the profile folder's list is already the user's.
tl::expected<fs::path, TempDirError> WindowsPlatform::temp_dir() {
  fs::path dir = options_.temp_dir;
  if (dir.empty()) {
    wchar_t buf[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return tl::unexpected(TempDirError::cannot_create);
    dir = fs::path(std::wstring(buf, n));
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return tl::unexpected(TempDirError::cannot_create);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return tl::unexpected(TempDirError::not_a_folder);
  return dir;
}

namespace {

// An open handle on `p` itself (a link is opened as the link when `follow` is
// false); INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE open_for_facts(const fs::path& p, bool follow, DWORD access) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(fs::path(p).make_preferred().c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

// Files count as the user's own: see temp_dir for why ownership is not read.
FileFacts WindowsPlatform::file_facts(const fs::path& p) {
  FileFacts f;
  HANDLE h = open_for_facts(p, false, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return f;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info)) {
    f.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::link
             : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::folder
                                                                    : FileKind::regular;
    f.owned = true;
    f.identity = identity_of(info);
  }
  ::CloseHandle(h);
  return f;
}

std::optional<FileIdentity> WindowsPlatform::executable_identity() {
  HANDLE h = open_for_facts(executable_path(), true, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<FileIdentity> id;
  if (::GetFileInformationByHandle(h, &info)) id = identity_of(info);
  ::CloseHandle(h);
  return id;
}

std::optional<std::string> WindowsPlatform::read_own_file(const fs::path& p, size_t limit) {
  HANDLE h = open_for_facts(p, false, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> out;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (::GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
      ::GetFileSizeEx(h, &size) && size.QuadPart >= 0 && static_cast<uint64_t>(size.QuadPart) <= limit) {
    std::string bytes(limit + 1, '\0');
    size_t got = 0;
    DWORD n = 0;
    while (got < bytes.size() &&
           ::ReadFile(h, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr) && n > 0)
      got += n;
    if (got <= limit) {
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::CloseHandle(h);
  return out;
}

std::vector<InstallRoot> WindowsPlatform::install_roots() {
  std::vector<InstallRoot> out;
  if (!options_.install_roots.empty()) {
    // Names follow the position in the list, not the path: the first root is C:, the second D:,
    // and from the 24th on each is Z:.
    char letter = 'C';
    for (auto& r : options_.install_roots) {
      out.push_back({r, std::string(1, letter) + ":"});
      if (letter < 'Z') ++letter;
    }
    return out;
  }
  const DWORD drives = ::GetLogicalDrives();
  // Bit 0 stands for A:, bit 2 for C:, so the roots come out in letter order.
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    const char letter = static_cast<char>('A' + i);
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
    if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    out.push_back({fs::path(std::string(1, letter) + ":/"), std::string(1, letter) + ":"});
  }
  return out;
}

int64_t WindowsPlatform::free_space_kib(const fs::path& root) {
  auto it = options_.free_space_override.find(path_to_utf8(root));
  // An override wins over the real disk and is returned as it stands, already in KiB.
  if (it != options_.free_space_override.end()) return it->second;
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(fs::path(root).make_preferred().c_str(), &available, nullptr, nullptr)) return -1;
  // Bytes are rounded down to whole KiB: 4095 gives 3.
  return static_cast<int64_t>(available.QuadPart / 1024);
}

int WindowsPlatform::start_process(const fs::path& program, const std::vector<std::string>& args,
                                   const fs::path& working_dir) {
  std::wstring line = windows_command_line(program, args);
  // An empty folder is passed on as null, which lets the child start in this process's current
  // directory.
  const std::wstring dir = working_dir.empty() ? std::wstring() : fs::path(working_dir).make_preferred().wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring app = fs::path(program).make_preferred().wstring();
  // The program is also passed by itself, so the system does not have to find its name in the
  // line. The line must be a writable buffer because CreateProcessW may change it.
  if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return 0;
  // Under wine a Unix program starts without a process object: hProcess is null and
  // the other fields hold stale values (closing that "thread handle" would close an
  // unrelated handle of ours). It cannot be watched, so it counts as not started.
  if (pi.hProcess == nullptr) return 0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(pi.dwProcessId);
}

bool WindowsPlatform::process_running(int pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

bool WindowsPlatform::terminate_process(int pid) {
  if (pid <= 0) return false;
  // SYNCHRONIZE is needed for the waits below, PROCESS_TERMINATE for ending it.
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  // A process that has ended may still be open elsewhere; it is not ended again.
  bool ok = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT && ::TerminateProcess(h, 1) != 0;
  // Gone from the process list once this returns, as on Linux after the reap.
  if (ok) ::WaitForSingleObject(h, 5000);
  ::CloseHandle(h);
  // True only when this call ended the process; one that had already ended gives false. The
  // 5-second wait does not change the result.
  return ok;
}

std::vector<ProcessInfo> WindowsPlatform::list_processes() {
  std::vector<ProcessInfo> out;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  // Must be set before the first call, which fails without it.
  e.dwSize = sizeof e;
  for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
    ProcessInfo p;
    p.pid = static_cast<int>(e.th32ProcessID);
    p.parent_pid = static_cast<int>(e.th32ParentProcessID);
    p.exe_name = narrow(e.szExeFile);
    out.push_back(std::move(p));
  }
  ::CloseHandle(snap);
  return out;
}

void WindowsPlatform::exit_process(int code) {
  // _Exit runs no destructors or exit handlers and need not flush streams, so buffered output is
  // written out first.
  std::fflush(nullptr);
  std::_Exit(code);
}

std::optional<uint32_t> WindowsPlatform::find_instance(const std::string& key) {
  HANDLE h = ::OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name(key).c_str());
  if (!h) return std::nullopt;
  std::optional<uint32_t> id;
  // A view that cannot be mapped leaves the id empty, the same answer as no instance. The bytes 78
  // 56 34 12 give 0x12345678.
  if (const void* view = ::MapViewOfFile(h, FILE_MAP_READ, 0, 0, 4)) {
    const auto* b = static_cast<const unsigned char*>(view);
    id = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    ::UnmapViewOfFile(view);
  }
  ::CloseHandle(h);
  return id;
}

bool WindowsPlatform::publish_instance(const std::string& key, uint32_t window_id) {
  if (instance_mapping_) return false;  // published once, never written again
  HANDLE h = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(kBlockSize),
                                  mapping_name(key).c_str());
  if (!h) return false;
  // Creating an existing name succeeds and returns a handle to the other block, so only the error
  // code tells them apart. It must be read before another system call replaces it.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // A running launcher holds it: a mapping lives only as long as its handles.
    ::CloseHandle(h);
    return false;
  }
  void* view = ::MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 8);
  if (!view) {
    ::CloseHandle(h);
    return false;
  }
  auto* b = static_cast<unsigned char*>(view);
  const uint32_t pid = ::GetCurrentProcessId();
  // Lowest byte first, as find_instance reads it: the window id in bytes 0 to 3, the process id in
  // 4 to 7.
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<unsigned char>(window_id >> (8 * i));
    b[4 + i] = static_cast<unsigned char>(pid >> (8 * i));
  }
  ::UnmapViewOfFile(view);
  instance_mapping_ = h;  // kept open until the process ends
  return true;
}

fs::path WindowsPlatform::desktop_shortcut_path(const std::string& name) {
  fs::path dir = options_.desktop_dir;
  if (dir.empty()) {
    PWSTR known = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &known) == S_OK) dir = fs::path(known);
    ::CoTaskMemFree(known);
  }
  if (dir.empty()) return {};
  return dir / path_from_utf8(name + ".lnk");
}

std::optional<fs::path> WindowsPlatform::read_shortcut_target(const fs::path& shortcut) {
  // A shell link is a few kilobytes; anything larger is not one the launcher made.
  std::error_code ec;
  const auto size = fs::file_size(shortcut, ec);
  if (ec || size > 64 * 1024) return std::nullopt;
  ComScope com;
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
  if (!com.usable() || !new_shell_link(link, file)) return std::nullopt;
  if (FAILED(file->Load(shortcut.wstring().c_str(), STGM_READ))) return std::nullopt;
  std::wstring target(32768, L'\0');
  PIDLIST_ABSOLUTE items = nullptr;
  bool found = false;
  if (SUCCEEDED(link->GetIDList(&items)) && items) {
    found = ::SHGetPathFromIDListEx(items, target.data(), static_cast<DWORD>(target.size()), GPFIDL_DEFAULT) != 0;
    ::CoTaskMemFree(items);
  }
  if (!found && link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH) != S_OK)
    return std::nullopt;
  target.resize(std::wcslen(target.c_str()));
  if (target.empty()) return std::nullopt;
  return fs::path(target);
}

bool WindowsPlatform::write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string& name) {
  ComScope com;
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
  if (!com.usable() || !new_shell_link(link, file)) return false;
  const fs::path program = fs::path(target).make_preferred();
  if (FAILED(link->SetPath(program.wstring().c_str()))) return false;
  link->SetWorkingDirectory(program.parent_path().wstring().c_str());
  link->SetIconLocation(program.wstring().c_str(), 0);
  link->SetDescription(widen(name).c_str());
  // Written beside the shortcut and moved over it, so an old one is replaced whole.
  fs::path part = shortcut;
  part += L".part";
  if (FAILED(file->Save(part.wstring().c_str(), TRUE))) {
    ::DeleteFileW(part.wstring().c_str());
    return false;
  }
  if (!::MoveFileExW(part.wstring().c_str(), shortcut.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(part.wstring().c_str());
    return false;
  }
  return true;
}

namespace {

// A scheme the system hands to a program: HKCR\<scheme> carries "URL Protocol".
bool has_url_protocol(const std::string& scheme) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, widen(scheme).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  const bool found = ::RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return found;
}

}  // namespace

bool WindowsPlatform::open_address(const std::string& url_utf8) {
  const std::optional<std::string> scheme = openable_address_scheme(url_utf8);
  if (!scheme) return false;
  if (!is_web_scheme(*scheme) && !has_url_protocol(*scheme)) return false;
  const std::wstring url = path_from_utf8(url_utf8).wstring();
  const auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_HIDE));
  return r > 32;
}

bool WindowsPlatform::set_compatibility_flag(const fs::path& executable, const std::string& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, options_.compatibility_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The value is named after the executable's full text with backslashes, so marking the same path
  // again replaces its earlier value.
  const std::wstring name = fs::path(executable).make_preferred().wstring();
  const std::wstring data = widen(value);
  // Stored without a terminating NUL.
  const LSTATUS rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                      static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// desktop_dir and compatibility_key keep their defaults, as the settings have no keys for them.
// The runner and opener settings are not carried over, because programs and addresses go straight
// to the system here.
WindowsPlatformOptions windows_platform_options(const PlatformSettings& settings) {
  WindowsPlatformOptions o;
  for (auto& r : settings.install_roots) o.install_roots.push_back(path_from_utf8(r));
  o.free_space_override = settings.free_space_override;
  o.temp_dir = path_from_utf8(settings.temp_dir);
  return o;
}

}  // namespace quorvix
