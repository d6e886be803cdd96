/*
 * Holds a process-wide table of 256 key states that one function sets and the other reads, without
 * locks because each entry is atomic.
 */
#include "platform/key_state.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {
namespace {

std::array<std::atomic<bool>, 256>& keys() {
  static std::array<std::atomic<bool>, 256> table{};
  return table;
}

}  // namespace

int16_t GetAsyncKeyState(int32_t virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // Down sets just the top bit, so the result is negative.
  return keys()[static_cast<std::size_t>(virtualKey)].load() ? static_cast<int16_t>(0x8000) : 0;
}

void SetAsyncKeyState(int32_t virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  keys()[static_cast<std::size_t>(virtualKey)].store(down);
}

}  // namespace platform
