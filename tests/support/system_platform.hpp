#pragma once
// The real platform of the system the tests run on, for tests whose rules sit
// above the platform layer and behave the same on either system.
#ifdef _WIN32
#include "platform/windows/windows_platform.hpp"
#else
#include "platform/linux/linux_platform.hpp"
#endif

namespace quorvix {

#ifdef _WIN32
using SystemPlatform = WindowsPlatform;
using SystemPlatformOptions = WindowsPlatformOptions;
#else
using SystemPlatform = LinuxPlatform;
using SystemPlatformOptions = LinuxPlatformOptions;
#endif

}  // namespace quorvix
