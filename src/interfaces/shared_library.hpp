#pragma once
// One loaded shared library, found by file path: dlopen on Linux, LoadLibraryW
// on Windows (interfaces/linux, interfaces/windows). A library, once loaded, is
// never unloaded, not even when the object goes: the closed libraries run
// threads of their own (an unpack, a link to the login server) that may still
// be executing the library's code, and unmapping it under them would crash the
// process.
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace quorvix {

class SharedLibrary {
 public:
  // Loads the file at `path`. The error is the system's reason, for diagnostics.
  static tl::expected<SharedLibrary, std::string> open(const std::filesystem::path& path);

  SharedLibrary(SharedLibrary&&) noexcept = default;
  SharedLibrary& operator=(SharedLibrary&&) noexcept = default;

  // The address of an exported name, or nullptr when the library has none.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // the system's handle; never released (see above)
};

}  // namespace quorvix
