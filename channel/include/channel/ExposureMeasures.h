#pragma once
// What contrast optimisation and the clean-surface check measure on a processed image.
#include <cstdint>

#include "scanner/StatusCode.h"

class Img8Bit;
class TraceChannel;

namespace ORVA {

// The raw lower LUT bound of the host contrast optimisation on a processed image: g = the darkest
// grey level that at least 100 x (xResolution / 500)^2 pixels have (255 when none), lower =
// intFactor x max(0, g - byteFactor).
uint32_t HostContrastLower(Img8Bit& image, uint32_t xResolution, uint8_t byteFactor, int32_t intFactor);

// The clean-surface judgement on a processed image of the empty platen (the image is replaced
// by its gradient along rows): 601 when more than `threshold` of the pixels inside a margin of 50
// have a gradient above 50, 0 when clean, ERR_IMG_PROCESSING when the gradient fails. Images of
// 100 pixels or less in either direction are clean.
StatusCode JudgeCleanSurface(Img8Bit& image, double threshold, TraceChannel* logger);

}  // namespace ORVA
