// Shortcuts on Linux: a desktop entry file "<name>.desktop" in the user's desktop
// folder whose Exec line starts the program. The program path is written as one
// quoted argument, so spaces, quotes, "$", "`", "\\" and "%" in it survive the
// launcher menus' parsing; reading undoes exactly that.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.hpp"
#include "platform/linux/linux_platform.hpp"

namespace quorvix {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG_DESKTOP_DIR from the environment, else from user-dirs.dirs, else ~/Desktop.
fs::path user_desktop_dir() {
  if (std::string d = env("XDG_DESKTOP_DIR"); !d.empty()) return d;
  const std::string home = env("HOME");
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    std::ifstream in(fs::path(config) / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.compare(0, 5, "$HOME") == 0) {
        if (home.empty()) break;
        v.replace(0, 5, home);
      }
      if (!v.empty() && v.front() == '/') return v;
      break;
    }
  }
  if (!home.empty()) return fs::path(home) / "Desktop";
  return {};
}

// Value escapes of the desktop entry format (type string).
std::string escape_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescape_value(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += s[i];
    }
  }
  return out;
}

// The program as the first argument of an Exec line: quoted, with the quoting
// escapes and "%%" for a literal percent sign.
std::string exec_argument(const std::string& program) {
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// The first argument of an (unescaped) Exec value.
std::optional<std::string> first_argument(std::string_view exec) {
  size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  if (i == exec.size()) return std::nullopt;
  std::string arg;
  if (exec[i] == '"') {
    bool closed = false;
    for (++i; i < exec.size(); ++i) {
      char c = exec[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < exec.size()) c = exec[++i];
      arg += c;
    }
    if (!closed) return std::nullopt;
  } else {
    while (i < exec.size() && exec[i] != ' ') arg += exec[i++];
  }
  std::string out;  // "%%" is a literal percent sign
  for (size_t k = 0; k < arg.size(); ++k) {
    out += arg[k];
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

fs::path LinuxPlatform::desktop_shortcut_path(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return {};
  fs::path dir = options_.desktop_dir.empty() ? user_desktop_dir() : options_.desktop_dir;
  std::error_code ec;
  // A missing desktop folder is not created: the user has chosen to have none.
  if (dir.empty() || !fs::is_directory(dir, ec)) return {};
  return dir / (name + ".desktop");
}

std::optional<fs::path> LinuxPlatform::read_shortcut_target(const fs::path& shortcut) {
  auto bytes = quorvix::read_file(shortcut);
  if (!bytes) return std::nullopt;
  std::istringstream in(*bytes);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    std::string_view l = trim(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      in_entry = l == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos || trim(l.substr(0, eq)) != "Exec") continue;
    auto arg = first_argument(unescape_value(trim(l.substr(eq + 1))));
    if (!arg || arg->empty()) return std::nullopt;
    return fs::path(*arg);
  }
  return std::nullopt;
}

bool LinuxPlatform::write_shortcut(const fs::path& shortcut, const fs::path& target, const std::string& name) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + escape_value(name) + "\n";
  text += "Exec=" + escape_value(exec_argument(target.string())) + "\n";
  text += "Terminal=false\n";
  if (!write_file_atomic(shortcut, text)) return false;
  // Desktops start only entries marked executable.
  ::chmod(shortcut.c_str(), 0755);
  return true;
}

bool LinuxPlatform::set_compatibility_flag(const fs::path&, const std::string&) {
  // No compatibility layer to tell: nothing to write.
  return true;
}

}  // namespace quorvix
