/*
 * Answers process and memory questions through Win32 or POSIX calls, chosen at compile time so
 * callers need no #ifdef.
 */
#include "base/system.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quorvix {

#ifdef _WIN32

unsigned long current_process_id() {
  return ::GetCurrentProcessId();
}

uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the size is filled in first.
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

#else

unsigned long current_process_id() {
  return static_cast<unsigned long>(::getpid());
}

uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which becomes 0 here.
  return pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
}

#endif

}  // namespace quorvix
