#pragma once
// Calibration of a micro-scanning channel on the calibration target: the sub-images of one scan
// are compared with the grid fractions (three scans, running mean) and, when asked, the scan
// table is corrected up to ten times and written with the adjustment date.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace ORVA {

class CalibRectAnalyzer;
class ExposureHost;

struct CalibrationRequest {
  bool check = true;
  bool strict = false;  // the adjustment limit in place of the check limit
  bool adjust = false;
  bool restoreMode = true;
};

// The whole run; maxDeltaX/maxDeltaY (may be null) receive the largest deviations in pixels.
StatusCode CheckAdjustScanner(ExposureHost& host, const CalibrationRequest& request, double* maxDeltaX,
                              double* maxDeltaY);
// Three scans of the current table: 0, ERR_CHANNEL_SCANNER_NOT_ADJUSTED, -660 when a check fails,
// or the acquisition's failure.
StatusCode CheckScannerAdjustment(ExposureHost& host, CalibRectAnalyzer& analyzer, bool strict,
                                  double* maxDeltaX, double* maxDeltaY);
// From the start table, at most ten corrections, each judged on three scans.
StatusCode AdjustScanner(ExposureHost& host, CalibRectAnalyzer& analyzer, double* maxDeltaX,
                         double* maxDeltaY);

// Passes of the adjustment loop (the last only judges) and scans per judgement.
constexpr uint32_t kAdjustPasses = 11;
constexpr uint32_t kCheckScans = 3;

}  // namespace ORVA
