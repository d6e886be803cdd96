#pragma once
// MTF filters: sharpen with a weighted sum of up to three separable symmetric integer kernels,
// only where the neighbourhood is neither uniformly bright nor uniformly dark.
#include <cstdint>
#include <memory>

#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"
#include "image/win_types.h"

namespace image_detail {
class GlobalBlock;
}

struct MTF_Params {
  static constexpr int kMaxSubFilters = 3;
  static constexpr int kMaxKernelSize = 13;

  MTF_Params();
  MTF_Params(const char* name, int32_t enabled, int32_t brightThreshold, int32_t darkThreshold,
             int32_t lineThreshold1, int32_t lineThreshold2);
  MTF_Params(const MTF_Params& other) = default;
  MTF_Params& operator=(const MTF_Params& other) = default;

  // Scales the weights so that a flat image keeps its grey level.
  void NormalizeCoeffs();

  TraceChannel trace;
  char name[81];
  int32_t type = 0;
  int32_t subFilterCount = 3;
  int32_t kernelSize = 13;
  double gain = 1.0;
  int32_t normalized = 0;
  double coeffSum = 1.0;
  int32_t enabled = 0;
  int32_t brightThreshold = 256;
  int32_t darkThreshold = -1;
  int32_t lineThreshold1 = -1;
  int32_t lineThreshold2 = 256;
  double weights[kMaxSubFilters] = {0, 0, 0};
  int32_t vertCoeffs[kMaxSubFilters][kMaxKernelSize + 1] = {};
  int32_t horzCoeffs[kMaxSubFilters][kMaxKernelSize + 1] = {};
};

class MTF_Filter {
 public:
  MTF_Filter();
  MTF_Filter(const MTF_Filter&) = delete;
  MTF_Filter& operator=(const MTF_Filter&) = delete;
  virtual ~MTF_Filter();

  virtual int32_t Init(const MTF_Params& params, SIZE size);
  virtual void Free();
  // In place; -11 for a type other than 1 and 2.
  virtual int32_t Filter(Img8Bit& image);
  virtual int32_t CheckParams(const Img8Bit& image);
  virtual int32_t FilterType1(Img8Bit& image);
  virtual int32_t FilterType2(Img8Bit& image);

  bool IsInitialized() const { return initialised_ != 0; }
  const MTF_Params& GetParams() const { return params_; }

 protected:
  // Checks and copies the parameters (shared part of both Init forms).
  int32_t CheckInitParams(const MTF_Params& params) const;
  bool TempImagesPresent() const;

  int32_t initialised_ = 0;
  MTF_Params params_;
  SIZE size_{0, 0};
  int32_t pitch_ = 0;
  std::unique_ptr<image_detail::GlobalBlock> temp_[MTF_Params::kMaxSubFilters];
  std::unique_ptr<image_detail::GlobalBlock> rowBuffer_;
};

class MTF_Filter_Tiled : public MTF_Filter {
 public:
  MTF_Filter_Tiled();
  ~MTF_Filter_Tiled() override;

  using MTF_Filter::Init;
  virtual int32_t Init(const MTF_Params& params, SIZE size, SIZE tileSize);
  void Free() override;
  int32_t Filter(Img8Bit& image) override;
  int32_t FilterType1(Img8Bit& image) override;
  int32_t FilterType2(Img8Bit& image) override;
  virtual int32_t FilterType3(Img8Bit& image);
  virtual void ExtendBorders(const Img8Bit& image);
  // The passes of the three types over one tile [x0, x1) x [y0, y1) of the padded copy.
  virtual void HorzPassType1(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image);
  virtual void VertPassType1(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  virtual void HorzPassType2(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image);
  virtual void VertPassType2(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  virtual void HorzPassGeneral(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image);
  virtual void VertPassGeneral(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

  // Border of the padded copy: the kernel size, and at least what the cross test and the fixed
  // types 1 and 2 read.
  int32_t GetBorder() const { return border_; }
  const Img8Bit& GetPadded() const { return padded_; }

 protected:
  int32_t RunTiles(Img8Bit& image, int count, int taps);

  SIZE tileSize_{0, 0};
  Img8Bit padded_;
  int32_t border_ = 0;

 private:
  int passCount_ = 0;
  int passTaps_ = 0;
};

class MTF_Filter_Tiled_Cond : public MTF_Filter_Tiled {
 public:
  int32_t Filter(Img8Bit& image) override;
  virtual int32_t SmoothLines(Img8Bit& image);
};
