#pragma once
// One loaded shared library, found by file path: dlopen on Linux, LoadLibraryW
// on Windows (interfaces/linux, interfaces/windows). The library stays loaded
// until the object goes; the closed libraries' objects live for the process,
// since their threads may call back at any time.
#include <filesystem>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace quorvix {

class SharedLibrary {
 public:
  // Loads the file at `path`. The error is the system's reason, for diagnostics.
  static tl::expected<SharedLibrary, std::string> open(const std::filesystem::path& path);

  SharedLibrary(SharedLibrary&&) noexcept = default;
  SharedLibrary& operator=(SharedLibrary&&) noexcept = default;
  ~SharedLibrary();

  // The address of an exported name, or nullptr when the library has none.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  struct Closer {
    void operator()(void* h) const;
  };
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace quorvix
