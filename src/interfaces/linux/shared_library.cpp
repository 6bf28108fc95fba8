#include "interfaces/shared_library.hpp"

#include <dlfcn.h>

namespace quorvix {

tl::expected<SharedLibrary, std::string> SharedLibrary::open(const std::filesystem::path& path) {
  // A path with a separator makes dlopen load exactly this file (no search), so
  // the ".dll" names of the closed libraries work unchanged. RTLD_LOCAL keeps
  // their short export names ("Init") out of the process's global namespace.
  const std::string name = path.string();
  dlerror();
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = dlerror();
    return tl::unexpected(std::string(why ? why : "cannot load ") + (why ? "" : name));
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace quorvix
