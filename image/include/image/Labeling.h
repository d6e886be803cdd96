#pragma once
// Connected-component labelling (8-connectivity) of a mask image into a 16-bit label image, with
// per-label histograms, label removal and one Blob per large component.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/TraceChannel.h"
#include "image/Blob.h"
#include "image/Img16Bit.h"
#include "image/Img8Bit.h"
#include "image/win_types.h"

// Pixel count per label (index = label) and the number of pixels counted.
struct LabelHistogram {
  int32_t total = 0;
  int32_t count = 0;
  std::unique_ptr<int32_t[]> entries;

  void Reset() {
    total = 0;
    count = 0;
    entries.reset();
  }
};

class Labeling {
 public:
  // Final labels are 16-bit: one labelling yields at most this many components.
  static constexpr int32_t kMaxLabels = 65535;

  Labeling(const RECT& region, int32_t minSize);
  ~Labeling();
  Labeling(const Labeling&) = delete;
  Labeling& operator=(const Labeling&) = delete;

  // Labels the mask pixels equal to key inside the region; labels must be allocated with the
  // mask's size and be 0 inside the region.
  int StartLabeling(const Img8Bit& mask, Img16Bit& labels, uint8_t key);
  // Relabels in place the pixels equal to key; every other pixel of the region becomes 0.
  int StartLabeling(Img16Bit& image, uint16_t key);
  void CalcHistogram(LabelHistogram& histogram, const Img16Bit& labels) const;
  void CalcRegionHistogram(LabelHistogram& histogram, const Img16Bit& labels) const;
  // Labels 1 .. count-1 with more than minSize pixels; *lastLabel gets the highest of them.
  int CountLargeLabels(const LabelHistogram& histogram, int* lastLabel) const;
  int Get_PropertiesAndmRVI(const Img16Bit& labels, std::vector<Blob>& blobs,
                            const LabelHistogram& histogram);
  // Pixels whose label has fewer than threshold pixels become value.
  int RemoveLabels(const Img16Bit& labels, Img8Bit& image, int threshold, uint8_t value);
  int RemoveSingleLabel(Img8Bit& image, const Blob& blob);
  void Free();

  const RECT& GetRegion() const { return region_; }
  int32_t GetMinSize() const { return minSize_; }
  int32_t GetLabelCount() const { return labelCount_; }

 private:
  struct Run {
    int32_t x0;  // first column
    int32_t x1;  // one past the last column
    uint32_t label;
  };
  // Labels the runs found by rowRuns(y, out) for rows y0 .. y1-1; fills runs_, rowStart_ and the
  // final label of each run. -1 when more than kMaxLabels components arise.
  template <class RowRuns>
  int LabelRuns(int y0, int y1, RowRuns rowRuns);

  RECT region_;
  int32_t minSize_;
  int32_t labelCount_ = 0;
  TraceChannel trace_;
  std::vector<Run> runs_;
  std::vector<size_t> rowStart_;
  std::vector<uint32_t> parent_;
};
