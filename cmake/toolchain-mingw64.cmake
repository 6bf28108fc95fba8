# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads).
# The libraries that Debian does not package for mingw (curl with Schannel, nettle,
# SQLite, GoogleTest) come from scripts/setup-windows.sh, in a cache folder outside the
# repository: $QUORVIX_WINDOWS_DEPS (default /var/cache/quorvix-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVIX_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVIX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVIX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVIX_MINGW_HOST}-windres)

if(DEFINED ENV{QUORVIX_WINDOWS_DEPS} AND NOT "$ENV{QUORVIX_WINDOWS_DEPS}" STREQUAL "")
  set(QUORVIX_WINDOWS_DEPS "$ENV{QUORVIX_WINDOWS_DEPS}")
else()
  set(QUORVIX_WINDOWS_DEPS /var/cache/quorvix-windows)
endif()
set(QUORVIX_WINDOWS_PREFIX ${QUORVIX_WINDOWS_DEPS}/${QUORVIX_MINGW_HOST})

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIX_MINGW_HOST} ${QUORVIX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' files.
set(ENV{PKG_CONFIG_LIBDIR} ${QUORVIX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs carry their C and C++ runtimes: nothing to copy next to them, and wine
# runs them straight from the build folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
