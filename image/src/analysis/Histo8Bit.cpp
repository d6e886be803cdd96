/*
 * Counts the grey levels of 8-bit images and derives the brightest used level and a two-class
 * threshold from the counts. Add accumulates into counts_ and total_ until Clear, so several
 * images can share one histogram; both queries treat a zero total_ as empty.
 */
#include "image/Histo8Bit.h"

#include <cstring>

Histo8Bit::Histo8Bit() {
  Clear();
}

void Histo8Bit::Clear() {
  std::memset(counts_, 0, sizeof(counts_));
  total_ = 0;
}

void Histo8Bit::Add(const Img8Bit& image) {
  if (!image.IsAllocated()) return;
  const int w = image.GetWidth();
  // Four partial tables keep repeated grey levels from serialising on one counter.
  uint32_t part[4][256] = {};
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = image.GetLine(y);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      ++part[0][p[x]];
      ++part[1][p[x + 1]];
      ++part[2][p[x + 2]];
      ++part[3][p[x + 3]];
    }
    for (; x < w; ++x) ++part[0][p[x]];
  }
  for (int i = 0; i < 256; ++i) counts_[i] += part[0][i] + part[1][i] + part[2][i] + part[3][i];
  total_ += static_cast<uint32_t>(w) * static_cast<uint32_t>(image.GetHeight());
}

uint8_t Histo8Bit::GetMaxGray() const {
  if (total_ == 0) return 255;
  for (int i = 255; i >= 0; --i)
    if (counts_[i] > 0) return static_cast<uint8_t>(i);
  return 255;
}

int Histo8Bit::CalcThreshold(int* threshold) const {
  if (total_ == 0) {
    if (threshold) *threshold = -1;
    return -1;
  }
  double q[256];
  // The counts become shares of the total, so the class weights add up to about 1.
  for (int i = 0; i < 256; ++i) q[i] = static_cast<float>(counts_[i]) / static_cast<float>(total_);
  // Weighted variance of levels lo .. hi-1, indices counted from lo.
  auto classTerm = [&](int lo, int hi) {
    double w = 0;
    for (int i = lo; i < hi; ++i) w += q[i];
    // A class without pixels adds nothing, and leaving here avoids dividing by zero.
    if (!(w > 0)) return 0.0;
    double m1 = 0, m2 = 0;
    for (int i = lo; i < hi; ++i) {
      const double p = q[i] / w;
      const double k = i - lo;
      m1 += k * p;
      m2 += k * k * p;
    }
    return w * (m2 - m1 * m1);
  };
  // The variance of levels 0 to 255 cannot exceed 127.5 squared, 16256.25, so the first candidate
  // always replaces this start value.
  double best = 40000.0;
  int level = 0;
  for (int t = 0; t < 256; ++t) {
    const double c = classTerm(0, t) + classTerm(t, 256);
    // Level t belongs to the upper class, and the strict comparison keeps the lowest t among ties.
    // With half the pixels at 10 and half at 20, the result is 11.
    if (c < best) {
      best = c;
      level = t;
    }
  }
  if (threshold) *threshold = level;
  return 0;
}
