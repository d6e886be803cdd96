/*
 * Measures how far marks in calibration rectangles move between the positions of a scan table and
 * corrects the table's actuator values from that. Analyze sets the gray threshold that
 * CalcCentroid needs; AccumulatePositions turns centroids into shifts against a reference image;
 * CheckDeviation averages those shifts over calls and compares them with the grid; CalcSteps turns
 * the remaining error into new actuator values. SetTable must come before CheckDeviation and
 * CalcSteps and clears the averages; GetTable hands the result back. Shifts are in pixels, and one
 * grid step is 1/grid of a pixel.
 */
#include "channel/CalibRectAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "exposure/ImgProcessingTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

constexpr uint32_t kBrightCount = 10;
constexpr int32_t kMarkContrast = 40;
constexpr int32_t kThresholdAbove = 20;
constexpr int32_t kActuatorTop = 4095;

// The level of the 10th brightest pixel counted (0 when fewer were counted).
uint8_t brightLevel(const uint32_t (&histogram)[256]) {
  uint32_t sum = 0;
  for (int level = 255; level > 0; --level) {
    sum += histogram[level];
    if (sum >= kBrightCount) return static_cast<uint8_t>(level);
  }
  return 0;
}

int32_t roundAway(double v) {
  return static_cast<int32_t>(std::lround(v));
}

}  // namespace

CalibRectAnalyzer::CalibRectAnalyzer(const std::vector<CalibrationRect>& rects, const int32_t (&grid)[2],
                                     const int32_t (&unitsPerPixel)[2], const int32_t (&shiftOffsets)[2])
    : rects_(rects),
      grid_{grid[0], grid[1]},
      unitsPerPixel_{unitsPerPixel[0], unitsPerPixel[1]},
      shiftOffsets_{shiftOffsets[0], shiftOffsets[1]} {}

bool CalibRectAnalyzer::usable(const CalibrationRect& r, const Img8Bit& image) const {
  return r.left >= 0 && r.left <= r.right && r.right <= image.GetWidth() - 1 && r.top >= 0 &&
         r.top <= r.bottom && r.bottom <= image.GetHeight() - 1;
}

int32_t CalibRectAnalyzer::referenceEntry() const {
  // The entry with both indices 0 is the origin that the other shifts are measured against; -1
  // means the table has none.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].xIndex == 0 && entries_[i].yIndex == 0) return static_cast<int32_t>(i);
  return -1;
}

int16_t CalibRectAnalyzer::Analyze(const Img8Bit& image, uint8_t* thresholdOut) {
  if (rects_.empty()) return CALIB_NO_RECTS;
  std::vector<uint8_t> levels;
  try {
    levels.assign(rects_.size(), 0);
  } catch (const std::bad_alloc&) {
    return CALIB_NO_MEMORY;
  }
  uint32_t border[256] = {};
  for (const CalibrationRect& r : rects_) {
    if (!usable(r, image)) continue;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      const uint8_t* row = image.GetLine(y);
      // Top and bottom rows are counted whole, rows between only at their two ends; a rectangle
      // one pixel wide counts that pixel once.
      if (y == r.top || y == r.bottom) {
        for (int32_t x = r.left; x <= r.right; ++x) ++border[row[x]];
      } else {
        ++border[row[r.left]];
        if (r.right != r.left) ++border[row[r.right]];
      }
    }
  }
  const int32_t borderLevel = brightLevel(border);
  int32_t darkest = 255;
  for (size_t k = 0; k < rects_.size(); ++k) {
    const CalibrationRect& r = rects_[k];
    if (usable(r, image)) {
      uint32_t inner[256] = {};
      for (int32_t y = r.top; y <= r.bottom; ++y) {
        const uint8_t* row = image.GetLine(y);
        for (int32_t x = r.left; x <= r.right; ++x) ++inner[row[x]];
      }
      levels[k] = brightLevel(inner);
    }
    // A rectangle reaching outside the image keeps level 0, which pulls darkest to 0 and ends in
    // CALIB_MARKS_TOO_FAINT.
    darkest = std::min<int32_t>(darkest, levels[k]);
  }
  // The weakest mark must stand 40 levels above the border: border 30 needs 70 and gives threshold
  // 50. As darkest is at most 255, a passing border is at most 215, so the threshold fits a byte;
  // it is also at least 20, which leaves 0 to mean not analysed.
  if (darkest < borderLevel + kMarkContrast) return CALIB_MARKS_TOO_FAINT;
  threshold_ = static_cast<uint8_t>(borderLevel + kThresholdAbove);
  if (thresholdOut) *thresholdOut = threshold_;
  return STATUS_OK;
}

StatusCode CalibRectAnalyzer::CalcCentroid(const Img8Bit& image, double* x, double* y) const {
  if (rects_.empty() || threshold_ == 0) return CALIB_NO_RECTS;
  double sumX = 0.0, sumY = 0.0;
  int32_t counted = 0;
  for (const CalibrationRect& r : rects_) {
    if (!usable(r, image)) continue;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (int32_t row = r.top; row <= r.bottom; ++row) {
      const uint8_t* line = image.GetLine(row);
      for (int32_t col = r.left; col <= r.right; ++col) {
        if (line[col] < threshold_) continue;
        // Gray above the threshold is the weight. With left 100, threshold 50 and grays 60 at
        // column 102 and 80 at 103, the weights 10 and 30 give 100 + (20 + 90) / 40 = 102.75.
        const double w = double(line[col]) - double(threshold_);
        sw += w;
        sx += (col - r.left) * w;
        sy += (row - r.top) * w;
      }
    }
    if (sw <= 0.0) continue;
    sumX += r.left + sx / sw;
    sumY += r.top + sy / sw;
    ++counted;
  }
  if (counted == 0) return CALIB_NO_RECTS;
  *x = sumX / counted;
  *y = sumY / counted;
  return STATUS_OK;
}

StatusCode CalibRectAnalyzer::AccumulatePositions(const std::vector<const Img8Bit*>& images, size_t reference,
                                                  std::vector<Position>& positions) const {
  if (reference >= images.size() || positions.size() < images.size()) return CALIB_NO_RECTS;
  double refX = 0.0, refY = 0.0;
  // Only the reference entry is reset, and it ends up holding its absolute centroid. The others
  // add their shift to what the caller passed in.
  positions[reference] = {0.0, 0.0};
  StatusCode code = CalcCentroid(*images[reference], &refX, &refY);
  if (code != STATUS_OK) return code;
  positions[reference].first += refX;
  positions[reference].second += refY;
  for (size_t i = 0; i < images.size(); ++i) {
    if (i == reference) continue;
    double x = 0.0, y = 0.0;
    if ((code = CalcCentroid(*images[i], &x, &y)) != STATUS_OK) return code;
    positions[i].first += x - refX;
    positions[i].second += y - refY;
  }
  return STATUS_OK;
}

StatusCode CalibRectAnalyzer::SetTable(const std::vector<uint32_t>& words) {
  if (static_cast<int64_t>(words.size()) != int64_t(grid_[0]) * grid_[1]) return CALIB_NO_RECTS;
  entries_.clear();
  positions_.clear();
  averageCount_ = 0;
  for (uint32_t w : words) {
    entries_.push_back(ScanEntry::Decode(w));
    positions_.emplace_back(0.0, 0.0);
  }
  return STATUS_OK;
}

std::vector<uint32_t> CalibRectAnalyzer::GetTable() const {
  std::vector<uint32_t> words;
  for (const ScanEntry& e : entries_) words.push_back(e.Encode());
  return words;
}

int16_t CalibRectAnalyzer::CheckDeviation(const std::vector<const Img8Bit*>& images, double limit,
                                          double* maxX, double* maxY) {
  if (grid_[0] == 1 && grid_[1] == 1) return STATUS_OK;
  const int32_t reference = referenceEntry();
  if (reference < 0) return CALIB_NO_RECTS;
  double worstX = 0.0, worstY = 0.0;
  int16_t result = STATUS_OK;
  std::vector<Position> measured(entries_.size(), {0.0, 0.0});
  StatusCode code = images.size() == entries_.size()
                        ? AccumulatePositions(images, static_cast<size_t>(reference), measured)
                        : CALIB_NO_RECTS;
  if (code != STATUS_OK) {
    result = static_cast<int16_t>(code);
  } else {
    // Drops the absolute centroid AccumulatePositions left there, so the origin enters the mean as
    // shift 0.
    measured[static_cast<size_t>(reference)] = {0.0, 0.0};
    const double n = averageCount_;
    for (size_t j = 0; j < entries_.size(); ++j) {
      Position& p = positions_[j];
      // Running mean over calls: a mean of 0.4 after one call and a new 0.6 give (1 * 0.4 + 0.6) /
      // 2 = 0.5. Index 1 on a grid of 2 expects just that 0.5.
      p.first = (n * p.first + measured[j].first) / (n + 1.0);
      p.second = (n * p.second + measured[j].second) / (n + 1.0);
      worstX = std::max(worstX, std::fabs(double(entries_[j].xIndex) / grid_[0] - p.first));
      worstY = std::max(worstY, std::fabs(double(entries_[j].yIndex) / grid_[1] - p.second));
    }
    ++averageCount_;
    ImgProcessingTrace().Print(32, "maxX = %7.6f maxY = %7.6f\r\n", worstX, worstY);
    result = (limit >= worstX && limit >= worstY) ? STATUS_OK : CALIB_DEVIATION_TOO_LARGE;
  }
  if (maxX) *maxX = worstX;
  if (maxY) *maxY = worstY;
  return result;
}

int16_t CalibRectAnalyzer::CalcSteps() {
  const int32_t reference = referenceEntry();
  if (reference < 0) return CALIB_NO_RECTS;
  // Signed while the steps are added, so a value below 0 can be lifted back.
  std::vector<int32_t> xs, ys;
  for (size_t j = 0; j < entries_.size(); ++j) {
    const ScanEntry& e = entries_[j];
    int32_t stepX = 0, stepY = 0;
    if (static_cast<int32_t>(j) != reference) {
      // A shift that falls short raises the value: 100 units per pixel, target 0.5 and measured
      // 0.46 give 4 more.
      stepX = roundAway(unitsPerPixel_[0] * (double(e.xIndex) / grid_[0] - positions_[j].first));
      stepY = roundAway(unitsPerPixel_[1] * (double(e.yIndex) / grid_[1] - positions_[j].second));
    }
    // Table values are read as signed, so 0xFFFE counts as -2.
    xs.push_back(static_cast<int16_t>(static_cast<int16_t>(e.xValue) + stepX));
    ys.push_back(static_cast<int16_t>(static_cast<int16_t>(e.yValue) + stepY));
  }
  const int32_t lowX = xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end());
  const int32_t lowY = ys.empty() ? 0 : *std::min_element(ys.begin(), ys.end());
  int16_t result = STATUS_OK;
  // Room for the shift offset is kept below 4095: offset 2 at 100 units per pixel leaves 3895.
  const int32_t topX = kActuatorTop - shiftOffsets_[0] * unitsPerPixel_[0];
  const int32_t topY = kActuatorTop - shiftOffsets_[1] * unitsPerPixel_[1];
  for (size_t j = 0; j < entries_.size(); ++j) {
    // Lifting all entries by the same amount keeps their distances: a lowest value of -3 turns -3
    // and 10 into 0 and 13.
    if (lowX < 0) xs[j] -= lowX;
    if (lowY < 0) ys[j] -= lowY;
    entries_[j].xValue = static_cast<uint16_t>(xs[j]);
    entries_[j].yValue = static_cast<uint16_t>(ys[j]);
    // Values beyond the range are stored all the same; only the returned code tells.
    if (xs[j] > topX || ys[j] > topY) result = CALIB_ACTUATOR_RANGE;
  }
  for (size_t k = 0; k < entries_.size(); ++k)
    ImgProcessingTrace().Print(32, "Step %d: X= %04x, Y= %04x\r\n", static_cast<int>(k), entries_[k].xValue,
                               entries_[k].yValue);
  return result;
}

}  // namespace ORVA
