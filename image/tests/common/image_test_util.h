#pragma once
// Helpers of the image tests: patterned images, pictures read through the row table, and a
// capture of the image library's trace records.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/img_log.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"

namespace image_test {

inline uint8_t PatternValue(int32_t x, int32_t y, int seed) {
  return static_cast<uint8_t>(x * 7 + y * 13 + seed);
}

// Allocates w x h in the given row order and fills logical pixel (x, y) with PatternValue.
inline void MakePattern(Img8Bit& img, int32_t w, int32_t h, bool bottomUp, int seed = 0) {
  img.Alloc(w, h, bottomUp);
  for (int32_t y = 0; y < img.GetHeight(); ++y)
    for (int32_t x = 0; x < img.GetWidth(); ++x) img.GetLine(y)[x] = PatternValue(x, y, seed);
}

// The logical picture, top row first, width bytes per row.
inline std::vector<uint8_t> Picture(const Img8Bit& img) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img.GetHeight(); ++y)
    out.insert(out.end(), img.GetLine(y), img.GetLine(y) + img.GetWidth());
  return out;
}

// What a refused load must leave as it was: size, row order, memory and the pixels in it.
struct HeldState {
  const void* memory;
  int32_t width, height;
  bool bottomUp;
  std::vector<uint8_t> rows;
  bool operator==(const HeldState& o) const {
    return memory == o.memory && width == o.width && height == o.height && bottomUp == o.bottomUp &&
           rows == o.rows;
  }
};

template <class Image>
HeldState StateOf(const Image& img, size_t rowBytes) {
  HeldState s{img.GetMemPtr(), img.GetWidth(), img.GetHeight(), img.IsBottomUp(), {}};
  for (int32_t y = 0; y < img.GetHeight(); ++y)
    s.rows.insert(s.rows.end(), img.GetLine(y), img.GetLine(y) + rowBytes);
  return s;
}
inline HeldState StateOf(const Img8Bit& img) {
  return StateOf(img, static_cast<size_t>(img.GetWidth()));
}
inline HeldState StateOf(const Img24Bit& img) {
  return StateOf(img, static_cast<size_t>(img.GetStride()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian bytes appended to or patched into a file image.
inline void PutU16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
inline void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}
inline void Patch16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
inline void Patch32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}

// Records every trace record of the image library while it lives.
class LogCapture {
 public:
  struct Record {
    std::string channel;
    int level;
    std::string text;
  };
  LogCapture() {
    image_detail::SetLogObserver([this](const std::string& channel, int level, const std::string& text) {
      std::lock_guard<std::mutex> guard(lock_);
      records_.push_back({channel, level, text});
    });
  }
  ~LogCapture() { image_detail::SetLogObserver(nullptr); }
  // True when a record on channel contains text.
  bool Has(const std::string& channel, const std::string& text) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Record& r : records_)
      if (r.channel == channel && r.text.find(text) != std::string::npos) return true;
    return false;
  }
  // True when a record on channel is exactly text.
  bool HasExact(const std::string& channel, const std::string& text) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Record& r : records_)
      if (r.channel == channel && r.text == text) return true;
    return false;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return records_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Record> records_;
};

}  // namespace image_test
