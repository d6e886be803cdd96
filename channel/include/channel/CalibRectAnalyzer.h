#pragma once
// One calibration run's measurement: finds the threshold that separates the calibration marks
// from their background, the intensity centroid of the marks in each sub-image of a micro-scan,
// the running mean of every sub-image's offset from the reference sub-image, the deviation from
// the grid fractions, and the corrected scan table.
#include <cstdint>
#include <utility>
#include <vector>

#include "channel/CalibrationRects.h"
#include "channel/MicroScanSettings.h"
#include "scanner/StatusCode.h"

class Img8Bit;

namespace ORVA {

// Codes of the analysis, kept as the firmware-era numbers callers compare with.
constexpr StatusCode CALIB_NO_RECTS = -601;   // no rectangles, no counting mark, no reference
constexpr StatusCode CALIB_NO_MEMORY = -608;  // the level list cannot be allocated
constexpr StatusCode CALIB_DEVIATION_TOO_LARGE = -614;
constexpr StatusCode CALIB_MARKS_TOO_FAINT = -615;  // marks not 40 levels above the border
constexpr StatusCode CALIB_ACTUATOR_RANGE = -619;   // an adjusted value past the actuator range

class CalibRectAnalyzer {
 public:
  using Position = std::pair<double, double>;

  CalibRectAnalyzer(const std::vector<CalibrationRect>& rects, const int32_t (&grid)[2],
                    const int32_t (&unitsPerPixel)[2], const int32_t (&shiftOffsets)[2]);
  virtual ~CalibRectAnalyzer() = default;

  int16_t Analyze(const Img8Bit& image, uint8_t* thresholdOut);
  StatusCode CalcCentroid(const Img8Bit& image, double* x, double* y) const;
  // images[i] belongs to entry i.
  StatusCode AccumulatePositions(const std::vector<const Img8Bit*>& images, size_t reference,
                                 std::vector<Position>& positions) const;
  StatusCode SetTable(const std::vector<uint32_t>& words);
  std::vector<uint32_t> GetTable() const;
  int16_t CheckDeviation(const std::vector<const Img8Bit*>& images, double limit, double* maxX, double* maxY);
  int16_t CalcSteps();

  uint8_t GetThreshold() const { return threshold_; }
  const int32_t* GetShiftOffsets() const { return shiftOffsets_; }
  const std::vector<Position>& GetPositions() const { return positions_; }
  uint32_t GetAverageCount() const { return averageCount_; }

 private:
  bool usable(const CalibrationRect& r, const Img8Bit& image) const;
  // Index of the first entry at grid position (0, 0), or -1.
  int32_t referenceEntry() const;

  std::vector<CalibrationRect> rects_;
  int32_t grid_[2];
  int32_t unitsPerPixel_[2];
  int32_t shiftOffsets_[2];
  std::vector<ScanEntry> entries_;
  std::vector<Position> positions_;
  uint8_t threshold_ = 0;
  uint32_t averageCount_ = 0;
};

}  // namespace ORVA
