#pragma once
// The record that travels with each image through capture and the processing steps.
#include "image/ImgProps.h"

namespace ORVA {

struct ImgProcMetaInfo {
  double elapsed = 0.0;    // seconds since the start of the image sequence
  double frameRate = 0.0;  // images per second
  ImgProps properties;
};

}  // namespace ORVA
