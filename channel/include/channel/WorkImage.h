#pragma once
// The image the capture worker hands the step list as destination, frame after frame.
#include "image/Img8Bit.h"
#include "image/win_types.h"
#include "scanner/StatusCode.h"

namespace ORVA {

// Makes image a bottom-up image of size. An image of that size keeps its pixels, whatever row
// order a step left it in: steps that build one result over many frames (the rolling step)
// carry their running result there from one frame to the next. ERR_MEM_ALLOC when it cannot.
StatusCode PrepareWorkImage(Img8Bit& image, const SIZE& size);

}  // namespace ORVA
