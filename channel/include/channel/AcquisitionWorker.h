#pragma once
// The acquisition worker of one channel: configures the camera for a capture mode, follows the
// transport's image stream in a thread of its own and hands out ring frames without copying them
// (a frame stays valid until the transport fills its buffer again). Also single images, single
// shots with a scan-status poller, and the micro-scan with its movement check.
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/CaptureModeSettings.h"
#include "foundation/SyncSignal2.h"
#include "foundation/vlThreadMutex.h"
#include "image/Img8Bit.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
class FrameCount;
}  // namespace device_io
class TraceChannel;

namespace ORVA {

class LineAnalyzer;

// What the scan check reads of one sub-frame: the info-line columns of occupied width and
// position sum (low byte first).
struct ScanCheckColumns {
  int32_t area = 0;
  int32_t positionSum = 0;
};

class AcquisitionWorker {
 public:
  AcquisitionWorker(device_io::Device* device, TraceChannel* trace);
  AcquisitionWorker(const AcquisitionWorker&) = delete;
  AcquisitionWorker& operator=(const AcquisitionWorker&) = delete;
  virtual ~AcquisitionWorker();

  StatusCode Configure(bool clip, int32_t x, int32_t y, int32_t width, int32_t height,
                       CaptureModeSettings& settings);
  StatusCode Configure(CaptureModeSettings& settings);
  StatusCode Start();
  // Ends the acquisition thread; the stream's stop failing (the scanner may stream on) is the
  // answer, and each later stop tries it again.
  StatusCode Stop();
  static constexpr int32_t kAnyBacklog = INT32_MAX;
  // The next frame (sequential) or the newest one. sequence (may be null) receives the frame's
  // number for IsFrameIntact and counts the frames the transport finished. A sequential read
  // with more than maxBacklog frames waiting behind the next one takes the newest instead, and so
  // does one the stream lapped. A frame no buffer holds whole any more is dropped for the next;
  // a run of them answers ERR_CAPTURE. ERR_CAPTURE_TIMEOUT only once the frame limit ran out.
  StatusCode GetNextImage(Img8Bit** image, bool sequential, uint64_t* sequence = nullptr,
                          int32_t maxBacklog = kAnyBacklog);
  // False once the frame's buffer no longer holds it whole (the transport came round the ring to
  // it, or may be writing into it): a frame taken with this number and processed since must then
  // be dropped.
  bool IsFrameIntact(uint64_t sequence);
  StatusCode SetIdle();
  void InvalidateImages(bool acquireNow);
  StatusCode Release(bool forgetCameraMode);
  StatusCode TakeSingleImage(Img8Bit** image);
  StatusCode ScanSingleShotImage(Img8Bit** image, vlThread::SyncSignal2* progress);
  StatusCode Scan(LineAnalyzer* lineAnalyzer, bool assemble, Img8Bit** image,
                  vlThread::SyncSignal2* progress);

  const CaptureModeSettings& GetCurrentSettings() const { return current_; }
  double GetFrameTime();
  bool ImagesInvalidated() const { return imagesInvalidated_.load(); }
  bool IsCapturing() const { return thread_ != nullptr && !stopRequested_.load(); }
  // Frame-end waits of the running (or last) acquisition that ran out while the stream went on.
  uint32_t GetLateFrameEnds() const { return lateFrameEnds_.load(); }
  uint32_t GetMaxImageTime() const { return maxImageTime_.load(); }
  const std::string& GetLabel() const { return label_; }

  // (invalid images + 2) frame times plus 5000 ms.
  static uint32_t MaxImageTime(int32_t invalidImageCount, int32_t frameTimeMs);
  // Frames dropped after an optical change: 0 while the count is 0 or below.
  static int32_t FramesDropped(int32_t invalidImageCount) {
    return invalidImageCount > 0 ? invalidImageCount : 0;
  }
  // The movement check over assembled sub-frames: 0, 604 (nothing on the platen) or 605 (moved).
  static StatusCode CheckScanFrames(const std::vector<const Img8Bit*>& frames,
                                    const ScanCheckColumns& columns, TraceChannel* trace);

 private:
  // Hands the stream's start result to startResult before it sets started.
  void AcquisitionThreadWorker(vlThread::SyncSignal2* started, StatusCode* startResult);
  // The acquisition loop of a started stream; t0 is the time of its start.
  void FollowStream(int64_t t0);
  // True when a failed frame-end wait only found the frame late: the stream still runs and not
  // too many waits in a row have run out.
  bool FrameEndLate(int waitResult, int32_t lateInRow);
  void WaitForCommand(vlThread::SyncSignal2* progress);
  StatusCode _ConfigureWindow(bool clip, int32_t x, int32_t y, int32_t width, int32_t height,
                              const CaptureModeSettings& settings);
  StatusCode _CheckCorrectScan(LineAnalyzer* lineAnalyzer);
  StatusCode AcquireSingleImage(Img8Bit** image);
  StatusCode DiscardInvalidImages();
  void HandOut(int32_t index, Img8Bit** image);
  // The stamp of the frame to hand out next, 0 when none waits (ring lock).
  uint64_t NextStamp(bool sequential, int32_t maxBacklog) const;
  // The buffer of a frame the ring still keeps, -1 when none holds it whole (ring lock).
  int32_t RingIndex(uint64_t stamp) const;
  // The buffer whose record says it holds the frame, finished; -1 for none.
  int32_t BufferHolding(uint64_t stamp) const;
  // The buffer of the oldest (or newest) frame numbered after `after` that the ring holds whole,
  // its number in stamp (which may run ahead of the frames the thread counted); -1 for none.
  int32_t WholeFrameAfter(uint64_t after, bool oldest, uint64_t* stamp) const;
  // How many of the newest frames the ring keeps whole (ring lock).
  int64_t KeptFrames() const;
  // No frame counted or waiting (ring lock).
  void ForgetFrames();
  // A finished sequence whose frames fill the ring up to buffer last, none handed out yet.
  void KeepSequence(int32_t last);
  void JoinThread();
  StatusCode SendCamMode();
  // The trace channel's clock, or a steady one without a trace channel.
  int64_t Now() const;
  int64_t TickFrequency() const;
  int32_t RingSize() const { return static_cast<int32_t>(ring_.size()); }

  device_io::Device* device_;
  device_io::FrameCount* frames_;  // the transport's frame count and buffer records, when it keeps them
  TraceChannel* trace_;
  std::atomic<bool> stopRequested_{true};
  std::atomic<bool> idle_{false};
  std::string label_;
  std::vector<std::unique_ptr<Img8Bit>> ring_;
  vlThread::Mutex ringLock_;
  std::atomic<uint32_t> maxImageTime_{0};
  int32_t lastNumber_ = -1;  // ring lock: the buffer of the newest frame counted
  std::atomic<int32_t> acqStatus_{0};
  // The last stream's stop: a failure stays until a stop goes through or a new stream starts.
  std::atomic<int32_t> stopResult_{0};
  std::atomic<uint32_t> lateFrameEnds_{0};
  double frameTime_ = -1.0;  // ring lock
  int32_t lastCamMode_ = -1;
  CaptureModeSettings current_;
  std::atomic<bool> imagesInvalidated_{false};
  vlThread::SyncSignal2 imageSignal_{false};
  vlThread::SyncSignal2 skipSignal_{true};
  vlThread::Mutex getImageLock_;
  vlThread::Mutex stateLock_;
  std::unique_ptr<std::thread> thread_;
  // Frames the thread counted, and the count of the last one handed out (or dropped): the
  // frame in buffer lastNumber_ is number completed_, and with the transport's buffer records the
  // buffer that says so holds it (ring lock).
  uint64_t completed_ = 0;
  uint64_t handedOut_ = 0;
  int32_t lostInARow_ = 0;  // frames found gone at their hand-out since the last one handed out
  // The frames are a finished sequence's: every buffer of the ring holds a whole one (ring lock).
  bool sequenceKept_ = false;
  // The micro-scan image, kept while its size stays.
  Img8Bit fullImage_;
  vlThread::SyncSignal2 pollerStop_{true};
};

}  // namespace ORVA
