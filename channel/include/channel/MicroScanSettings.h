#pragma once
// Micro-scanning of one capture mode: the grid, the adjustment values, the scanner's scan table
// (one word per sub-image) and the commands that read and write it, the scan shift offsets and the
// adjustment date. Privileged sequences return the scanner to level 0 on every way out; the
// caller holds the channel lock around each.
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}
class MicroScanGrid;

namespace ORVA {

// One scan-table word decoded.
struct ScanEntry {
  uint16_t xIndex = 0;
  uint16_t yIndex = 0;
  uint16_t xValue = 0;
  uint16_t yValue = 0;

  static ScanEntry Decode(uint32_t word);
  uint32_t Encode() const;
};

class MicroScanSettings {
 public:
  MicroScanSettings(const int32_t (&grid)[2], double maxDeviationCheck, double maxDeviationAdjust,
                    const int32_t (&unitsPerPixel)[2], const int32_t (&defaultShiftOffsets)[2],
                    const std::vector<uint32_t>& startTable);
  virtual ~MicroScanSettings() = default;

  // 0 when the scanner holds a table that fits the grid, else ERR_CHANNEL_NO_SCAN_TABLE.
  StatusCode HasScanTable(device_io::Device* comm);
  StatusCode ReadScanTable(device_io::Device* comm);
  StatusCode WriteScanTable(device_io::Device* comm, const std::vector<uint32_t>& table, bool stampDate);
  StatusCode ValidateScanTable(const std::vector<uint32_t>& table) const;
  StatusCode IsScanTableValid() const { return ValidateScanTable(scanTable); }
  StatusCode GetScanTable(std::vector<uint32_t>& out) const;
  StatusCode GetScanPositions(std::vector<std::pair<int32_t, int32_t>>& out) const;
  StatusCode ReadShiftOffsets(device_io::Device* comm, int32_t out[2]);
  StatusCode WriteShiftOffsets(device_io::Device* comm, const int32_t in[2]);
  StatusCode GetAdjustmentDate(device_io::Device* comm, struct tm* out);

  // The grid of the table last read or written, for the acquisition worker (null while there is
  // none); the caller owns the one reference.
  MicroScanGrid* MakeScanGrid(bool mirrorX, bool mirrorY) const;

  const int32_t* GetGrid() const { return grid; }
  const int32_t* GetDefaultShiftOffsets() const { return defaultShiftOffsets; }
  const std::vector<uint32_t>& GetStartTable() const { return startTable; }
  const int32_t* GetUnitsPerPixel() const { return unitsPerPixel; }
  double GetMaxDeviationCheck() const { return maxDeviationCheck; }
  double GetMaxDeviationAdjust() const { return maxDeviationAdjust; }

  // "skd" takes the current local time; tests fix it.
  void SetClock(std::time_t (*now)()) { now_ = now; }

 private:
  int32_t cellCount() const { return grid[0] * grid[1]; }
  bool inGrid(const ScanEntry& e) const;

  int32_t grid[2];
  int32_t defaultShiftOffsets[2];
  std::vector<uint32_t> startTable;
  int32_t unitsPerPixel[2];
  double maxDeviationCheck;
  double maxDeviationAdjust;
  std::vector<uint32_t> scanTable;
  std::vector<std::pair<int32_t, int32_t>> scanPositions;
  std::time_t (*now_)() = nullptr;
};

}  // namespace ORVA
