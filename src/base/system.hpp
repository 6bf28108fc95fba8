#pragma once
// Facts about the running process and machine, the same call on every system.
#include <cstdint>
#include <filesystem>

namespace quorvix {

// The calling process's id.
unsigned long current_process_id();

// The file of the running program; empty when the system cannot say.
std::filesystem::path running_program_path();

// Installed physical memory in bytes, 0 when unknown.
uint64_t physical_memory_bytes();

}  // namespace quorvix
