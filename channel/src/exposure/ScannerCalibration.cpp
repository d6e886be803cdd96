/*
 * Checks the micro-scan table of a scanning channel against its stored calibration rectangles and,
 * on request, works out a better one. CheckAdjustScanner prepares the channel: it loads the
 * rectangles, switches background correction off and calls measure, which opens the LUT, takes one
 * image and builds the analyzer. The check and the adjustment share that analyzer: the check feeds
 * it the table and the sub-images, and the adjustment takes the next table from it. Correction and
 * LUT are put back afterwards, even when the measurement failed.
 */
#include "channel/ScannerCalibration.h"

#include <cstdio>
#include <string>
#include <vector>

#include "channel/BackgroundCorrection.h"
#include "channel/CalibRectAnalyzer.h"
#include "channel/CaptureModeSettings.h"
#include "channel/ExposureHost.h"
#include "channel/MicroScanSettings.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

void error(TraceChannel* logger, const char* text) {
  if (logger) logger->Error("%s", text);
}

void info(TraceChannel* logger, const char* format, long a, long b) {
  if (logger) logger->Print(32, format, a, b);
}

// What the analysis needs before the check: rectangles, mode, table, LUT, one image, offsets.
struct SavedLut {
  // Set only when the current window was read, so a failed read is not followed by writing 0, 0
  // back.
  bool saved = false;
  int32_t lower = 0, upper = 0;
};

// Returns the adjustment's result if one ran, otherwise the check's. The caller owns lut, which is
// filled before the window is opened, so the window can be restored after any early return below.
StatusCode measure(ExposureHost& host, const CalibrationRequest& r, double* maxDeltaX, double* maxDeltaY,
                   const std::vector<CalibrationRect>& rects, SavedLut* lut) {
  TraceChannel* logger = host.Logger();
  StatusCode result = host.SetMode(host.ScanModeId());
  // Only negative codes stop here; a positive one is let through and result is reused for the next
  // steps.
  if (result < 0) return result;
  MicroScanSettings* micro = host.Current().GetMicroScanSettings();
  if (!micro || micro->IsScanTableValid() != STATUS_OK) {
    error(logger, "Channel not scanning");
    return ERR_CHANNEL_NOT_SCANNING;
  }
  // Measured through the whole raw range; the window comes back afterwards.
  lut->saved = host.ChannelGetLUT(&lut->lower, &lut->upper) == STATUS_OK;
  if ((result = host.ChannelSetFullLUT(true)) != STATUS_OK) {
    error(logger, "Failed to set full LUT");
    return result;
  }
  Img8Bit* image = nullptr;
  if ((result = host.TakeSingleImage(&image)) != STATUS_OK) {
    error(logger, "Failed to acquire image");
    return result;
  }
  int32_t shift[2] = {0, 0};
  if ((result = micro->ReadShiftOffsets(host.Comm(), shift)) != STATUS_OK) {
    error(logger, "Failed to read shift offsets");
    return result;
  }
  info(logger, "ShiftOffsets= %ld, %ld", shift[0], shift[1]);
  const int32_t* g = micro->GetGrid();
  const int32_t* u = micro->GetUnitsPerPixel();
  // The analyzer starts from the grid, the units and the shift offsets just read from the device.
  // Analyze has to succeed on the single image before the check or the adjustment may use the
  // analyzer.
  CalibRectAnalyzer analyzer(rects, {g[0], g[1]}, {u[0], u[1]}, {shift[0], shift[1]});
  const int16_t analyzed = analyzer.Analyze(*image, nullptr);
  if (analyzed != 0) {
    if (logger) logger->Error("Failed to calculate thresholds (%d)", analyzed);
    return ERR_CHANNEL_NO_CALIBRATION_RECTS;
  }
  StatusCode checked = STATUS_OK;
  if (r.check) {
    checked = CheckScannerAdjustment(host, analyzer, r.strict, maxDeltaX, maxDeltaY);
    // A scanner out of adjustment is a finding, not a failure, so it goes on to the decision
    // below. Other negative codes end the measurement.
    if (checked < 0 && checked != ERR_CHANNEL_SCANNER_NOT_ADJUSTED) {
      error(logger, "Failed to check calibration");
      return checked;
    }
    result = checked;
  }
  // With check and adjust both set, a scanner that passed is left alone. With adjust alone it is
  // adjusted without asking. If no adjustment runs, the check's verdict stays the result.
  if (r.adjust && (!r.check || checked == ERR_CHANNEL_SCANNER_NOT_ADJUSTED))
    result = AdjustScanner(host, analyzer, maxDeltaX, maxDeltaY);
  return result;
}

}  // namespace

StatusCode CheckAdjustScanner(ExposureHost& host, const CalibrationRequest& r, double* maxDeltaX,
                              double* maxDeltaY) {
  // The trace scope gets the address of this variable, so the code to return is assigned to it on
  // every path.
  int result = STATUS_OK;
  TraceChannel* logger = host.Logger();
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::_CheckAdjustScanner", "%s, %d, %d, %d",
                            host.SerialNumber().c_str(), r.check, r.strict, r.adjust);
  // Held in a named variable so that it lives until the function returns; a discarded guard would
  // end before the measurement starts.
  std::shared_ptr<void> guard = host.RememberMode(r.restoreMode);
  CalibrationRects* rectsPart = host.CalibrationRectsPart();
  std::vector<CalibrationRect> rects;
  if (!rectsPart) {
    error(logger, "Channel not scanning");
    result = ERR_CHANNEL_NOT_SCANNING;
  } else if ((result = rectsPart->Load(rects)) != STATUS_OK) {
    error(logger, "Failed to load calibration rects");
  } else {
    BackCorrFields f = host.BackCorr();
    // Copied now, because the flag behind the pointer may change once the correction is switched
    // off.
    const bool wasEnabled = *f.enabled;
    BackgroundCorrectionRequest off;
    off.testImageMode = host.TestImageMode();
    off.restoreMode = false;
    if (wasEnabled && (result = DoEnableBackgroundCorrection(host, off)) < 0) {
      error(logger, "Failed to disable back corr");
    }
    SavedLut lut;
    // A failed switch-off skips the measurement but still runs the restoring steps below.
    if (result >= 0) result = measure(host, r, maxDeltaX, maxDeltaY, rects, &lut);
    // Trouble in putting correction or LUT back is only logged, so result keeps the outcome of the
    // measurement.
    if (wasEnabled) {
      BackgroundCorrectionRequest on = off;
      on.enable = true;
      on.restoreMode = true;
      if (DoEnableBackgroundCorrection(host, on) < 0 && logger)
        logger->Warning("Failed to re enable back corr");
    }
    if (lut.saved && host.ChannelSetLUT(lut.lower, lut.upper, false) != STATUS_OK && logger)
      logger->Warning("Failed to restore LUT");
  }
  // Reached on every path, also when the rectangles could not be loaded.
  host.InvalidateImages(false);
  return result;
}

// Scans the sub-images kCheckScans times and has the analyzer compare them with the limit. It
// returns ERR_CHANNEL_SCANNER_NOT_ADJUSTED for too large a deviation, which callers treat as a
// verdict, and other negative codes for real failures.
StatusCode CheckScannerAdjustment(ExposureHost& host, CalibRectAnalyzer& analyzer, bool strict,
                                  double* maxDeltaX, double* maxDeltaY) {
  int result = STATUS_OK;
  TraceChannel* logger = host.Logger();
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::_CheckScannerAdjustment", "%s",
                            host.SerialNumber().c_str());
  MicroScanSettings* micro = host.Current().GetMicroScanSettings();
  if (!micro) return result = ERR_CHANNEL_NOT_SCANNING;
  std::vector<uint32_t> table;
  micro->GetScanTable(table);
  // The analyzer must know the table these scans use, since AdjustScanner later asks it for a new
  // one through CalcSteps.
  analyzer.SetTable(table);
  if (logger) {
    std::string words = "ScanTable=";
    char word[16];
    for (uint32_t w : table) {
      std::snprintf(word, sizeof word, " 0x%08lx", static_cast<unsigned long>(w));
      words += word;
    }
    logger->Print(32, "%s", words.c_str());
  }
  // One sub-image for each grid cell: a grid of 2 x 3 takes 6 frames in each pass.
  const size_t count = size_t(micro->GetGrid()[0]) * size_t(micro->GetGrid()[1]);
  const double limit = strict ? micro->GetMaxDeviationAdjust() : micro->GetMaxDeviationCheck();
  for (uint32_t pass = 1; pass <= kCheckScans; ++pass) {
    info(logger, "Loop %lu / %lu", long(pass), long(kCheckScans));
    if ((result = host.ScanSubImages()) != STATUS_OK) {
      error(logger, "Failed to scan image");
      return result;
    }
    // Copied: the ring may refill a buffer before the last sub-image is taken.
    std::vector<Img8Bit> subImages(count);
    // The views point into subImages, which has its full size from the start and does not grow, so
    // they stay valid during the check.
    std::vector<const Img8Bit*> views;
    for (size_t i = 0; i < count; ++i) {
      Img8Bit* frame = nullptr;
      if ((result = host.NextFrame(&frame, true)) != STATUS_OK) {
        error(logger, "Failed to access scanned images");
        return result;
      }
      if (subImages[i].CopyFrom(*frame, true, frame->IsBottomUp()) != 0) return result = ERR_IMG_PROCESSING;
      views.push_back(&subImages[i]);
    }
    result = analyzer.CheckDeviation(views, limit, maxDeltaX, maxDeltaY);
    // Too large a deviation lets the loop go on. Any other negative code means the analysis itself
    // failed; it is returned as ERR_IMG_PROCESSING, and the analyzer's own code appears only in
    // the trace.
    if (result < 0 && result != CALIB_DEVIATION_TOO_LARGE) {
      if (logger) logger->Error("Calibration check failed (Code= %d)", result);
      return result = ERR_IMG_PROCESSING;
    }
  }
  // Translated from the analyzer's code to the one that measure and AdjustScanner branch on.
  if (result == CALIB_DEVIATION_TOO_LARGE) result = ERR_CHANNEL_SCANNER_NOT_ADJUSTED;
  if (logger && (result == STATUS_OK || result == ERR_CHANNEL_SCANNER_NOT_ADJUSTED))
    logger->Print(32, "maxDeltaX= %2.5f maxDeltaY= %2.5f", maxDeltaX ? *maxDeltaX : 0.0,
                  maxDeltaY ? *maxDeltaY : 0.0);
  return result;
}

// Repeats three steps until the strict check passes: write a table, check it, compute the next one
// from the deviations. The search begins with the start table, not with the table in use, so an
// earlier adjustment does not influence it.
StatusCode AdjustScanner(ExposureHost& host, CalibRectAnalyzer& analyzer, double* maxDeltaX,
                         double* maxDeltaY) {
  int result = STATUS_OK;
  TraceChannel* logger = host.Logger();
  FunctionTraceX<int> scope(logger, 16, &result, "Channel::_AdjustScanner", "%s",
                            host.SerialNumber().c_str());
  MicroScanSettings* micro = host.Current().GetMicroScanSettings();
  if (!micro) return result = ERR_CHANNEL_NOT_SCANNING;
  std::vector<uint32_t> table = micro->GetStartTable();
  // Written before the first pass, so that the scans of all passes run with the analyzer's
  // offsets.
  if ((result = micro->WriteShiftOffsets(host.Comm(), analyzer.GetShiftOffsets())) != STATUS_OK) {
    error(logger, "Failed to write shift offsets");
    return result;
  }
  info(logger, "_AdjustScanner: Shift Offsets X= %ld, Y= %ld", analyzer.GetShiftOffsets()[0],
       analyzer.GetShiftOffsets()[1]);
  StatusCode checked = STATUS_OK;
  for (uint32_t pass = 1; pass <= kAdjustPasses; ++pass) {
    info(logger, "_AdjustScanner: Loop %lu / %lu", long(pass), long(kAdjustPasses - 1));
    if ((result = micro->WriteScanTable(host.Comm(), table, false)) != STATUS_OK) {
      error(logger, "Failed to write scan table");
      return result;
    }
    checked = CheckScannerAdjustment(host, analyzer, true, maxDeltaX, maxDeltaY);
    // Leaves the loop on success and on real failures alike; the test after the loop tells them
    // apart.
    if (checked != ERR_CHANNEL_SCANNER_NOT_ADJUSTED) break;
    // The last pass only checks, since a table computed now would go untested. With 4 passes, for
    // example, at most 3 new tables are computed.
    if (pass == kAdjustPasses) return result = ERR_CHANNEL_SCANNER_NOT_ADJUSTED;
    const int16_t steps = analyzer.CalcSteps();
    if (steps < 0) {
      if (logger) logger->Error("Failed to calculate new scan table (Code= %d)", steps);
      return result = ERR_IMG_PROCESSING;
    }
    // CalcSteps left its result in the analyzer; the next pass writes it to the device and checks
    // it.
    table = analyzer.GetTable();
  }
  if (checked < 0) return result = checked;
  // Only a table that passed the strict check is written with true; the trial writes in the loop
  // pass false.
  return result = micro->WriteScanTable(host.Comm(), table, true);
}

}  // namespace ORVA
