#pragma once
// The offset-image corrector of the hardware background correction, as the capture-mode settings
// hold it: one shared owner record per corrector.
namespace ORVA {

class IOffsetImageCorrectorHW {
 public:
  virtual ~IOffsetImageCorrectorHW() = default;
};

}  // namespace ORVA
