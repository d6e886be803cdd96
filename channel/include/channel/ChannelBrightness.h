#pragma once
// Brightness optimisation on a channel's live frames, shutter and illumination.
#include <cstdint>

#include "channel/BrightnessOptimization.h"

namespace ORVA {

class ExposureHost;

class ChannelBrightness : public IBrightnessControl {
 public:
  explicit ChannelBrightness(ExposureHost& host) : host_(host) {}
  StatusCode MeasureMaxGray(uint8_t* maxGray) override;
  StatusCode GetBrightness(int32_t type, int32_t* value) override;
  StatusCode SetBrightness(int32_t type, int32_t value) override;
  int32_t ShutterUpperLimit() override;

 private:
  ExposureHost& host_;
};

// The optimisation with the channel's parts; type 1 shutter, 2 illumination.
StatusCode OptimizeChannelBrightness(ExposureHost& host, int32_t type);

}  // namespace ORVA
