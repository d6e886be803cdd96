#pragma once
// The steps the single-finger channels share: the info-line cut without a line analyzer, the 2 x
// down-scale and perfect image after the capture, the centre crop and the two-frame average.
#include <new>

#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_CropImage_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"

namespace ORVA {
namespace single_finger {

inline ImgProcStep* RLA() {
  return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(8, nullptr, false);
}
inline ImgProcStep* DS() {
  return new (std::nothrow) ImgProcStep_DownScale_SW(2, true);
}
inline ImgProcStep* PI() {
  return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, false, true);
}
inline ImgProcStep* CROP() {
  return new (std::nothrow) ImgProcStep_CropImage_SW(POINT{400, 0}, SIZE{800, 750});
}
inline ImgProcStep* AVG() {
  return new (std::nothrow) ImgProcStep_AverageImages_SW(2, true);
}

}  // namespace single_finger
}  // namespace ORVA
