/*
 * Turns the build settings into options and gives the caller sole ownership of the platform.
 */
#include "platform/system_platform.hpp"

#include "platform/windows/windows_platform.hpp"

namespace quorvix {

std::unique_ptr<Platform> make_system_platform(const PlatformSettings& settings) {
  return std::make_unique<WindowsPlatform>(windows_platform_options(settings));
}

}  // namespace quorvix
