#pragma once
#include <cstdint>

#include "Context.h"

namespace device_io {

// 1 for a good frame, 0 for a bad one (its size is recorded as the previous size).
int OV1394_CheckFrame(OV1394_Context* context, const uint8_t* image, uint32_t width, uint32_t height);
// Good: 1. Bad: the previous image is copied over the damaged one; 0 once more than limit bad
// frames came in a row, else 1.
int OV1394_CheckAndRepairFrame(OV1394_Context* context, uint8_t* image, uint32_t width, uint32_t height,
                               const uint8_t* previous, int limit);

}  // namespace device_io
