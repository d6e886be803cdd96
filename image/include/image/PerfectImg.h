#pragma once
// Perfect-image post-processing: everything outside the finger areas of an 8-bit fingerprint
// image becomes white, with a soft transition at each finger area's border.
#include <cstdint>
#include <vector>

#include "foundation/TraceChannel.h"
#include "image/Blob.h"
#include "image/Img16Bit.h"
#include "image/Img8Bit.h"

class PerfectImg {
 public:
  // keepNearThresholds: the three lowest threshold offsets are 0; mergeBlobs: all finger blobs
  // are painted as one hull instead of being cut into fingers.
  PerfectImg(bool keepNearThresholds, bool mergeBlobs);
  ~PerfectImg();
  PerfectImg(const PerfectImg&) = delete;
  PerfectImg& operator=(const PerfectImg&) = delete;

  // destination = source whitened outside the finger areas; 0 or the first stage's negative result.
  int16_t Execute(const Img8Bit& source, Img8Bit& destination);

  int16_t InitParameters(uint32_t resX, uint32_t resY, uint32_t refX, uint32_t refY, uint32_t width,
                         uint32_t height);
  int16_t PreProcessing(const Img8Bit& source, Img8Bit& reduced, Img8Bit& rowGradient, Img8Bit& colGradient,
                        Img8Bit& stdDev);
  int16_t CreateMask(Img8Bit& rowGradient, Img8Bit& colGradient, const Img8Bit& stdDev, Img8Bit& mask);
  int16_t Blurring(const Img8Bit& source, Img8Bit& mask, Img8Bit& destination);
  int16_t FindFingerBlobs(Img8Bit& mask, std::vector<Blob>& blobs, int& found);
  void PaintBlobHulls(Img8Bit& mask, std::vector<Blob>& blobs, int found);
  int16_t PostProcessing(const Img8Bit& source, Img8Bit& mask, Img8Bit& destination);
  int16_t CreateBlurringMask(const Img8Bit& mask, int n, Img8Bit& blurred);

  int32_t GetMaxStdDev() const { return maxStdDev_; }
  int32_t GetGradientThreshold() const { return gradientThreshold_; }
  int32_t GetMinArea() const { return minArea_; }
  int32_t GetStepX() const { return stepX_; }
  int32_t GetStepY() const { return stepY_; }
  int32_t GetReducedWidth() const { return reducedWidth_; }
  int32_t GetReducedHeight() const { return reducedHeight_; }
  int32_t GetMedianOrientation() const { return medianOrientation_; }
  const std::vector<int32_t>& GetThresholdTable() const { return thresholds_; }

 private:
  int16_t SeparateFingers(std::vector<Blob>& list, std::vector<Blob>& done, Img16Bit& labels, int maskHeight);
  bool SplitNarrowTop(Blob& blob, std::vector<Blob>& done);
  // Length and width in whole millimetres of a blob measured with orientation o.
  void MeasureMm(Blob& blob, int o, uint32_t& lengthMm, uint32_t& widthMm, float& ratio);

  int32_t maxStdDev_ = 0;
  int32_t gradientThreshold_ = -1;
  int32_t minArea_ = 0;
  TraceChannel trace_;
  uint32_t resX_ = 0, resY_ = 0, refX_ = 0, refY_ = 0;
  int32_t stepX_ = 0, stepY_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int32_t reducedWidth_ = 0, reducedHeight_ = 0;
  double mmX_ = 0, mmY_ = 0;
  std::vector<int32_t> thresholds_;
  int32_t medianOrientation_ = 0;
  bool keepNearThresholds_;
  bool mergeBlobs_;
};
