// Starting and stopping a capture, and the capture worker that turns acquired frames into queued
// images.
#include <optional>

#include <chrono>
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "channel/RingFrameKeeper.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"
#include "foundation/vlThreadSleep.h"
#include "image/ImgProps.h"
#include "processing/ImgProcStep.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr int32_t kRollingModeMask = 0x17;
// How long StopCapture waits for the thread before it repeats its stop request.
constexpr int32_t kThreadPollMs = 50;
// How long StopCapture leaves the channel lock free in each pause.
constexpr int32_t kLockPauseMs = 5;
// The finger rolls in real time: a roll processed more slowly than the sensor delivers frames
// takes the newest frame once more than these wait, rather than fall ever further behind until
// the transport comes round the ring and hands out frames a whole ring later.
constexpr int32_t kRollBacklogFrames = 3;

// Time source of the capture worker: the logger's ticks if there is a logger, else microseconds of
// the steady clock. Now and Seconds have to agree on the unit, so a change to one needs the other.
class WorkerClock {
 public:
  explicit WorkerClock(TraceChannel* logger) : logger_(logger) {}
  int64_t Now() const {
    if (logger_) return logger_->GetTimestamp();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double Seconds(int64_t ticks) const {
    // Without a logger, 2500000 ticks are 2.5 seconds. The fallback also avoids dividing by a
    // frequency of zero.
    const int64_t frequency =
        logger_ && logger_->GetTickFrequency() > 0 ? logger_->GetTickFrequency() : 1000000;
    return static_cast<double>(ticks) / static_cast<double>(frequency);
  }

 private:
  TraceChannel* logger_;
};

// Callers pass optional signals such as imageSignal straight in; null does nothing.
void signal(vlThread::SyncSignal2* s, bool set) {
  if (!s) return;
  if (set)
    s->Set();
  else
    s->Reset();
}

}  // namespace

// Runs a synchronous capture on the caller's thread, under the channel lock to the end. Otherwise
// it starts a thread and returns once that thread has reported whether the acquisition started. An
// imageCount of 0 means endless.
StatusCode Channel::StartCapture(uint16_t imageCount, bool synchronous) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::StartCapture", "%s, %u, %d",
                         serialNumber.c_str(), unsigned(imageCount), synchronous ? 1 : 0);
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  // A synchronous endless capture holds the channel lock until it fails: nothing could stop it.
  if (synchronous && imageCount == 0) return result = ERR_INVALID_PARAM_VALUE;
  vlThread::MutexLocker locker(channelLock, kLockTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_CHANNEL_BUSY;
  if (IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
  if (GetCaptureMode() == NONE) return result = ERR_CHANNEL_INVALID_CAPTURE_MODE;
  vlThread::SyncSignal2 started(true);
  if (synchronous) return result = _CaptureWorker(imageCount, &started);
  // A thread that ended by itself is still joinable, and replacing it unjoined would terminate the
  // program. The done signal is cleared after the join and before the new thread exists, so
  // StopCapture cannot mistake the old end for the new one.
  _JoinCaptureThread();
  captureThreadDone.Reset();
  StatusCode startResult = STATUS_OK;
  try {
    // started and startResult live on this function's stack. The worker may touch them only up to
    // its started->Set(), since this function can return right after that.
    captureThread = std::make_unique<std::thread>([this, imageCount, &started, &startResult] {
      _CaptureWorker(imageCount, &started, &startResult);
      captureThreadDone.Set();
    });
  } catch (const std::exception&) {
    captureThread.reset();
    return result = ERR_MEM_ALLOC;
  }
  if (started.Wait(-1) != 0) return result = ERR_MEM_ALLOC;
  // A capture whose acquisition did not start (a scanner busy with another's stream) ends at once;
  // its caller learns why instead of waiting for images that never come.
  if (startResult < 0) {
    _JoinCaptureThread();
    return result = startResult;
  }
  return result = STATUS_OK;
}

// Queue 0 takes the intermediate images of a roll, queue 1 the finished ones. An endless capture
// keeps the newest images, a counted one gets a sequence with room for exactly imageCount. Both
// locks are held throughout, the intermediate one taken first.
void Channel::_PrepareImageContainers(uint16_t imageCount) {
  vlThread::MutexLocker intermediate(intermediateImageLock, vlThread::MutexLocker::kWaitForever);
  vlThread::MutexLocker results(resultImageLock, vlThread::MutexLocker::kWaitForever);
  if (imageContainers[0])
    imageContainers[0]->Reset(false);
  else
    imageContainers[0] = new ImageContainer(ImageContainer::MODE_NEWEST, "");
  const int32_t mode = imageCount == 0 ? ImageContainer::MODE_NEWEST : ImageContainer::MODE_SEQUENCE;
  ImageContainer*& result = imageContainers[1];
  // A sequence fits only with the same capacity: after a capture of 5 images another one of 5
  // reuses the queue, while one of 3 gets a new queue.
  if (result && result->GetMode() == mode &&
      (mode == ImageContainer::MODE_NEWEST || result->GetCapacity() == imageCount)) {
    result->Reset(false);
    return;
  }
  delete result;
  result = mode == ImageContainer::MODE_NEWEST ? new ImageContainer(mode, "")
                                               : new ImageContainer(mode, imageCount, "");
}

// Takes a frame, processes it and queues the outcome, until the count is reached, a stop is
// requested, a status turns negative or a queue refuses a write. The frame comes from the running
// stream, a micro-scan or a single shot. A roll needs many frames for one finished image and
// queues each intermediate state. The clean-up after the loop also runs when an exception ends it.
StatusCode Channel::_CaptureWorker(uint16_t imageCount, vlThread::SyncSignal2* started,
                                   StatusCode* startResult) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_INTERNAL, &result, "Channel::_CaptureWorker", "%s",
                         serialNumber.c_str());
  channelState |= STATE_CAPTURING;
  stopRequested = false;
  const bool endless = imageCount == 0;
  const CaptureModeSettings& current = acquisitionWorker.GetCurrentSettings();
  const bool microScan = current.HasMicroScanSettings();
  const bool singleShot = current.GetSingleShotMode();
  ImgProcStepList* list = current.GetImgProcStepList();
  const bool rolling = (current.GetMode() & kRollingModeMask) != 0 && list &&
                       list->IsStepEnabled(IMGPROCSTEP_FINGERPRINT_ROLLING);
  // A stop of an earlier capture must not cut this one's first frames short.
  if (list) list->ClearAbort();
  _PrepareImageContainers(imageCount);
  _FreePostprocessedImage();
  signal(imageSignal, false);
  // Micro-scans and single shots start their own acquisition for each image.
  if (!microScan && !singleShot) result = acquisitionWorker.Start();
  // Must be written before the signal, because the waiting StartCapture reads it and then gives up
  // the variable.
  if (startResult) *startResult = result;
  started->Set();

  const WorkerClock clock(logger);
  // PROC_BEGIN goes with the first frame, PROC_NEXT with further frames of an unfinished image,
  // and PROC_RESTART with the first frame of a new one.
  int32_t procCtrl = PROC_BEGIN;
  ImgProcMetaInfo meta;
  // One start per queue, stamped for the queue written last. In a roll the first frame stamps
  // entry 1 and later frames entry 0, so the finished image is timed from its first frame and an
  // intermediate one from its own.
  int64_t startTime[2] = {clock.Now(), clock.Now()};
  int previousQueue = 1;
  Img8Bit work;
  bool firstFrame = true;
  int16_t lastWrite = ImageContainer::IC_OK;
  // Set once the last image of a counted capture is written but not yet released to readers.
  bool pendingCommit = false;
  uint16_t remaining = imageCount;
  // The roll merges each frame as it reads it: a frame refilled meanwhile could not be taken back.
  RingFrameKeeper ring(acquisitionWorker, logger, rolling);
  uint64_t lastSequence = 0;  // of the last frame processed
  try {
    while (result >= 0 && !stopRequested && lastWrite == ImageContainer::IC_OK &&
           (endless || remaining != 0)) {
      const bool sequential = endless ? rolling : true;
      signal(imageSignal, false);
      // The worker is asked on the first frame too, but that answer is ignored. Later on, images
      // still queued would be stale, so both queues are emptied.
      if (acquisitionWorker.ImagesInvalidated() && !firstFrame) {
        if (logger)
          logger->Print(TRACE_INTERNAL, "_CaptureWorker: images were invalidated since last returned image!");
        imageContainers[0]->Reset(false);
        imageContainers[1]->Reset(false);
      }
      firstFrame = false;
      Img8Bit* frame = nullptr;
      uint64_t sequence = 0;
      StatusCode acquired;
      if (microScan) {
        // Scan and ScanSingleShotImage refuse to run while the acquisition is capturing.
        acquisitionWorker.Stop();
        acquired = acquisitionWorker.Scan(lineAnalyzer, true, &frame, imageSignal);
      } else if (singleShot) {
        acquisitionWorker.Stop();
        acquired = acquisitionWorker.ScanSingleShotImage(&frame, imageSignal);
      } else {
        acquired = acquisitionWorker.GetNextImage(
            &frame, sequential, &sequence, rolling ? kRollBacklogFrames : AcquisitionWorker::kAnyBacklog);
      }
      // A timeout from a device that is no longer open is reported as a device error.
      if (acquired == ERR_CAPTURE_TIMEOUT && !_IsDeviceOpen()) acquired = ERR_DEVICE_IO;
      if (acquired >= 0 && frame) {
        const RingFrameKeeper::State kept = ring.Take(&frame, sequence);
        // Nothing is counted or queued for a lost frame; the loop simply takes another.
        if (kept == RingFrameKeeper::State::Lost) continue;
        if (kept == RingFrameKeeper::State::LostTooOften) acquired = ERR_CAPTURE;
      }
      const double frameTime = acquisitionWorker.GetFrameTime();
      // 0.04 seconds per frame give 25 frames per second; an unmeasured time gives 0.
      meta.frameRate = frameTime > 0.0 ? 1.0 / frameTime : 0.0;
      meta.properties.clear();

      const bool failed = acquired < 0 || !frame;
      StatusCode status = acquired;
      int64_t endTime = 0;
      if (failed || stopRequested) {
        procCtrl = PROC_RESTART;
        signal(imageSignal, true);
        if (stopRequested) break;
        // A missing frame with a good status still has to count as an error, hence ERR_CAPTURE.
        // The negative result ends the loop after this pass, which first queues an entry carrying
        // the status.
        result = status = failed && acquired >= 0 ? ERR_CAPTURE : acquired;
      } else {
        // Skipped frames count in the elapsed time on purpose: the finger rolled on meanwhile.
        const uint64_t frames = sequence > lastSequence && lastSequence != 0 ? sequence - lastSequence : 1;
        if (sequence != 0) lastSequence = sequence;
        meta.elapsed = procCtrl == PROC_NEXT ? meta.elapsed + frameTime * double(frames) : 0.0;
        startTime[previousQueue] = clock.Now();
        StatusCode processed = _ProcessImage(frame, &work, procCtrl, &meta, true, false);
        endTime = clock.Now();
        // Anything but a request for more input closes the image, errors included.
        procCtrl = processed == WRN_NEED_MORE_INPUT_IMAGES ? PROC_NEXT : PROC_RESTART;
        if (processed == WRN_NEED_MORE_INPUT_IMAGES) {
          processed = STATUS_OK;
          bool cleared = false;
          if (rolling && ImgProps_GetBool(meta.properties, cleared, "PlatenCleared") && cleared)
            acquisitionWorker.SetIdle();
        }
        // An acquisition warning, such as Scan's WRN_BAD_SCAN, survives only if processing has
        // nothing to report.
        status = processed != STATUS_OK ? processed : acquired;
        result = status;
        // The transport came round the ring to this frame while it was processed: what was
        // processed is partly the next frame, so it is not delivered.
        const RingFrameKeeper::State kept = ring.Check();
        if (kept == RingFrameKeeper::State::Lost) {
          // The warning belonged to the dropped frame and goes with it. An error stays and ends
          // the loop.
          if (result > 0) result = STATUS_OK;
          continue;
        }
        if (kept == RingFrameKeeper::State::LostTooOften) {
          procCtrl = PROC_RESTART;
          result = status = ERR_CAPTURE;
        } else if (contrastRequested) {
          contrastResult = result >= 0 && !microScan && !singleShot && procCtrl != PROC_NEXT
                               ? _OptimizeContrast()
                               : ERR_CHANNEL_BUSY;
          contrastRequested = false;
          if (contrastResult >= 0) continue;
        }
      }

      const bool finished = procCtrl == PROC_RESTART;
      if (finished || stopRequested) {
        signal(imageSignal, true);
        if (stopRequested) break;
      }
      const int target = finished ? 1 : 0;
      // Outside a roll an unfinished image is not queued at all.
      if (rolling || target == 1) {
        ImageContainer* queue = imageContainers[target];
        Img8Bit* slot = nullptr;
        ImageContainer::ImageInfo* info = nullptr;
        lastWrite = queue->GetWriteImage(&slot, &info);
        if (lastWrite == ImageContainer::IC_OK) {
          const bool failedImage = status < 0;
          // This field carries the status of the image, warnings included. Failed entries also get
          // -1 for both times.
          info->imageNumber = status;
          info->time = failedImage ? -1.0 : frameTime;
          info->meta.elapsed = failedImage ? -1.0 : clock.Seconds(endTime - startTime[target]);
          info->meta.properties = meta.properties;
          // If the very first frame fails, nothing has been processed yet and there is nothing to
          // copy.
          if (work.IsAllocated()) {
            const bool bottomUp = resultMode == 1 ? true : resultMode == 2 ? false : work.IsBottomUp();
            slot->CopyFrom(work, true, bottomUp);
          }
          if (!endless && remaining <= 1 && target == 1)
            pendingCommit = true;
          else
            lastWrite = queue->ReleaseWriteImage();
        }
        // The intermediate states belong to the roll just finished and must not appear as part of
        // the next.
        if (finished && rolling) imageContainers[0]->Reset(false);
      }
      previousQueue = target;
      // Counts finished images, not frames, so a roll of a hundred frames uses up one.
      if (!endless && procCtrl != PROC_NEXT) --remaining;
    }
  } catch (const std::exception& e) {
    if (logger) logger->Error("_CaptureWorker: %s", e.what());
  }

  if (productionMode)
    acquisitionWorker.Stop();
  else
    acquisitionWorker.SetIdle();
  if (list) list->Finish();
  // The capturing state is cleared before the last image is released, so a reader woken by that
  // image does not find the channel still capturing. The release in turn has to precede the aborts
  // of the queues.
  channelState &= static_cast<uint16_t>(~STATE_CAPTURING);
  if (pendingCommit) imageContainers[1]->ReleaseWriteImage();
  imageContainers[0]->Abort();
  imageContainers[1]->Abort();
  signal(imageSignal, true);
  return result;
}

// Asks the worker to stop, waits for its thread to end and, if wanted, stops the acquisition. When
// no thread is there, the acquisition is stopped directly.
StatusCode Channel::StopCapture(bool stopAcquisition) {
  int result = 0;
  FunctionTraceX<int> ft(logger, TRACE_ENTER_EXIT, &result, "Channel::StopCapture", "%s, %d",
                         serialNumber.c_str(), stopAcquisition ? 1 : 0);
  if ((result = _GetInitializationState()) != STATUS_OK) return result;
  if (!IsActive()) return result = ERR_CHANNEL_NOT_ACTIVE;
  // An optional, so that pause can give the lock up and take it again within this scope.
  std::optional<vlThread::MutexLocker> locker;
  locker.emplace(channelLock, kLockTimeoutMs);
  if (!locker->IsLocked()) {
    if (logger) logger->Error("channel busy");
    return result = ERR_CHANNEL_BUSY;
  }
  // Lets others have the channel for 5 ms. The request is repeated each time because
  // _CaptureWorker clears stopRequested when it begins, which would lose a stop that came just
  // before.
  const auto pause = [&] {
    locker.reset();
    stopRequested = true;
    vlThread::Sleep(kLockPauseMs);
    locker.emplace(channelLock, kLockTimeoutMs);
  };
  // Also true for a thread that has ended but was not joined; its done signal is set, so the first
  // wait below returns at once.
  const bool threadRunning = captureThread && captureThread->joinable();
  // While the worker runs it is the acquisition worker's only caller; the acquisition stops once
  // the worker has ended, at its next frame.
  // A stream whose stop failed may still run: the caller learns it.
  StatusCode stopped = STATUS_OK;
  if (stopAcquisition && !threadRunning) stopped = acquisitionWorker.Stop();
  // Cuts short the processing of the current frame. _CaptureWorker takes this back with ClearAbort
  // when the next capture begins.
  if (ImgProcStepList* list = _CurrentStepList()) list->Abort();
  stopRequested = true;
  pause();
  if (threadRunning) {
    while (true) {
      if (logger) logger->Print(TRACE_INTERNAL, "waiting for capture thread to finish...");
      // 0 means the signal came. Each unsuccessful round takes about 55 ms, 50 in this wait and 5
      // in pause.
      if (captureThreadDone.Wait(kThreadPollMs) == 0) {
        _JoinCaptureThread();
        if (logger) logger->Print(TRACE_INTERNAL, "finished");
        break;
      }
      pause();
    }
    if (stopAcquisition) stopped = acquisitionWorker.Stop();
  } else {
    if (logger) logger->Print(TRACE_INTERNAL, "capture thread already finished");
  }
  return result = stopped;
}

}  // namespace ORVA
