#pragma once
// The camera modes and channel parts of the R7C family, the R7 and the single-finger scanners
// (the HALVIK scanners with standby and the MOSKEL_ID_V2), as their channel configurations use
// them. The model tables of camera_modes.cpp and channel_parts_model.cpp name these.
#include <cstdint>

#include "sim/camera_modes.h"
#include "sim/channel_parts.h"

namespace sim {

// The 1000 ppi ten-print and palm camera: corrected platen frames at 125, 500 and 1000 ppi (the
// ten-print ones clipped to a "pvm" window), finger windows, the raw sensor frames, the stacked
// optical-adjustment stripes. Info line of 8 bytes with the BIV tags.
CameraModel R7CCamera();
// The R7C channel parts; the R7 keeps its defect-pixel and geometry blocks elsewhere in its flash.
ChannelPartsModel R7CParts(bool r7);

// A single-finger camera: the platen corrected to 1600 x 1500 at 500 ppi and the raw sensor frame
// of that size; the rows end in the transport's marks.
CameraModel SingleFingerCamera(uint32_t rawWidth, uint32_t rawHeight);
ChannelPartsModel SingleFingerParts();

}  // namespace sim
