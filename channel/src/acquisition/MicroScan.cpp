// Single shots with the scan-status poller, the micro-scan and its movement check.
#include <algorithm>
#include <exception>
#include <memory>

#include "channel/AcquisitionWorker.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "image/MicroScanGrid.h"

namespace ORVA {
namespace {

constexpr int32_t kForever = vlThread::MutexLocker::kWaitForever;
// Pause between two status queries of the poller thread.
constexpr int32_t kPollMs = 50;
// Largest spread of the object's position between frames that still passes: 25 is accepted, 26 is
// not.
constexpr int64_t kPositionThreshold = 25;
// Used for the trace text alone. CheckScanFrames computes the limit with its own factor of 0.5, so
// the two have to be changed together.
constexpr int32_t kAreaPercent = 50;

// Lets unique_ptr give the grid back through Release instead of delete, on each way out of Scan.
struct GridRelease {
  void operator()(MicroScanGrid* grid) const { grid->Release(); }
};

}  // namespace

// Runs on the poller thread of ScanSingleShotImage and repeats the query until the device answers
// 1, which sets progress. A failed query or a stop from the caller ends it without setting
// progress.
void AcquisitionWorker::WaitForCommand(vlThread::SyncSignal2* progress) {
  if (trace_) trace_->Print(16, "Wait for '%s' to finish...", "ios");
  for (;;) {
    uint8_t flag = 0;
    int32_t answer = 0;
    if (StatusFromCommFlag(device_->ExecuteCmd("ios", &flag, device_io::ANSWER_HEX32, &answer), &flag) != 0)
      return;
    if (answer == 1) {
      if (trace_)
        trace_->Print(16, "Finished (Answer= %lx)",
                      static_cast<unsigned long>(static_cast<uint32_t>(answer)));
      if (progress) progress->Set();
      return;
    }
    if (trace_)
      trace_->Print(16, "Waiting (Answer= %lx)", static_cast<unsigned long>(static_cast<uint32_t>(answer)));
    // The wait is both the pause and the way out: a timeout means ask again, anything else means
    // stop. Setting pollerStop_ therefore ends the pause at once instead of after the full 50 ms.
    if (pollerStop_.Wait(kPollMs) != vlThread::SyncSignal2::kTimeout) return;
  }
}

// Takes one image on the calling thread while a second thread watches the device and reports
// progress. It needs settings in single-shot mode with no invalid images to skip, and an
// acquisition that is not running.
StatusCode AcquisitionWorker::ScanSingleShotImage(Img8Bit** image, vlThread::SyncSignal2* progress) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::ScanSingleShotImage", "%s", label_.c_str());
  // The status is assigned to result before returning because the trace scope holds a pointer to
  // it.
  if (IsCapturing()) return static_cast<StatusCode>(result = ERR_CAPTURE_IN_PROGRESS);
  if (!current_.GetSingleShotMode() || current_.GetInvalidImageCount() != 0)
    return static_cast<StatusCode>(result = ERR_DEVICE_INVALID_PARAM);
  {
    // Frames and frame time are cleared under one lock, so a reader holding it does not see an old
    // time with an empty ring. A time of -1 means not measured; _CaptureWorker turns it into a
    // frame rate of 0.
    vlThread::MutexLocker ring(ringLock_, kForever);
    ForgetFrames();
    frameTime_ = -1.0;
  }
  stopRequested_ = false;
  DiscardInvalidImages();
  SendCamMode();
  // The signal is still set from the previous shot. It has to be cleared before the thread starts,
  // or the poller would give up after its first query.
  pollerStop_.Reset();
  std::unique_ptr<std::thread> poller;
  try {
    poller = std::make_unique<std::thread>([this, progress] { WaitForCommand(progress); });
  } catch (const std::exception&) {
    return static_cast<StatusCode>(result = ERR_CAPTURE);
  }
  result = AcquireSingleImage(image);
  // The stop has to come before the join, else the join would last until the device answers 1 or a
  // query fails. The join cannot be left out: the thread uses this object and progress, and
  // destroying a joinable std::thread terminates the program.
  pollerStop_.Set();
  poller->join();
  return static_cast<StatusCode>(result);
}

// Runs a micro-scan: several frames are taken as one sequence and, with assemble set, interleaved
// into fullImage_ while later ones are still arriving. Afterwards the frames are checked for
// movement, and a warning from that check is returned although the image has already been handed
// out.
StatusCode AcquisitionWorker::Scan(LineAnalyzer* lineAnalyzer, bool assemble, Img8Bit** image,
                                   vlThread::SyncSignal2* progress) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Scan", "%s", label_.c_str());
  if (IsCapturing()) return static_cast<StatusCode>(result = ERR_CAPTURE_IN_PROGRESS);
  MicroScanSettings* microScan = current_.GetMicroScanSettings();
  if (!microScan || current_.GetInvalidImageCount() != 0)
    return static_cast<StatusCode>(result = ERR_DEVICE_INVALID_PARAM);
  {
    vlThread::MutexLocker ring(ringLock_, kForever);
    ForgetFrames();
    frameTime_ = -1.0;
  }
  stopRequested_ = false;
  DiscardInvalidImages();
  ImageGeometry g;
  device_->GetImageInfo(&g, 0);
  std::unique_ptr<MicroScanGrid, GridRelease> grid(microScan->MakeScanGrid(g.MirrorY != 0, g.MirrorY != 0));
  if (!grid) return static_cast<StatusCode>(result = ERR_CAPTURE);
  const int32_t n = grid->GetFrameCount();

  // Paired with the call passing false at the end. No return lies between the two, and a new way
  // out must not skip the second.
  device_->Reserved25(0, true);
  // Taken before the sequence starts, so frameTime_ later covers the whole scan including
  // assembly, not a single frame.
  const int64_t t0 = Now();
  result = StatusFromComm(device_->AcquireSquence(0, false));
  if (result == 0 && !stopRequested_) {
    uint8_t flag = 0;
    result = StatusFromComm(device_->ExecuteCmd("ss", &flag, device_io::ANSWER_NONE, nullptr));
  }
  // A frame end that comes late leaves the sequence running: its end is then waited for whole.
  const auto awaitFrames = [this] {
    return device_->WaitforImageEnd(0) == 0 ? STATUS_OK : StatusFromComm(device_->WaitForSequenceEnd(0));
  };
  if (result == 0 && !stopRequested_) {
    if (assemble) {
      result = awaitFrames();
      // last is the newest frame known to be in, i the next one to insert. If the device reports 2
      // at the start, frames 0, 1 and 2 are inserted without waiting, and with i = 3 the number is
      // asked for again.
      int32_t last = -1;
      int32_t i = 0;
      while (result == 0 && i < n && !stopRequested_) {
        if (i > last) {
          // Frame ends that follow closely are signalled once: a frame that is in already needs
          // no wait, and waiting for it would time out and stop the transfer.
          last = device_->GetLastNumber(0);
          if (i > last) {
            result = awaitFrames();
            if (result != 0) break;
            last = device_->GetLastNumber(0);
          }
          KeepSequence(last);
          // Still no frame after a successful wait counts as a device error. The loop condition
          // then ends the loop after the continue.
          if (last < 0) result = ERR_DEVICE_IO;
          continue;
        }
        // Frames are addressed by their number without wrapping, so a scan can use no more frames
        // than the ring has places.
        if (i >= RingSize()) {
          result = ERR_CAPTURE;
          break;
        }
        // Signals from the last frame but one onwards: with n = 4 at i = 2 and again at i = 3.
        if (progress && i >= n - 2) progress->Set();
        const Img8Bit& frame = *ring_[static_cast<size_t>(i)];
        // The first frame fixes the size of the result: a 2 by 2 grid of 800 by 750 frames needs
        // 1600 by 1500. The buffer is kept from scan to scan unless size or row order changed.
        if (i == 0) {
          const int32_t w = grid->GetStepX() * frame.GetWidth();
          const int32_t h = grid->GetStepY() * frame.GetHeight();
          if (fullImage_.GetWidth() != w || fullImage_.GetHeight() != h ||
              fullImage_.IsBottomUp() != frame.IsBottomUp())
            if (fullImage_.Alloc(w, h, frame.IsBottomUp()) < 0) result = ERR_MEM_ALLOC;
          if (result != 0) break;
        }
        grid->InsertFrame(frame, fullImage_, i);
        ++i;
      }
      // A stop leaves the loop with result 0 but i below n. The half-filled image is then not
      // handed out, and the caller's pointer stays as it was.
      if (result == 0 && i == n) {
        // The casts cut off fractions: 499.9 becomes 499.
        fullImage_.SetResolution(static_cast<uint32_t>(current_.GetCaptureResolutionX()),
                                 static_cast<uint32_t>(current_.GetCaptureResolutionY()));
        // The caller gets a pointer to a member, whose content the next assembled scan overwrites.
        if (image) *image = &fullImage_;
      }
    } else {
      result = StatusFromComm(device_->WaitForSequenceEnd(0));
      if (result == 0) KeepSequence(device_->GetLastNumber(0));
    }
  }
  if (result == 0 && !stopRequested_) {
    {
      vlThread::MutexLocker ring(ringLock_, kForever);
      // Ticks divided by ticks per second give seconds.
      frameTime_ = double(Now() - t0) / double(TickFrequency());
    }
    result = _CheckCorrectScan(lineAnalyzer);
  }
  // The scan's sequence ends with the scan, also one broken off: the transport's stream is free
  // for others again.
  device_->StopAcqusition(0);
  device_->Reserved25(0, false);
  return static_cast<StatusCode>(result);
}

// Collects the scan's frames from the ring and lets CheckScanFrames judge them. Without an
// analyzer there are no columns to read and the scan passes.
StatusCode AcquisitionWorker::_CheckCorrectScan(LineAnalyzer* lineAnalyzer) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::_CheckCorrectScan", "%s", label_.c_str());
  if (!lineAnalyzer) return STATUS_OK;
  ScanCheckColumns columns;
  int32_t high = 0;
  // The second column is dropped, as CheckScanFrames takes the high byte from the column after the
  // first.
  lineAnalyzer->GetAreaColumns(&columns.area, &high);
  lineAnalyzer->GetPositionSumColumns(&columns.positionSum, &high);
  const MicroScanSettings* microScan = current_.GetMicroScanSettings();
  // A 2 by 2 grid gives 4 frames. Without micro-scan settings the list stays empty, which
  // CheckScanFrames reports as an empty surface.
  const int32_t n = microScan ? microScan->GetGrid()[0] * microScan->GetGrid()[1] : 0;
  std::vector<const Img8Bit*> frames;
  for (int32_t i = 0; i < n && i < RingSize(); ++i) frames.push_back(ring_[static_cast<size_t>(i)].get());
  return static_cast<StatusCode>(result = CheckScanFrames(frames, columns, trace_));
}

// Each image row carries two 16-bit numbers, an area and a position sum. They are added up per
// frame, and the spread between the frames shows whether the object moved or was lifted.
StatusCode AcquisitionWorker::CheckScanFrames(const std::vector<const Img8Bit*>& frames,
                                              const ScanCheckColumns& columns, TraceChannel* trace) {
  // Signed throughout: a position left of the offset must not wrap into a huge one. Being
  // signed, a position of 0 no longer tells a frame without an object apart, so that is counted.
  int64_t maxPos = 0, minPos = 0, maxArea = 0, minArea = 0, sumArea = 0;
  bool first = true, anyObject = false, anyEmpty = frames.empty();
  for (const Img8Bit* frame : frames) {
    const int32_t w = frame->GetWidth(), h = frame->GetHeight();
    if (first) {
      // The minima start from the first frame's width and pixel count, because a start at 0 could
      // not be undercut by ordinary values.
      minPos = w;
      minArea = int64_t(w) * h;
      first = false;
    }
    int64_t area = 0, sum = 0, count = 0;
    // Both bytes of a number must lie inside the row: at a width of 800 the last usable column is
    // 798. Otherwise no row is read and the frame counts as empty.
    const bool inside =
        columns.area >= 0 && columns.area + 1 < w && columns.positionSum >= 0 && columns.positionSum + 1 < w;
    for (int32_t y = 0; inside && y < h; ++y) {
      const uint8_t* row = frame->GetLine(y);
      // Low byte first: the bytes 0x2C and 0x01 give 300.
      const int64_t rowArea = row[columns.area] | (row[columns.area + 1] << 8);
      const int64_t rowSum = row[columns.positionSum] | (row[columns.positionSum + 1] << 8);
      if (rowArea >= 65 && rowArea <= 3999) {
        area += rowArea;
        sum += rowSum;
        ++count;
      }
    }
    int64_t position = 0;
    // At least 65 rows of at least 65 each must have counted, so area is 4225 or more and the
    // division below cannot be by zero.
    if (count > 64) {
      // With sum = 156250 and area = 100000 this gives 400 - 52 = 348. The division drops the
      // remainder.
      position = sum * 256 / area - 52;
      // The first position is taken as it is, since a negative one would lose against the initial
      // 0.
      maxPos = anyObject ? std::max(maxPos, position) : position;
      anyObject = true;
    } else {
      // Too few rows make the frame empty: its area counts as 0, in the average too.
      area = 0;
      anyEmpty = true;
    }
    minPos = std::min(minPos, position);
    maxArea = std::max(maxArea, area);
    minArea = std::min(minArea, area);
    sumArea += area;
  }
  const int64_t average = frames.empty() ? 0 : sumArea / int64_t(frames.size());
  // Areas of 100000, 110000, 120000 and 150000 average 120000, so the limit is 60000 and their
  // spread of 50000 passes.
  const double areaThreshold = double(average) * 0.5;
  if (trace) {
    trace->Print(32, "Horizontal position: max: %lld, min: %lld, delta: %lld [thrs: %d]",
                 static_cast<long long>(maxPos), static_cast<long long>(minPos),
                 static_cast<long long>(maxPos - minPos), int(kPositionThreshold));
    trace->Print(
        32, "Occupied area:       max: %d, min: %d, avg: %d, delta: %d [thrs (%d%% from avg): %5.2f]",
        int(maxArea), int(minArea), int(average), int(maxArea - minArea), kAreaPercent, areaThreshold);
  }
  auto verdict = [trace](StatusCode code, const char* text) {
    if (trace) trace->Print(32, "%s", text);
    return code;
  };
  // The order matters. An empty frame brings position 0 and area 0 into the minima, so the two
  // spreads mean something only once both empty cases are ruled out.
  if (!anyObject) return verdict(WRN_NO_OBJECT, "Surface empty");
  if (anyEmpty) return verdict(WRN_BAD_SCAN, "Object removed during scan");
  if (maxPos - minPos > kPositionThreshold) return verdict(WRN_BAD_SCAN, "Horizontal position: Delta > thrs");
  if (double(maxArea - minArea) > areaThreshold) return verdict(WRN_BAD_SCAN, "Occupied area: Delta > thrs");
  return STATUS_OK;
}

}  // namespace ORVA
