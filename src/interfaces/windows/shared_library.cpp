#include "interfaces/shared_library.hpp"

#include <windows.h>

namespace quorvix {

tl::expected<SharedLibrary, std::string> SharedLibrary::open(const std::filesystem::path& path) {
  // A full path loads exactly this file; the altered search order lets the
  // library's own dependencies come from its folder.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return tl::unexpected("LoadLibrary failed with error " + std::to_string(::GetLastError()));
  return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

}  // namespace quorvix
