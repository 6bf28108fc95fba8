/*
 * Finds a library file in a list of folders, loads it once and hands out the addresses of its
 * exports.
 */
#include "interfaces/library_loader.hpp"

#include <system_error>

namespace quorvix {

std::string describe(const LibraryError& e) {
  return e.fault == LibraryFault::export_missing ? "export " + e.detail + " missing" : "library missing: " + e.detail;
}

LazyLibrary::LazyLibrary(std::string file_name, std::vector<std::filesystem::path> folders)
    : file_name_(std::move(file_name)), folders_(std::move(folders)) {}

tl::expected<void*, LibraryError> LazyLibrary::resolve(const char* export_name) {
  // Held through the search and the load, so two first callers cannot both load the library.
  std::lock_guard lock(mu_);
  if (!library_) {
    std::string reasons;
    for (const auto& folder : folders_) {
      const auto path = folder / file_name_;
      std::error_code ec;
      // A folder without the file adds no reason, so empty reasons below mean that no folder held
      // it; two failed loads give "first; second".
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      auto opened = SharedLibrary::open(path);
      if (opened) {
        library_.emplace(std::move(*opened));
        break;
      }
      reasons += (reasons.empty() ? "" : "; ") + opened.error();
    }
    if (!library_)
      return tl::unexpected(
          LibraryError{LibraryFault::library_missing, reasons.empty() ? file_name_ + " not found" : reasons});
  }
  void* address = library_->symbol(export_name);
  // The library stays loaded after this error, so its other exports can still be resolved.
  if (!address) return tl::unexpected(LibraryError{LibraryFault::export_missing, export_name});
  return address;
}

}  // namespace quorvix
