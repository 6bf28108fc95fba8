# Windows build: libraries the Windows programs use, found in the cross-built cache
# (see cmake/toolchain-mingw64.cmake), plus the header-only libraries taken from the
# build machine through a folder that holds only them.

# The sockets, process and shell APIs; Windows 7 is the oldest system supported.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)

# std::stop_callback must be safe to destroy while another thread runs it (every
# cancellable worker does that when a newer request or shutdown stops it). Its
# destructor then waits on a std::binary_semaphore. This GCC's libstdc++ builds that
# semaphore on its atomic-wait fallback for systems without futexes, which can lose a
# wake-up (the waiter checks the value, then sleeps on a condition variable the
# notifier signals without the mutex): the destroying thread then sleeps for ever.
# POSIX semaphores (winpthreads) cannot lose a post. The switch changes the layout of
# std::binary_semaphore only, and every user of it is compiled with this flag.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# Static zlib: the programs carry every library they use.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)

# Static curl with Schannel: its users must not expect a DLL, and it needs the
# system libraries Schannel and the sockets live in.
find_package(CURL REQUIRED)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi)

pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
# Ed25519 (hogweed over mini-gmp) and ZIP archives (minizip), both from setup-windows.sh.
pkg_check_modules(HOGWEED REQUIRED IMPORTED_TARGET hogweed)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# The remote catalogue's MySQL client: MariaDB Connector/C, static, with Schannel.
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# Its compression uses the static zlib above (a "-lz" of its own would find the DLL's
# import library and define zlib twice).
set_property(TARGET PkgConfig::MARIADB APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

# nlohmann-json, asio and tl-expected: header-only, identical on both systems.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(entry nlohmann asio asio.hpp tl)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/setup-windows.sh")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${host_headers}/${entry} SYMBOLIC)
endforeach()
# Visible to every target, as /usr/include is on Linux.
include_directories(SYSTEM ${host_headers})
add_library(quorvix_host_headers INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS quorvix_host_headers)
add_library(tl::expected ALIAS quorvix_host_headers)
# Asio's sockets, for every program that may use them.
link_libraries(ws2_32 mswsock)

# The download engine, cross-built by setup-windows.sh, next to the programs: the
# tests drive it from there (tests/update/engine_program.hpp).
if(EXISTS ${QUORVIX_WINDOWS_PREFIX}/bin/aria2c.exe)
  file(COPY ${QUORVIX_WINDOWS_PREFIX}/bin/aria2c.exe DESTINATION ${CMAKE_BINARY_DIR}/bin)
else()
  message(STATUS "${QUORVIX_WINDOWS_PREFIX}/bin/aria2c.exe is missing (run scripts/setup-windows.sh): "
                 "the download engine's tests will say they are skipped")
endif()
