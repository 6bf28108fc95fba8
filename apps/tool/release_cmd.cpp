#include "release_cmd.hpp"

#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "base/files.hpp"
#include "base/gbk.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "package_archives.hpp"
#include "platform/system_platform.hpp"
#include "startup/carried.hpp"
#include "startup/startup.hpp"
#include "update/signature.hpp"

namespace {

namespace fs = std::filesystem;
using quorvix::tool::ArchiveEntry;

constexpr const char* kUsage =
    "usage: quorvix-tool release --launcher PERSONALISED --out DIR [--windows | --linux]\n"
    "                            [--engine aria2c.exe] [--icon ICON.png] [--package-name NAME]\n"
    "                            [--version V] [--sign-key KEYFILE] [--maintainer TEXT]\n"
    "Makes what a player installs from a launcher made by `personalise` (a launcher\n"
    "without an attached configuration is refused):\n"
    "  --windows  DIR/NAME-V-windows.zip: the launcher as quorvix.exe, the download\n"
    "             engine aria2c.exe beside it (--engine, default aria2c.exe beside\n"
    "             this tool) and a player readme in Chinese (readme.txt)\n"
    "  --linux    DIR/NAME_V_ARCH.deb: the launcher in /usr/lib/NAME/quorvix with a\n"
    "             desktop entry and icon that start it; it depends on aria2 and the\n"
    "             web view libraries and recommends wine (for Windows game clients)\n"
    "  Without either, the launcher's own kind (Windows program or Linux ELF) decides.\n"
    "  NAME is the Debian package name (default quorvix-UID-GAME), V the version\n"
    "  (default this build's, one to four dotted whole numbers).\n"
    "  --sign-key  also writes DIR/quorvix[.exe] (the exact copy the package holds:\n"
    "             serve it at the game's updateurl) and its signature as version V\n"
    "             (DIR/quorvix[.exe].sig, served at updateurl + \".sig\"). When the\n"
    "             launcher checks updates (update_public_key of the settings it\n"
    "             carries, else of QUORVIX_SETTINGS), a signing key is required and\n"
    "             must be that key's private half.\n";

// A 64×64 PNG, the project's icon, used when no --icon is given.
constexpr unsigned char kDefaultIcon[] = {
#include "release_icon.inc"
};

// The libraries the launcher loads (its shared libraries and the programs it
// starts), by their Debian package names.
constexpr const char* kLinuxDepends =
    "aria2, xdg-utils, libc6, libgcc-s1, libstdc++6, libcurl4, libmariadb3, libsqlite3-0, libminizip1, zlib1g, "
    "libssl3, libnettle8, libhogweed6, libx11-6, libwxbase3.2-1, libwxgtk3.2-1, libwxgtk-webview3.2-1, "
    "libwebkit2gtk-4.0-37";

const char* const kWindowsReadme =
    "\xEF\xBB\xBF"  // a byte-order mark: Notepad then reads the text as UTF-8
    "{F} 游戏登录器\r\n"
    "\r\n"
    "1. 请先把压缩包里的全部文件解压到同一个文件夹，不要在压缩包里直接运行。\r\n"
    "2. 双击 quorvix.exe 启动登录器。第一次启动时，登录器会把自己安装到剩余空间最大的磁盘上的"
    "“{F}”文件夹，并在桌面创建“{F}”快捷方式，以后从这个快捷方式启动即可。\r\n"
    "3. aria2c.exe 是登录器下载游戏文件用的程序，请和 quorvix.exe 放在同一个文件夹，不要删除。\r\n"
    "4. 选择游戏后，登录器会自动下载和更新游戏文件，然后选择服务器，点击“开始游戏”。\r\n";

bool is_package_name(const std::string& name) {
  if (name.size() < 2 || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The Debian architecture of an ELF program, from its machine field.
std::optional<std::string> elf_architecture(const std::string& image) {
  if (image.size() < 20 || image.compare(0, 4,
                                         "\x7F"
                                         "ELF") != 0)
    return std::nullopt;
  const bool wide = image[4] == 2;
  const auto machine =
      static_cast<unsigned>(static_cast<unsigned char>(image[18]) | static_cast<unsigned char>(image[19]) << 8);
  if (machine == 62 && wide) return "amd64";
  if (machine == 183 && wide) return "arm64";
  if (machine == 3 && !wide) return "i386";
  return std::nullopt;
}

bool is_windows_program(const std::string& image) {
  return image.size() >= 2 && image.compare(0, 2, "MZ") == 0;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A desktop entry's string value: no line breaks, the reserved backslash escaped.
std::string desktop_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// The output folder is made only when something is written: a refused release
// leaves nothing behind.
bool write_out(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (quorvix::write_file_atomic(file, bytes)) return true;
  std::cerr << "quorvix-tool: cannot write " << quorvix::path_to_utf8(file) << "\n";
  return false;
}

}  // namespace

int run_release_command(int argc, char** argv, const quorvix::AppSettings& settings) {
  std::string launcher, out_dir, engine, icon, package_name, version, sign_key, maintainer;
  bool windows = false, linux_deb = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--launcher")
      ok = value(launcher);
    else if (a == "--out")
      ok = value(out_dir);
    else if (a == "--engine")
      ok = value(engine);
    else if (a == "--icon")
      ok = value(icon);
    else if (a == "--package-name")
      ok = value(package_name);
    else if (a == "--version")
      ok = value(version);
    else if (a == "--sign-key")
      ok = value(sign_key);
    else if (a == "--maintainer")
      ok = value(maintainer);
    else if (a == "--windows")
      windows = true;
    else if (a == "--linux")
      linux_deb = true;
    else
      ok = false;
    if (!ok) {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (launcher.empty() || out_dir.empty() || (windows && linux_deb)) {
    std::cerr << kUsage;
    return 2;
  }
  if (version.empty()) version = std::string(quorvix::launcher_build_version());
  if (!quorvix::parse_launcher_version(version)) {
    std::cerr << "quorvix-tool: --version " << version << ": one to four dotted whole numbers, such as 1.4.2\n";
    return 2;
  }

  auto image = quorvix::read_file(quorvix::path_from_utf8(launcher));
  if (!image) {
    std::cerr << "quorvix-tool: cannot read " << launcher << "\n";
    return 1;
  }
  auto config = quorvix::read_attached_config(*image, settings.startup.marker());
  if (!config) {
    std::cerr << "quorvix-tool: " << launcher << " carries no configuration (error "
              << quorvix::config_error_code(config.error()) << "): make it with `quorvix-tool personalise` first\n";
    return 1;
  }
  const auto arch = elf_architecture(*image);
  if (!windows && !linux_deb) {
    windows = is_windows_program(*image);
    linux_deb = arch.has_value();
  }
  if ((windows && !is_windows_program(*image)) || (linux_deb && !arch)) {
    std::cerr << "quorvix-tool: " << launcher << " is not a "
              << (windows ? "Windows program" : "Linux program of amd64, arm64 or i386") << "\n";
    return 1;
  }
  if (package_name.empty()) {
    if (!all_digits(config->uid) || !all_digits(config->default_game_id)) {
      std::cerr << "quorvix-tool: give --package-name: the operator id and game are not plain numbers\n";
      return 2;
    }
    package_name = "quorvix-" + config->uid + "-" + config->default_game_id;
  }
  if (!is_package_name(package_name)) {
    std::cerr << "quorvix-tool: --package-name " << package_name
              << ": lower-case letters, digits, '+', '-' and '.', starting with a letter or digit\n";
    return 2;
  }

  // The copy's own settings: a block the launcher would refuse at start is not
  // packaged, and the public key the copy carries is the one its self-update
  // checks (the settings of this tool's environment when it carries none).
  auto carried = quorvix::read_carried_block_file(quorvix::path_from_utf8(launcher), settings.startup.marker());
  if (!carried) {
    std::cerr << "quorvix-tool: " << launcher << ": " << carried.error() << "\n";
    return 1;
  }
  std::string public_key = settings.updates.update_public_key;
  if (*carried && (*carried)->settings.contains("update_public_key")) {
    const nlohmann::json& value = (*carried)->settings["update_public_key"];
    auto key = value.is_string() ? quorvix::parse_hex_key(value.get<std::string>()) : std::nullopt;
    public_key = key ? *key : std::string();
  }

  // Signing: the launcher installs an update only when it verifies under that key.
  std::string signature;
  if (!sign_key.empty()) {
    auto key_text = quorvix::read_file(quorvix::path_from_utf8(sign_key));
    auto key = key_text ? quorvix::parse_hex_key(*key_text) : std::nullopt;
    if (!key) {
      std::cerr << "quorvix-tool: " << sign_key << " holds no private key (64 hexadecimal digits)\n";
      return 2;
    }
    if (!public_key.empty() && quorvix::public_key_of(*key) != public_key) {
      std::cerr << "quorvix-tool: " << sign_key
                << " is not the private key of update_public_key: the launcher would refuse the copy\n";
      return 2;
    }
    signature = quorvix::sign_launcher_copy(*key, version, *image);
  } else if (!public_key.empty()) {
    std::cerr << "quorvix-tool: the launcher checks its updates with update_public_key: give --sign-key so "
                 "its self-update accepts this copy\n";
    return 2;
  }

  std::string icon_bytes(reinterpret_cast<const char*>(kDefaultIcon), sizeof kDefaultIcon);
  if (!icon.empty()) {
    auto given = quorvix::read_file(quorvix::path_from_utf8(icon));
    if (!given || given->compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) {
      std::cerr << "quorvix-tool: " << icon << " is not a PNG picture\n";
      return 1;
    }
    icon_bytes = std::move(*given);
  }

  const fs::path dir = quorvix::path_from_utf8(out_dir);
  const std::string title = quorvix::gbk_to_utf8(config->install_folder);
  const int64_t mtime = static_cast<int64_t>(std::time(nullptr));
  const std::string program = windows ? "quorvix.exe" : "quorvix";
  fs::path made;

  if (windows) {
    if (engine.empty()) {
      auto platform = quorvix::make_system_platform(settings.platform);
      engine = quorvix::path_to_utf8(platform->executable_path().parent_path() / "aria2c.exe");
    }
    auto engine_bytes = quorvix::read_file(quorvix::path_from_utf8(engine));
    if (!engine_bytes || !is_windows_program(*engine_bytes)) {
      std::cerr << "quorvix-tool: no Windows download engine at " << engine << ": give --engine aria2c.exe\n";
      return 1;
    }
    const std::string top = package_name + "/";
    auto zip = quorvix::tool::zip_archive({{top, "", 0755},
                                           {top + "quorvix.exe", *image, 0755},
                                           {top + "aria2c.exe", *engine_bytes, 0755},
                                           {top + "readme.txt", replace_all(kWindowsReadme, "{F}", title), 0644}},
                                          mtime);
    if (!zip) {
      std::cerr << "quorvix-tool: the launcher is too large for a ZIP file\n";
      return 1;
    }
    made = dir / (package_name + "-" + version + "-windows.zip");
    if (!write_out(made, *zip)) return 1;
  } else {
    const std::string lib = "usr/lib/" + package_name + "/";
    const std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        desktop_value(title) +
        "\n"
        "Comment=" +
        desktop_value(title) +
        " 游戏登录器\n"
        "Exec=/" +
        lib + program +
        "\n"
        "Icon=" +
        package_name +
        "\n"
        "Terminal=false\n"
        "Categories=Game;RolePlaying;\n";
    const std::vector<ArchiveEntry> data = {
        {"usr/", "", 0755},
        {"usr/lib/", "", 0755},
        {lib, "", 0755},
        {lib + program, *image, 0755},
        {"usr/share/", "", 0755},
        {"usr/share/applications/", "", 0755},
        {"usr/share/applications/" + package_name + ".desktop", desktop, 0644},
        {"usr/share/icons/", "", 0755},
        {"usr/share/icons/hicolor/", "", 0755},
        {"usr/share/icons/hicolor/64x64/", "", 0755},
        {"usr/share/icons/hicolor/64x64/apps/", "", 0755},
        {"usr/share/icons/hicolor/64x64/apps/" + package_name + ".png", icon_bytes, 0644},
    };
    const size_t installed_kib = (image->size() + desktop.size() + icon_bytes.size()) / 1024 + 1;
    const std::string control =
        "Package: " + package_name + "\nVersion: " + version + "\nArchitecture: " + *arch +
        "\nMaintainer: " + (maintainer.empty() ? "Game operator <operator@localhost>" : maintainer) +
        "\nInstalled-Size: " + std::to_string(installed_kib) + "\nDepends: " + kLinuxDepends +
        "\nRecommends: wine\nSection: games\nPriority: optional\nDescription: " + desktop_value(title) +
        " game launcher\n The launcher of " + desktop_value(title) + ", personalised for its operator's services.\n";
    auto data_tar = quorvix::tool::tar_archive(data, mtime);
    auto control_tar = quorvix::tool::tar_archive({{"control", control, 0644}}, mtime);
    if (!data_tar || !control_tar) {
      std::cerr << "quorvix-tool: --package-name is too long for the package's paths\n";
      return 2;
    }
    made = dir / (package_name + "_" + version + "_" + *arch + ".deb");
    if (!write_out(
            made, quorvix::tool::deb_archive(quorvix::tool::gzip(*control_tar), quorvix::tool::gzip(*data_tar), mtime)))
      return 1;
  }
  std::cout << quorvix::path_to_utf8(made) << "\n";
  if (!signature.empty()) {
    if (!write_out(dir / program, *image) || !write_out(dir / (program + ".sig"), signature)) return 1;
    std::cout << quorvix::path_to_utf8(dir / program) << "\n"
              << quorvix::path_to_utf8(dir / (program + ".sig")) << "\n";
  }
  return 0;
}
