#pragma once
// Facts about the running process and machine, the same call on every system.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvix {

// The calling process's id.
unsigned long current_process_id();

// The file of the running program; empty when the system cannot say.
std::filesystem::path running_program_path();

// Installed physical memory in bytes, 0 when unknown.
uint64_t physical_memory_bytes();

// `n` bytes from the operating system's random source (getrandom on Linux,
// BCryptGenRandom on Windows), fit for secrets; nullopt when it cannot be read.
std::optional<std::string> system_random_bytes(size_t n);

}  // namespace quorvix
