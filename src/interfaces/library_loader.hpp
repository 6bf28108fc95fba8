#pragma once
// A closed library loaded by its file name on first use, from the first of a
// list of folders that holds it (the launcher's own folder first). A library
// that is missing at one call is looked for again at the next, since the update
// window may bring it in between; once loaded it stays loaded for the object's
// life. Thread-safe.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "interfaces/shared_library.hpp"

namespace quorvix {

enum class LibraryFault {
  library_missing,  // no folder holds the file, or it would not load
  export_missing,   // the library lacks the export
};

struct LibraryError {
  LibraryFault fault = LibraryFault::library_missing;
  std::string detail;  // the system's reason, or the missing export's name
};

// A one-line description for logs and test output ("export StartGame missing").
std::string describe(const LibraryError& e);

class LazyLibrary {
 public:
  LazyLibrary(std::string file_name, std::vector<std::filesystem::path> folders);

  // The address of `export_name`, loading the library first when needed.
  tl::expected<void*, LibraryError> resolve(const char* export_name);

  // Typed form: the export as a function pointer of type Fn.
  template <class Fn>
  tl::expected<Fn, LibraryError> function(const char* export_name) {
    return resolve(export_name).map([](void* p) { return reinterpret_cast<Fn>(p); });
  }

 private:
  std::mutex mu_;
  std::string file_name_;
  std::vector<std::filesystem::path> folders_;
  std::optional<SharedLibrary> library_;
};

}  // namespace quorvix
