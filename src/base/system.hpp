#pragma once
// Facts about the running process and machine, the same call on every system.
#include <cstdint>

namespace quorvix {

// The calling process's id.
unsigned long current_process_id();

// Installed physical memory in bytes, 0 when unknown.
uint64_t physical_memory_bytes();

}  // namespace quorvix
