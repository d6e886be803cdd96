/*
 * Filters 8-bit images in place with a weighted sum of separable, symmetric kernels. Init checks
 * and copies the parameters and allocates buffers; Filter then checks the image against them and
 * chooses the type. The tiled class does the work: it copies the image with mirrored borders into
 * padded_, then runs a vertical pass into temp_ and a horizontal pass back into the image, tile by
 * tile. The untiled class delegates to it with one tile as large as the image. The conditional
 * class afterwards adjusts the result using the original still held in padded_.
 */
#include "image/MTF_Filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../geometry/global_block.h"
#include "../geometry/processing_trace.h"
#include "foundation/CInitTTrace.h"
#include "mtf_kernels.h"

namespace {

constexpr int32_t kErrNotInit = -602;
constexpr int32_t kErrNoMemory = -608;
constexpr int32_t kErrParam = -625;
constexpr int32_t kErrType = -11;

TraceChannel& Trace() {
  return image_trace::Processing(image_trace::Module::Mtf);
}

// Reflection about the first and last index without repeating them, folded for tiny sizes.
int32_t Reflect(int32_t i, int32_t n) {
  // A single row or column has nothing to mirror, and its period of 0 would make the modulo divide
  // by zero.
  if (n <= 1) return 0;
  // For n = 5 the period is 8: index -2 becomes 6 and then 2, and index 5 becomes 3.
  const int32_t period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i >= n ? period - i : i;
}

}  // namespace

// ---- parameters ----

MTF_Params::MTF_Params() {
  CInitTTrace::ConfigureChannel(trace, "ImgProcessing", "ImgProcessing", "", 0);
  std::snprintf(name, sizeof name, "%s", "<undefined filter>");
}

MTF_Params::MTF_Params(const char* filterName, int32_t enabledFlag, int32_t bright, int32_t dark,
                       int32_t line1, int32_t line2)
    : MTF_Params() {
  std::snprintf(name, sizeof name, "%s", filterName ? filterName : "<undefined filter>");
  enabled = enabledFlag;
  brightThreshold = bright;
  darkThreshold = dark;
  lineThreshold1 = line1;
  lineThreshold2 = line2;
}

// Scales the weights so that a flat area keeps its grey value. Outer taps count twice because they
// apply on both sides, and the total of a separable kernel is the product of its two sums. One
// sub-filter of weight 1 with taps {4, 2} in both directions totals 8 * 8 = 64, so its weight
// becomes 1/64. A non-zero gain cancels out, being in both the sum and the numerator. Init copies
// the parameters as they are, so this has to run before it to take effect.
void MTF_Params::NormalizeCoeffs() {
  const int count = std::clamp(subFilterCount, 0, kMaxSubFilters);
  const int n = std::clamp(kernelSize, 0, kMaxKernelSize);
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    double v = vertCoeffs[k][0], h = horzCoeffs[k][0];
    for (int m = 1; m <= n; ++m) {
      v += 2.0 * vertCoeffs[k][m];
      h += 2.0 * horzCoeffs[k][m];
    }
    sum += gain * weights[k] * (v * h);
  }
  // The negated comparison sends NaN down this branch too. The weights then stay unscaled.
  if (!(std::fabs(sum) >= 1e-6)) {
    trace.Error("  MTF_Params::NormalizeCoeffs(): : *** sum of coefficients is too small\n");
    normalized = 0;
    return;
  }
  coeffSum = sum;
  for (int k = 0; k < count; ++k) weights[k] = gain / sum * weights[k];
  normalized = 1;
}

// ---- whole-image filter ----

MTF_Filter::MTF_Filter() : rowBuffer_(new image_detail::GlobalBlock) {
  for (auto& t : temp_) t.reset(new image_detail::GlobalBlock);
}

MTF_Filter::~MTF_Filter() {
  MTF_Filter::Free();
}

int32_t MTF_Filter::CheckInitParams(const MTF_Params& params) const {
  if (params.subFilterCount > MTF_Params::kMaxSubFilters || params.subFilterCount < 1) {
    Trace().Error("MTF_Filter::Init(): *** given number of sub-filters to big\n");
    return kErrParam;
  }
  if (params.kernelSize > MTF_Params::kMaxKernelSize || params.kernelSize < 0) {
    Trace().Error("MTF_Filter::Init(): *** given kernel size to big\n");
    return kErrParam;
  }
  return 0;
}

// On an initialised object this returns 0 without reading its arguments, so Free has to come first
// when the parameters or the size change.
int32_t MTF_Filter::Init(const MTF_Params& params, SIZE size) {
  if (initialised_) return 0;
  int32_t r = CheckInitParams(params);
  if (r != 0) return r;
  if (size.cx < 1 || size.cy < 1) {
    Trace().Error("MTF_Filter::Init(): *** image size must be at least one pixel\n");
    return kErrParam;
  }
  params_ = params;
  size_ = size;
  const int32_t n = params.kernelSize;
  pitch_ = size.cx + 2 * n;
  // A disabled filter needs no buffers, because Filter returns before it looks at them.
  if (params.enabled) {
    for (int k = 0; k < params.subFilterCount; ++k) {
      const size_t bytes = image_detail::BlockBytes(pitch_, size.cy, sizeof(int32_t));
      if (bytes == 0 || !temp_[k]->Alloc(bytes)) {
        Trace().Error("MTF_Filter::Init(): *** could not allocate memory for temp. image %d (of %d).\n",
                      k + 1, params.subFilterCount);
        Free();
        return kErrNoMemory;
      }
    }
    if (!rowBuffer_->Alloc(image_detail::BlockBytes(2, size.cx, 1))) {
      Trace().Error("MTF_Filter::Init(): *** could not allocate memory for row buffer.\n");
      Free();
      return kErrNoMemory;
    }
  }
  initialised_ = 1;
  return 0;
}

// Keeps params_ and size_, so an enabled filter answers with kErrNotInit until Init succeeds
// again. Init also calls this to drop the buffers of a partly completed allocation.
void MTF_Filter::Free() {
  for (auto& t : temp_) t->Free();
  rowBuffer_->Free();
  initialised_ = 0;
}

bool MTF_Filter::TempImagesPresent() const {
  // Clamped because CheckParams calls this before it tests the count, and the index must stay
  // within temp_.
  const int count = std::clamp(params_.subFilterCount, 0, MTF_Params::kMaxSubFilters);
  for (int k = 0; k < count; ++k)
    if (!temp_[k]->Valid()) return false;
  return true;
}

int32_t MTF_Filter::CheckParams(const Img8Bit& image) {
  if (!initialised_) {
    Trace().Error("MTF_Filter::CheckParams(): *** not initialized, please call Init() before !\n");
    return kErrNotInit;
  }
  if (!image.IsAllocated()) {
    Trace().Error("MTF_Filter::CheckParams(): *** input image not allocated\n");
    return kErrParam;
  }
  if (!TempImagesPresent()) {
    Trace().Error("MTF_Filter::CheckParams(): *** temporary images are not allocated\n");
    return kErrParam;
  }
  if (image.GetWidth() != size_.cx || image.GetHeight() != size_.cy) {
    Trace().Error(
        "MTF_Filter::CheckParams(): *** input image dimensions do not fit the ones given to Init()\n");
    return kErrParam;
  }
  if (params_.subFilterCount > MTF_Params::kMaxSubFilters) {
    Trace().Error("MTF_Filter::CheckParams(): *** configured number of sub-filters to big\n");
    return kErrParam;
  }
  if (params_.kernelSize > MTF_Params::kMaxKernelSize) {
    Trace().Error("MTF_Filter::CheckParams(): *** configured kernel size to big\n");
    return kErrParam;
  }
  return 0;
}

// A disabled filter reports success and leaves the image untouched, even without Init. Types other
// than 1 and 2 give kErrType here, whereas the tiled class runs them through its general form.
int32_t MTF_Filter::Filter(Img8Bit& image) {
  if (!params_.enabled) return 0;
  const int32_t r = CheckParams(image);
  if (r != 0) return r;
  if (params_.type == 1) return FilterType1(image);
  if (params_.type == 2) return FilterType2(image);
  return kErrType;
}

namespace {

// The whole image as one tile: the same arithmetic as the tiled forms.
int32_t FilterWhole(const MTF_Params& params, SIZE size, int type, Img8Bit& image) {
  // The type is forced in a copy because Init sizes the border by it and RunTiles chooses the
  // passes by it. The temporary filter allocates and frees its own buffers on each call.
  MTF_Params p = params;
  p.type = type;
  MTF_Filter_Tiled whole;
  const int32_t r = whole.Init(p, size, size);
  if (r != 0) return r;
  return type == 1 ? whole.FilterType1(image) : whole.FilterType2(image);
}

}  // namespace

int32_t MTF_Filter::FilterType1(Img8Bit& image) {
  if (params_.subFilterCount != 2 || params_.kernelSize != 3) return kErrParam;
  return FilterWhole(params_, size_, 1, image);
}

int32_t MTF_Filter::FilterType2(Img8Bit& image) {
  if (params_.subFilterCount != 3 || params_.kernelSize != 4) return kErrParam;
  return FilterWhole(params_, size_, 2, image);
}

// ---- tiled filter ----

MTF_Filter_Tiled::MTF_Filter_Tiled() = default;

MTF_Filter_Tiled::~MTF_Filter_Tiled() {
  MTF_Filter_Tiled::Free();
}

int32_t MTF_Filter_Tiled::Init(const MTF_Params& params, SIZE size, SIZE tileSize) {
  if (initialised_) return 0;
  int32_t r = CheckInitParams(params);
  if (r != 0) return r;
  // Tiles advance by their size: an empty tile would never leave its place.
  if (size.cx < 1 || size.cy < 1 || tileSize.cx < 1 || tileSize.cy < 1) {
    Trace().Error("MTF_Filter_Tiled::Init(): *** image and tile size must be at least one pixel\n");
    return kErrParam;
  }
  params_ = params;
  size_ = size;
  tileSize_ = tileSize;
  // Types 1 and 2 read 3 and 4 taps, the cross test one pixel: the border covers them all.
  border_ = std::max({params.kernelSize, 1, params.type == 1 ? 3 : 0, params.type == 2 ? 4 : 0});
  if (params.enabled) {
    // A tile larger than the image is cut to it, so the temp blocks are no bigger than the image
    // with its side borders.
    const int32_t tw = std::min(tileSize.cx, size.cx);
    const int32_t th = std::min(tileSize.cy, size.cy);
    // Intermediate rows carry the border on both sides, because the horizontal pass reads columns
    // left and right of the tile.
    pitch_ = tw + 2 * border_;
    if (padded_.Alloc(size.cx + 2 * border_, size.cy + 2 * border_, false) != 0) {
      Trace().Error("MTF_Filter_Tiled::Init(): *** could not allocate memory for temporary image.\n");
      Free();
      return kErrNoMemory;
    }
    for (int k = 0; k < params.subFilterCount; ++k) {
      const size_t bytes = image_detail::BlockBytes(pitch_, th, sizeof(int32_t));
      if (bytes == 0 || !temp_[k]->Alloc(bytes)) {
        Trace().Error("MTF_Filter_Tiled::Init(): *** could not allocate memory for temp. image %d (of %d).\n",
                      k + 1, params.subFilterCount);
        Free();
        return kErrNoMemory;
      }
    }
  }
  initialised_ = 1;
  return 0;
}

void MTF_Filter_Tiled::Free() {
  MTF_Filter::Free();
  padded_.Free();
}

int32_t MTF_Filter_Tiled::Filter(Img8Bit& image) {
  if (!params_.enabled) return 0;
  const int32_t r = CheckParams(image);
  if (r != 0) return r;
  if (params_.type == 1) return FilterType1(image);
  if (params_.type == 2) return FilterType2(image);
  return FilterType3(image);
}

// Mirrors without repeating the edge pixel: with W = 5 and a border of 2, the left border gets
// source columns 2, 1 and the right one 3, 2. The passes read this copy and write the image, so a
// tile does not see the filtered pixels of its neighbours.
void MTF_Filter_Tiled::ExtendBorders(const Img8Bit& image) {
  const int32_t W = size_.cx;
  const int32_t H = size_.cy;
  const int32_t b = border_;
  for (int32_t y = 0; y < H + 2 * b; ++y) {
    const uint8_t* s = image.GetLine(Reflect(y - b, H));
    uint8_t* p = padded_.GetLine(y);
    std::memcpy(p + b, s, W);
    for (int32_t j = 0; j < b; ++j) {
      p[b - 1 - j] = s[Reflect(-1 - j, W)];
      p[W + b + j] = s[Reflect(W + j, W)];
    }
  }
}

// Tile coordinates are those of padded_ and therefore start at the border. W = 100, a tile width
// of 64 and a border of 4 give tiles from 4 to 68 and from 68 to 104, the last one cut short. The
// count and taps go into members because the pass signatures do not carry them.
int32_t MTF_Filter_Tiled::RunTiles(Img8Bit& image, int count, int taps) {
  if (!padded_.IsAllocated() || !TempImagesPresent()) return kErrParam;
  passCount_ = count;
  passTaps_ = taps;
  ExtendBorders(image);
  const int32_t W = size_.cx;
  const int32_t H = size_.cy;
  const int32_t b = border_;
  const int32_t tw = std::min(tileSize_.cx, W);
  const int32_t th = std::min(tileSize_.cy, H);
  for (int32_t y0 = b; y0 < H + b; y0 += th) {
    const int32_t y1 = std::min(y0 + th, H + b);
    for (int32_t x0 = b; x0 < W + b; x0 += tw) {
      const int32_t x1 = std::min(x0 + tw, W + b);
      // The vertical pass comes first, since the horizontal pass sums what it left in temp_. Both
      // must finish before the next tile overwrites these blocks.
      if (params_.type == 1) {
        VertPassType1(x0, y0, x1, y1);
        HorzPassType1(x0, y0, x1, y1, image);
      } else if (params_.type == 2) {
        VertPassType2(x0, y0, x1, y1);
        HorzPassType2(x0, y0, x1, y1, image);
      } else {
        VertPassGeneral(x0, y0, x1, y1);
        HorzPassGeneral(x0, y0, x1, y1, image);
      }
    }
  }
  return 0;
}

int32_t MTF_Filter_Tiled::FilterType1(Img8Bit& image) {
  return RunTiles(image, 2, 3);
}
int32_t MTF_Filter_Tiled::FilterType2(Img8Bit& image) {
  return RunTiles(image, 3, 4);
}
int32_t MTF_Filter_Tiled::FilterType3(Img8Bit& image) {
  return RunTiles(image, params_.subFilterCount, params_.kernelSize);
}

namespace {

// The result holds raw pointers into the parameters, both images and the temp blocks, so these
// must outlive the pass that uses it. Input rows are in padded coordinates and outRows in image
// coordinates, which differ by the border.
mtf_detail::TileArgs MakeArgs(const MTF_Params& p, const Img8Bit& padded, Img8Bit& image, int32_t border,
                              int32_t x0, int32_t y0, int32_t x1, int32_t y1, int count, int taps,
                              image_detail::GlobalBlock* const* temp, int32_t pitch) {
  mtf_detail::TileArgs a{};
  a.rows = padded.GetLinePtr();
  a.outRows = image.GetLinePtr();
  a.border = border;
  a.x0 = x0;
  a.y0 = y0;
  a.x1 = x1;
  a.y1 = y1;
  a.count = count;
  a.taps = taps;
  for (int k = 0; k < count; ++k) {
    a.v[k] = p.vertCoeffs[k];
    a.h[k] = p.horzCoeffs[k];
    a.w[k] = p.weights[k];
    a.temp[k] = temp[k]->As<int32_t>();
  }
  a.bright = p.brightThreshold;
  a.dark = p.darkThreshold;
  a.pitch = pitch;
  return a;
}

}  // namespace

// Types 1 and 2 share the general passes. What sets them apart is the count and taps stored by
// RunTiles, and the border chosen in Init.
void MTF_Filter_Tiled::VertPassType1(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  VertPassGeneral(x0, y0, x1, y1);
}
void MTF_Filter_Tiled::VertPassType2(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  VertPassGeneral(x0, y0, x1, y1);
}
void MTF_Filter_Tiled::HorzPassType1(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image) {
  HorzPassGeneral(x0, y0, x1, y1, image);
}
void MTF_Filter_Tiled::HorzPassType2(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image) {
  HorzPassGeneral(x0, y0, x1, y1, image);
}

// The pass count and taps of the running type were set by RunTiles.
void MTF_Filter_Tiled::VertPassGeneral(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  image_detail::GlobalBlock* temp[3] = {temp_[0].get(), temp_[1].get(), temp_[2].get()};
  // The vertical pass writes to the temp blocks and does not touch outRows, so padded_ merely
  // fills that argument.
  mtf_detail::VertPass(
      MakeArgs(params_, padded_, padded_, border_, x0, y0, x1, y1, passCount_, passTaps_, temp, pitch_));
}

void MTF_Filter_Tiled::HorzPassGeneral(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Img8Bit& image) {
  image_detail::GlobalBlock* temp[3] = {temp_[0].get(), temp_[1].get(), temp_[2].get()};
  mtf_detail::HorzPass(
      MakeArgs(params_, padded_, image, border_, x0, y0, x1, y1, passCount_, passTaps_, temp, pitch_));
}

// ---- conditional filter ----

int32_t MTF_Filter_Tiled_Cond::Filter(Img8Bit& image) {
  // Needed although the base tests it too: the base returns 0 for a disabled filter, and
  // SmoothLines would then run without the padded copy having been made.
  if (!params_.enabled) return 0;
  const int32_t r = MTF_Filter_Tiled::Filter(image);
  if (r < 0) return r;
  const int32_t s = SmoothLines(image);
  return s < 0 ? s : 0;
}

// Relies on padded_ still holding the unfiltered image from the Filter call just before, and
// rewrites selected pixels of the filtered one. The three buffers hold one row of differences
// each.
int32_t MTF_Filter_Tiled_Cond::SmoothLines(Img8Bit& image) {
  const int32_t W = size_.cx;
  image_detail::GlobalBlock buffers[3];
  for (auto& b : buffers)
    if (!b.Alloc(image_detail::BlockBytes(W, 1, sizeof(int32_t)))) return kErrNoMemory;
  // Differences of 8-bit values never reach a threshold above 255: nothing would change.
  if (params_.lineThreshold1 > 255) return 0;
  mtf_detail::SmoothArgs a{};
  a.origRows = padded_.GetLinePtr();
  a.border = border_;
  a.outRows = image.GetLinePtr();
  a.width = W;
  a.height = size_.cy;
  a.line1 = params_.lineThreshold1;
  a.line2 = params_.lineThreshold2;
  for (int k = 0; k < 3; ++k) a.d[k] = buffers[k].As<int32_t>();
  mtf_detail::SmoothLines(a);
  return 0;
}
