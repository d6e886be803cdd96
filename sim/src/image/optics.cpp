// The light path between the platen and the sensor.
#include "sim/frame_pipeline.h"

namespace sim {

void ApplyOptics(const FrameRequest&, uint8_t*, uint32_t) {
  // The platen as the scene shows it: shutter, illumination and LUT leave the picture as it is.
}

}  // namespace sim
