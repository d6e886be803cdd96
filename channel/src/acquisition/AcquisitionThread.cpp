// The acquisition thread and the single-image paths.
#include <algorithm>

#include "channel/AcquisitionWorker.h"
#include "device_io/Device.h"
#include "device_io/FrameCount.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {
namespace {
constexpr int32_t kForever = vlThread::MutexLocker::kWaitForever;
}  // namespace

// Body of the thread that Start creates. Start holds stateLock_ and ringLock_ until started is
// set, so nothing ahead of that signal may take either lock, or both threads would wait for each
// other.
void AcquisitionWorker::AcquisitionThreadWorker(vlThread::SyncSignal2* started, StatusCode* startResult) {
  FunctionTrace scope(trace_, 16, "AcqWorker::AcquisitionThreadWorker", "%s", label_.c_str());
  SendCamMode();
  const int64_t t0 = Now();
  const int begun = device_->AcquireEndless(0);
  if (begun != 0) {
    // A scanner that another transport streams from is busy, not broken.
    const StatusCode status = StatusFromComm(begun) == ERR_DEVICE_BUSY ? ERR_DEVICE_BUSY : ERR_CAPTURE;
    acqStatus_ = status;
    if (trace_) trace_->Error("AcquireEndless() failed");
    // Stopped before anyone is woken: whoever sees the failure must not find the thread capturing.
    stopRequested_ = true;
    imageSignal_.Set();
    *startResult = status;
  } else {
    acqStatus_ = 0;
    *startResult = STATUS_OK;
  }
  // Start learns the outcome now, a failure too, not at its own time limit.
  started->Set();
  // started and startResult are locals of Start, which may return once the signal is set, so
  // nothing from here on may touch them.
  if (begun == 0) FollowStream(t0);
  stopResult_ = StatusFromComm(device_->StopAcqusition(0));
  imageSignal_.Set();
  stopRequested_ = true;
}

// Counts finished frames into completed_ until a stop is requested or a wait fails for good.
// ringLock_ is taken after each wait, not around it, so readers can work while the device fills a
// buffer.
void AcquisitionWorker::FollowStream(int64_t t0) {
  const int32_t r = device_->GetBufferCount(0);
  int32_t previous = -1;
  int32_t skip = 0;
  int32_t lateInRow = 0;
  const int64_t frequency = TickFrequency();
  while (!stopRequested_) {
    const int wait = device_->WaitforImageEnd(0);
    if (wait != 0) {
      if (FrameEndLate(wait, ++lateInRow)) continue;
      acqStatus_ = ERR_CAPTURE;
      if (trace_) trace_->Error("WaitForImageEnd() failed (waitResult=%d)", wait);
      stopRequested_ = true;
      imageSignal_.Set();
      return;
    }
    lateInRow = 0;
    const int64_t t1 = Now();
    vlThread::MutexLocker ring(ringLock_, kForever);
    lastNumber_ = device_->GetLastNumber(0);
    if (trace_) trace_->Print(32, "Image= %d", lastNumber_);
    // A transport that counts its frames says how many came, laps and restarts included; else the
    // buffer's number tells it modulo the ring.
    int64_t n = 0;
    if (frames_) {
      const uint64_t written = frames_->FramesWritten(0);
      if (written > completed_) n = static_cast<int64_t>(written - completed_);
    } else if (r > 0) {
      // With r = 4, going from buffer 3 to buffer 1 gives (-2 % 4 + 4) % 4 = 2 frames; previous
      // starts at -1 so that buffer 0 counts as one.
      n = ((lastNumber_ - previous) % r + r) % r;
    }
    // A pass that counted nothing keeps the last measurement.
    if (n > 0 && frequency > 0) frameTime_ = double(t1 - t0) / (double(frequency) * n);
    t0 = t1;
    completed_ += static_cast<uint64_t>(n);
    previous = lastNumber_;
    // Picks up a pending invalidation. skip counts passes: with 2, this pass and the next are
    // dropped and the third wakes a reader.
    if (skipSignal_.IsSet()) {
      skip = current_.GetInvalidImageCount();
      if (skip > 0) imageSignal_.Reset();
      skipSignal_.Reset();
    }
    // Dropped frames count as handed out, so NextStamp finds nothing waiting; max keeps handedOut_
    // from moving back.
    if (skip > 0 || idle_) handedOut_ = std::max(handedOut_, completed_);
    const uint64_t waiting = completed_ - std::min(handedOut_, completed_);
    if (trace_) trace_->Print(32, "Buffer use= %llu", static_cast<unsigned long long>(waiting));
    if (skip > 0)
      --skip;
    else if (!idle_)
      imageSignal_.Set();
    if (r > 0 && waiting >= static_cast<uint64_t>(r - 1) && trace_) trace_->Print(32, "Ring buffer full");
  }
}

bool AcquisitionWorker::FrameEndLate(int waitResult, int32_t lateInRow) {
  if (!device_io::FrameEndOnlyLate(*device_, 0, lateInRow)) return false;
  ++lateFrameEnds_;
  if (trace_)
    trace_->Warning("WaitForImageEnd() ran out while the stream runs (waitResult=%d, %d in a row)",
                    waitResult, lateInRow);
  return true;
}

// Takes one frame without the thread. A null image takes the frame and drops it, which is how
// DiscardInvalidImages uses it. frameTime_ stays at -1.0 if the device call fails.
StatusCode AcquisitionWorker::AcquireSingleImage(Img8Bit** image) {
  {
    vlThread::MutexLocker ring(ringLock_, kForever);
    frameTime_ = -1.0;
  }
  const int64_t t0 = Now();
  StatusCode rc = StatusFromComm(device_->AcquireImage(0));
  if (rc != 0) return rc;
  const int32_t last = device_->GetLastNumber(0);
  {
    vlThread::MutexLocker ring(ringLock_, kForever);
    frameTime_ = double(Now() - t0) / double(TickFrequency());
    // HandOut indexes ring_ with this number unchecked, so it is bounded here.
    if (last < 0 || last >= RingSize()) return ERR_DEVICE_IO;
    lastNumber_ = last;
    // The single image is the newest frame; nothing waits behind it.
    handedOut_ = std::max(handedOut_, completed_);
  }
  HandOut(last, image);
  return STATUS_OK;
}

// Does for single images what FollowStream does by skipping, hence the early return while a stream
// is active. The signal is cleared before the loop so that an invalidation arriving meanwhile
// stays visible to TakeSingleImage.
StatusCode AcquisitionWorker::DiscardInvalidImages() {
  if (device_->IsStreamActive(0) || !skipSignal_.IsSet()) return STATUS_OK;
  skipSignal_.Reset();
  for (int32_t i = 0; i < current_.GetInvalidImageCount(); ++i) {
    StatusCode rc = AcquireSingleImage(nullptr);
    if (rc != 0) return rc;
  }
  return STATUS_OK;
}

// With an active stream this returns its newest frame; otherwise it drives the device itself,
// which it refuses while the thread is still running.
StatusCode AcquisitionWorker::TakeSingleImage(Img8Bit** image) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::TakeSingleImage", "%s", label_.c_str());
  if (ring_.empty()) return static_cast<StatusCode>(result = ERR_CHANNEL_INVALID_CAPTURE_MODE);
  if (device_->IsStreamActive(0)) return static_cast<StatusCode>(result = GetNextImage(image, false));
  if (thread_ && !stopRequested_) return static_cast<StatusCode>(result = ERR_CAPTURE_IN_PROGRESS);
  // An invalidation raised during the exposure makes the image stale, so it is taken again.
  do {
    result = DiscardInvalidImages();
    if (result == 0) result = AcquireSingleImage(image);
  } while (skipSignal_.IsSet());
  imagesInvalidated_ = false;
  return static_cast<StatusCode>(result);
}

}  // namespace ORVA
