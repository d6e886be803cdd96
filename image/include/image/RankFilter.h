#pragma once
// Order-statistic filter over a (2rx+1) x (2ry+1) window with mirrored borders: rank 0 is the
// minimum, (2rx+1)(2ry+1)-1 the maximum, (2rx+1)(2ry+1)/2 the median.
#include <cstdint>

#include "image/Img8Bit.h"
#include "image/win_types.h"

class RankFilter {
 public:
  RankFilter(SIZE radius, int rank);

  // Only the destination pixels inside region (source coordinates, right and bottom exclusive)
  // are written for a general rank; the minimum and maximum filter the whole image.
  virtual int16_t Filter(const Img8Bit& src, Img8Bit& dst, const RECT& region);
  // dst must be allocated with src's size; 0, or negative when a work image cannot be had.
  virtual int16_t Filter(const Img8Bit& src, Img8Bit& dst);

 private:
  int16_t Run(const Img8Bit& src, Img8Bit& dst, const RECT& region);

  SIZE radius_;
  int32_t rank_;
  // Work images kept between calls (the extended copy, or the ring of window rows of the median
  // networks; the source copy for filtering in place): fresh memory costs its page faults.
  Img8Bit ext_;
  Img8Bit copy_;
};
