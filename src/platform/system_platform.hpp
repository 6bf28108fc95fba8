#pragma once
// The platform of the system the program was built for, set up from the build
// settings (linux/ or windows/ provides it).
#include <memory>

#include "platform/platform.hpp"
#include "platform/platform_settings.hpp"

namespace quorvix {

std::unique_ptr<Platform> make_system_platform(const PlatformSettings& settings);

}  // namespace quorvix
