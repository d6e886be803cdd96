#pragma once
// Grey-level histogram of 8-bit images with Otsu's threshold.
#include <cstdint>

#include "image/Img8Bit.h"

class Histo8Bit {
 public:
  Histo8Bit();
  virtual ~Histo8Bit() = default;

  void Add(const Img8Bit& image);
  // Highest occupied grey level; 255 when nothing was counted.
  uint8_t GetMaxGray() const;
  void Clear();
  // 0 with the level of smallest within-class variance, or -1 (and *threshold = -1) when empty.
  int CalcThreshold(int* threshold) const;

  uint32_t GetCount(int level) const { return counts_[level]; }
  uint32_t GetTotal() const { return total_; }

 private:
  uint32_t counts_[256];
  uint32_t total_ = 0;
};
