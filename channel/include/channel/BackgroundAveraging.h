#pragma once
// The host background: the rounded mean of 2^k frames of the empty platen.
#include <cstdint>
#include <functional>

#include "scanner/StatusCode.h"

class Img8Bit;

namespace ORVA {

// 1 << (avgParam & 31).
uint64_t BackgroundFrameCount(int32_t avgParam);

// Sums `count` frames from next() (each at least width x height) and writes their rounded mean
// into out, allocated at width x height in the first frame's row order. The first failing
// frame's status is returned; ERR_IMG_PROCESSING for a frame too small or no memory.
StatusCode AverageFrames(const std::function<StatusCode(Img8Bit**)>& next, uint64_t count, int32_t width,
                         int32_t height, Img8Bit& out);

}  // namespace ORVA
