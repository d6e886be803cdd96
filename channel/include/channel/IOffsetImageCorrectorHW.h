#pragma once
// The interfaces of the hardware background correctors: the firmware makes a slope image and,
// on some models, an offset image per capture mode. Capture-mode settings hold the offset
// corrector as one shared owner record.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace ORVA {

class AcquisitionWorker;

class IBackgroundCorrectorHW {
 public:
  virtual ~IBackgroundCorrectorHW() = default;
};

class ISlopeImageCorrectorHW : public IBackgroundCorrectorHW {
 public:
  ~ISlopeImageCorrectorHW() override = default;
  virtual StatusCode CreateSlopeImage(AcquisitionWorker* worker, int32_t correctionMode,
                                      int32_t testImageMode) = 0;
};

class IOffsetImageCorrectorHW : public IBackgroundCorrectorHW {
 public:
  ~IOffsetImageCorrectorHW() override = default;
  virtual StatusCode CreateOffsetImage(AcquisitionWorker* worker, int32_t testImageMode) = 0;
};

}  // namespace ORVA
