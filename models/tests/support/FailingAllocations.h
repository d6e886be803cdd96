#pragma once
// Include in one source of a test program: nothrow allocations fail from the armed count on, as a
// full heap would, so that a builder's all-or-nothing parts can be tested.
#include <atomic>
#include <cstddef>
#include <new>

namespace models_test {
inline std::atomic<int> gFailAfter{-1};
}  // namespace models_test

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (models_test::gFailAfter.load() >= 0 && models_test::gFailAfter.fetch_sub(1) == 0) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
