#pragma once
#include <cstdint>

namespace platform {

// The calling thread's system-wide identifier (non-zero, unique while the thread runs).
uint32_t GetCurrentThreadId();

// The calling process's identifier.
uint32_t GetCurrentProcessId();

}  // namespace platform
