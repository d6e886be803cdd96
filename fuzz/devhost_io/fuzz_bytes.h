#pragma once
// Reads a fuzz input front to back as small numbers and byte runs; past its end every read is 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_io {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
  // count bytes, zero-filled past the end.
  std::vector<uint8_t> Take(size_t count) {
    std::vector<uint8_t> out(count, 0);
    for (size_t i = 0; i < count && at_ < size_; ++i) out[i] = data_[at_++];
    return out;
  }
  // A text of up to 255 bytes, its length first.
  std::string Text() {
    std::vector<uint8_t> b = Take(U8());
    return std::string(b.begin(), b.end());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz_io
