#pragma once
// Fixed scratch blocks: the stand-in for the system's fixed global memory blocks. A failed
// allocation leaves the block empty, so callers can answer with their no-memory status.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace image_detail {

class GlobalBlock {
 public:
  GlobalBlock() = default;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() { Free(); }

  // Allocates bytes (16-byte aligned); false when the memory cannot be had. Keeps nothing old.
  bool Alloc(size_t bytes) {
    Free();
    if (bytes == 0) bytes = 1;
    const size_t rounded = (bytes + 15) / 16 * 16;
    if (rounded < bytes) return false;
    data_ = std::aligned_alloc(16, rounded);
    size_ = data_ ? bytes : 0;
    return data_ != nullptr;
  }
  void Free() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }
  template <typename T>
  T* As() const {
    return static_cast<T*>(data_);
  }
  bool Valid() const { return data_ != nullptr; }
  size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Element count a x b x elementSize in bytes, 0 when it overflows or a factor is not positive.
inline size_t BlockBytes(long long a, long long b, size_t elementSize) {
  if (a <= 0 || b <= 0) return 0;
  const unsigned long long n = static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b);
  if (n / static_cast<unsigned long long>(b) != static_cast<unsigned long long>(a)) return 0;
  if (n > (~0ull) / elementSize) return 0;
  return static_cast<size_t>(n * elementSize);
}

}  // namespace image_detail
