/*
 * Sets up a camera mode, runs the thread that follows the device's stream, and hands finished
 * frames to readers. Configure fills ring_ with images that wrap the device's buffers, so a ring
 * index is also a buffer number; Start, TakeSingleImage and the readers depend on that ring. The
 * thread raises completed_, readers raise handedOut_, and the difference is what still waits;
 * ringLock_ guards both. Release undoes the setup: it stops the thread, forgets the counts and
 * gives the buffers back. Where several locks are held, the order is getImageLock_, stateLock_,
 * ringLock_.
 */
#include "channel/AcquisitionWorker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "channel/MicroScanSettings.h"
#include "channel/RingFrameKeeper.h"
#include "device_io/Device.h"
#include "device_io/FrameCount.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {
namespace {

constexpr int32_t kForever = vlThread::MutexLocker::kWaitForever;

// The value is printed as unsigned, so "cam %x" turns 10 into "cam a" and a negative value into
// its 32-bit pattern.
std::string Format(const char* format, int32_t a) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(a));
  return text;
}

}  // namespace

// frames_ stays null when the device does not implement FrameCount; frames are then located by
// arithmetic on the last buffer number. label_ stays empty when "sn" is not answered.
AcquisitionWorker::AcquisitionWorker(device_io::Device* device, TraceChannel* trace)
    : device_(device), frames_(dynamic_cast<device_io::FrameCount*>(device)), trace_(trace) {
  char answer[257] = {};
  uint8_t flag = 0;
  if (device_ &&
      StatusFromCommFlag(device_->ExecuteCmd("sn", &flag, device_io::ANSWER_TEXT, answer), &flag) == 0)
    label_ = answer;
  // Set from the start, so the first frames are dropped unless Configure finds a mode without
  // invalid images and clears it.
  skipSignal_.Set();
}

// Release joins the thread; destroying a std::thread that is still joinable would end the program.
AcquisitionWorker::~AcquisitionWorker() {
  Release(false);
}

// Limit in milliseconds for one GetNextImage call: 3 invalid images at 100 ms give (3 + 2) * 100 +
// 5000 = 5500. The 64-bit arithmetic keeps a long frame time from overflowing, and a negative
// result becomes 0.
uint32_t AcquisitionWorker::MaxImageTime(int32_t invalidImageCount, int32_t frameTimeMs) {
  int64_t t = (int64_t(invalidImageCount) + 2) * frameTimeMs + 5000;
  return t < 0 ? 0u : static_cast<uint32_t>(t);
}

// Configure records lastCamMode_ as its last step and Start refuses an empty ring, so the thread
// repeats a mode that was set up completely.
StatusCode AcquisitionWorker::SendCamMode() {
  uint8_t flag = 0;
  std::string command = Format("cam %x", lastCamMode_);
  return StatusFromCommFlag(device_->ExecuteCmd(command.c_str(), &flag, device_io::ANSWER_NONE, nullptr),
                            &flag);
}

// Without clipping the window covers the full area, so the -1 values are never read.
StatusCode AcquisitionWorker::Configure(CaptureModeSettings& settings) {
  return Configure(false, -1, -1, -1, -1, settings);
}

// settings is also an output: it receives the geometry the device reports. A failure after the
// release leaves ring_ empty, which Start and TakeSingleImage refuse.
StatusCode AcquisitionWorker::Configure(bool clip, int32_t x, int32_t y, int32_t width, int32_t height,
                                        CaptureModeSettings& settings) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Configure", "%s", label_.c_str());
  if (settings.GetCamMode() == -1 || settings.GetBufLen() == 0) return static_cast<StatusCode>(result = -1);
  // A mode that can clip is set up anew each time, because the window may differ although mode and
  // ring length match. When nothing differs, the ring and a running stream are left alone.
  const bool reconfigure = settings.GetSupportsClipToActiveArea() ||
                           settings.GetCamMode() != current_.GetCamMode() ||
                           settings.GetBufLen() != current_.GetBufLen();
  if (reconfigure) {
    if ((result = Release(false)) != 0) return static_cast<StatusCode>(result);
    if ((result = _ConfigureWindow(clip, x, y, width, height, settings)) != 0)
      return static_cast<StatusCode>(result);
    uint8_t flag = 0;
    std::string command = Format("cam %x", settings.GetCamMode());
    result = StatusFromCommFlag(device_->ExecuteCmd(command.c_str(), &flag, device_io::ANSWER_NONE, nullptr),
                                &flag);
    if (result != 0) return static_cast<StatusCode>(result);
    result = StatusFromComm(device_->Config(
        0, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, settings.GetBufLen()));
    if (result != 0) return static_cast<StatusCode>(result);
    ImageGeometry g;
    device_->GetImageInfo(&g, 0);
    maxImageTime_ = MaxImageTime(settings.GetInvalidImageCount(), g.FrameTime);
    // ring_[i] must wrap device buffer i, since GetLastNumber and the buffer records are used
    // directly as ring indexes. If one buffer fails, the partly filled ring is released and the
    // mode forgotten.
    for (int32_t i = 0; i < settings.GetBufLen(); ++i) {
      uint8_t* memory = device_->GetBuffer0(static_cast<uint16_t>(i));
      auto frame = std::make_unique<Img8Bit>();
      if (!memory || frame->SetMemPtr(memory, g.MirrorY != 0, g.Width, g.Height) != 0) {
        Release(true);
        return static_cast<StatusCode>(result = ERR_MEM_ALLOC);
      }
      ring_.push_back(std::move(frame));
    }
  }
  current_ = settings;
  ImageGeometry g;
  device_->GetImageInfo(&g, 0);
  current_.SetImageGeometry(g);
  settings.SetImageGeometry(g);
  // lastCamMode_ survives Release(false), so setting up the same mode again requests no new
  // skipping. It must be compared before it is overwritten below.
  if (lastCamMode_ != current_.GetCamMode() && current_.GetInvalidImageCount() > 0) {
    skipSignal_.Set();
    imagesInvalidated_ = true;
  } else if (current_.GetInvalidImageCount() == 0) {
    skipSignal_.Reset();
    imagesInvalidated_ = false;
  }
  lastCamMode_ = current_.GetCamMode();
  return static_cast<StatusCode>(result);
}

// Asks the device for the mode's window with "pvm", takes the last two of six numbers as the
// largest width and height, and sends the wanted window back.
StatusCode AcquisitionWorker::_ConfigureWindow(bool clip, int32_t x, int32_t y, int32_t width, int32_t height,
                                               const CaptureModeSettings& settings) {
  if (!settings.GetSupportsClipToActiveArea()) return STATUS_OK;
  uint8_t flag = 0;
  char answer[257] = {};
  std::string query = Format("pvm %x", settings.GetCamMode());
  StatusCode rc =
      StatusFromCommFlag(device_->ExecuteCmd(query.c_str(), &flag, device_io::ANSWER_TEXT, answer), &flag);
  if (rc != 0) return rc;
  long v[6];
  if (std::sscanf(answer, "%ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return ERR_DEVICE_READ_PARAM;
  const long maxWidth = v[4], maxHeight = v[5];
  char command[96];
  if (!clip) {
    std::snprintf(command, sizeof command, "pvm %x %d %d %ld %ld",
                  static_cast<unsigned>(settings.GetCamMode()), 0, 0, maxWidth, maxHeight);
  } else {
    // Width and height must be multiples of g: with g = 8, 104 passes and 100 does not. g <= 0 is
    // tested first, so the remainders never divide by zero, and the 64-bit sums cannot overflow.
    const int32_t g = settings.GetActiveAreaParameterGranularity();
    if (x < 0 || y < 0 || int64_t(x) + width > maxWidth || int64_t(y) + height > maxHeight || g <= 0 ||
        width % g != 0 || height % g != 0)
      return ERR_INVALID_PARAM_VALUE;
    // A flipped area counts rows from the other end: with maxHeight 1000, height 200 and y 100,
    // top is 700.
    long top = settings.GetVerticalFlipActiveArea() ? maxHeight - height - y : y;
    std::snprintf(command, sizeof command, "pvm %x %ld %ld %ld %ld",
                  static_cast<unsigned>(settings.GetCamMode()), long(x), top, long(width), long(height));
  }
  flag = 0;
  return StatusFromCommFlag(device_->ExecuteCmd(command, &flag, device_io::ANSWER_NONE, nullptr), &flag);
}

// Returns once the thread has reported whether the stream began. On a thread that already runs it
// only ends the idle state; frames that passed while idle stay dropped.
StatusCode AcquisitionWorker::Start() {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Start", "%s", label_.c_str());
  if (ring_.empty()) {
    if (trace_) trace_->Error("Ring buffer empty");
    return static_cast<StatusCode>(result = ERR_CAPTURE);
  }
  vlThread::MutexLocker state(stateLock_, kForever);
  vlThread::MutexLocker ring(ringLock_, kForever);
  imageSignal_.Reset();
  if (thread_ && !stopRequested_) {
    if (trace_) trace_->Print(16, "acquisition thread already running");
    idle_ = false;
    return STATUS_OK;
  }
  // A thread that ended by itself after a failure still has to be joined. JoinThread sets
  // stopRequested_, so it must come before the flag is cleared below, or the new thread would
  // leave its loop at once.
  JoinThread();
  ForgetFrames();
  acqStatus_ = 0;
  stopResult_ = STATUS_OK;
  stopRequested_ = false;
  frameTime_ = -1.0;
  lateFrameEnds_ = 0;
  vlThread::SyncSignal2 started(true);
  StatusCode startResult = ERR_CAPTURE;
  // std::thread throws when the system cannot create a thread; thread_ is then null and the start
  // ends as ERR_CAPTURE without waiting.
  try {
    thread_ = std::make_unique<std::thread>(
        [this, &started, &startResult] { AcquisitionThreadWorker(&started, &startResult); });
  } catch (const std::exception&) {
    thread_.reset();
  }
  // The thread's own waits (the command lock, the stream claim, the stream's start) are bounded,
  // so its answer always comes; a limit of ours would only turn their "busy" into a failure.
  const bool answered = thread_ && started.Wait(vlThread::SyncSignal2::kInfinite) >= 0;
  if (answered && startResult == STATUS_OK) {
    if (trace_) trace_->Print(16, "acquisition thread started");
    idle_ = false;
  } else {
    if (trace_) trace_->Error("Failed to start acquisition thread");
    result = answered ? startResult : ERR_CAPTURE;
    // Joining with ringLock_ held works here because a thread whose begin failed skips
    // FollowStream and never asks for that lock.
    JoinThread();
  }
  return static_cast<StatusCode>(result);
}

// The flag has to be set before the join, since FollowStream leaves its loop only when it sees it.
void AcquisitionWorker::JoinThread() {
  stopRequested_ = true;
  if (!thread_) return;
  if (thread_->joinable()) thread_->join();
  thread_.reset();
}

// Call it without holding ringLock_: the thread takes that lock on each pass and could not finish
// while the caller waits in join.
StatusCode AcquisitionWorker::Stop() {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Stop", "%s", label_.c_str());
  stopRequested_ = true;
  if (thread_) {
    try {
      if (thread_->joinable()) thread_->join();
    } catch (const std::exception&) {
      if (trace_) trace_->Error("AcquisitionWorker::Stop()::join exception");
    }
    thread_.reset();
    if (trace_) trace_->Print(16, "acquisition thread stopped");
  } else if (stopResult_ != STATUS_OK && device_) {
    // The last stream's stop did not go through: the scanner may stream on, so each stop tries again.
    stopResult_ = StatusFromComm(device_->StopAcqusition(0));
  }
  if (stopResult_ != STATUS_OK && trace_) trace_->Error("the stream's stop failed: %d", stopResult_.load());
  // The result is that of the device's stop, which the thread stored before it ended.
  return static_cast<StatusCode>(result = stopResult_);
}

// The caller must have checked index. The image still belongs to ring_, and its pixels last only
// until the device fills that buffer again, which IsFrameIntact can tell.
void AcquisitionWorker::HandOut(int32_t index, Img8Bit** image) {
  Img8Bit* frame = ring_[static_cast<size_t>(index)].get();
  frame->SetResolution(static_cast<uint32_t>(current_.GetCaptureResolutionX()),
                       static_cast<uint32_t>(current_.GetCaptureResolutionY()));
  if (image) *image = frame;
}

// Stamps number the frames from 1, so 0 can mean that nothing waits. With r = 5, completed_ = 10
// and handedOut_ = 7, three frames wait and four are kept: a sequential reader gets 8 if
// maxBacklog is at least 2, otherwise it jumps to 10, as a non-sequential one does.
uint64_t AcquisitionWorker::NextStamp(bool sequential, int32_t maxBacklog) const {
  const int64_t r = RingSize();
  const int64_t waiting = static_cast<int64_t>(completed_ - handedOut_);
  if (waiting <= 0 || r == 0) return 0;
  const int64_t kept = KeptFrames();
  if (sequential && waiting <= kept && waiting - 1 <= maxBacklog) return handedOut_ + 1;
  return completed_;
}

// Steps back from the newest buffer: with r = 5, lastNumber_ = 1 and completed_ = 10, stamp 8 lies
// two frames back, at (-1 % 5 + 5) % 5 = 4. This holds only for stamps still in the ring; devices
// with frame records are asked instead and may answer -1.
int32_t AcquisitionWorker::RingIndex(uint64_t stamp) const {
  const int64_t r = RingSize();
  if (frames_ && !sequenceKept_) return BufferHolding(stamp);
  return static_cast<int32_t>(((lastNumber_ - static_cast<int64_t>(completed_ - stamp)) % r + r) % r);
}

// Stamps compare directly with record.frame because FollowStream brings completed_ up to the
// device's own frame count. A buffer being written does not count as holding its frame.
int32_t AcquisitionWorker::BufferHolding(uint64_t stamp) const {
  for (int32_t i = 0; i < RingSize(); ++i) {
    device_io::BufferFrame record;
    if (frames_->GetBufferFrame(0, static_cast<uint32_t>(i), &record) && record.frame == stamp &&
        !record.writing)
      return i;
  }
  return -1;
}

// Searches the whole buffers for a frame numbered above after. If they hold 12 and 13 and after is
// 11, oldest picks 12 and otherwise 13. Without a match it returns -1 and leaves stamp unchanged.
int32_t AcquisitionWorker::WholeFrameAfter(uint64_t after, bool oldest, uint64_t* stamp) const {
  int32_t found = -1;
  uint64_t frame = 0;
  for (int32_t i = 0; i < RingSize(); ++i) {
    device_io::BufferFrame record;
    if (!frames_->GetBufferFrame(0, static_cast<uint32_t>(i), &record) || record.writing ||
        record.frame <= after)
      continue;
    if (found < 0 || (oldest ? record.frame < frame : record.frame > frame)) {
      found = i;
      frame = record.frame;
    }
  }
  if (found >= 0) *stamp = frame;
  return found;
}

// Looks for a frame first and waits afterwards, so frames left from an ended stream are still
// delivered. The wait runs outside the ringLock_ block, because the thread needs that lock to
// count the next frame.
StatusCode AcquisitionWorker::GetNextImage(Img8Bit** image, bool sequential, uint64_t* sequence,
                                           int32_t maxBacklog) {
  int result = ERR_CAPTURE_TIMEOUT;
  FunctionTraceX<int> scope(trace_, 32, &result, "AcqWorker::GetNextImage", "%s", label_.c_str());
  vlThread::MutexLocker getImage(getImageLock_, kForever);
  vlThread::MutexLocker state(stateLock_, kForever);
  // One deadline for the whole call; wake-ups that bring no frame do not extend it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxImageTime_.load());
  for (bool ranOut = false;;) {
    {
      vlThread::MutexLocker ring(ringLock_, kForever);
      idle_ = false;
      // Cleared before the look: a frame the thread counts after it wakes the wait below.
      imageSignal_.Reset();
      uint64_t stamp = NextStamp(sequential, maxBacklog);
      if (stamp != 0) {
        int32_t index = RingIndex(stamp);
        // Gone from the ring: the next frame the ring holds whole after it, or the newest.
        if (index < 0 && frames_ && !sequenceKept_)
          index = WholeFrameAfter(sequential ? stamp : handedOut_, sequential, &stamp);
        // Advanced even when the frame turns out to be lost, so the next round looks for a later
        // frame instead of the same one.
        handedOut_ = std::max(handedOut_, stamp);
        if (index < 0) {
          // No buffer holds the frame whole any more: it is lost, as one overwritten after the
          // hand-out is; a run of them ends the read with the capture's error.
          if (++lostInARow_ < RingFrameKeeper::kMaxLostInARow) {
            if (trace_)
              trace_->Print(32, "frame %llu no longer in the ring", static_cast<unsigned long long>(stamp));
            continue;
          }
          lostInARow_ = 0;
          if (trace_) trace_->Error("frames lost in the ring, %d in a row", RingFrameKeeper::kMaxLostInARow);
          return static_cast<StatusCode>(result = ERR_CAPTURE);
        }
        lostInARow_ = 0;
        if (trace_) trace_->Print(32, "Image= %d", index);
        HandOut(index, image);
        // The stamp lets the caller ask IsFrameIntact after processing whether the buffer was
        // reused.
        if (sequence) *sequence = stamp;
        imagesInvalidated_ = false;
        return static_cast<StatusCode>(result = 0);
      }
    }
    if (ranOut || acqStatus_ < 0 || !IsCapturing()) break;
    // A wake-up with nothing to hand out (the frames went to an idle or skipping ring) waits on
    // for the rest of the limit; the look after the limit still takes a frame counted just then.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    ranOut = left <= 0 || imageSignal_.Wait(static_cast<int32_t>(left)) == vlThread::SyncSignal2::kTimeout;
  }
  // A failure recorded by the thread outranks the plain "not capturing" that follows from it.
  if (acqStatus_ < 0)
    result = acqStatus_;
  else if (!IsCapturing())
    result = ERR_NOT_CAPTURING;
  else if (trace_)
    trace_->Error("timeout while waiting for a new image");
  if (trace_)
    trace_->Error("nRc: %d, m_AcqStatus: %d, m_MaxImageTime: %lu", result, acqStatus_.load(),
                  static_cast<unsigned long>(maxImageTime_.load()));
  // Cleared once reported, so a later read does not return the same failure again.
  acqStatus_ = 0;
  return static_cast<StatusCode>(result);
}

int64_t AcquisitionWorker::KeptFrames() const {
  // While a stream runs the buffer after the newest frame is being filled, and once it has ended
  // that buffer may hold the part of a frame its cut-off read left: the ring keeps only the r - 1
  // newest frames, so a reader the stream lapped goes on from the newest one.
  return sequenceKept_ ? RingSize() : RingSize() - 1;
}

// The caller holds ringLock_. The -1 matches the start value of previous in FollowStream.
void AcquisitionWorker::ForgetFrames() {
  lastNumber_ = -1;
  completed_ = handedOut_ = 0;
  lostInARow_ = 0;
  sequenceKept_ = false;
}

// Presents buffers 0 to last as frames not yet read: last = 4 gives completed_ = 5, and sequential
// reads return stamps 1 to 5 from buffers 0 to 4. A negative last means nothing waits.
// sequenceKept_ makes RingIndex calculate positions instead of asking the device's records.
void AcquisitionWorker::KeepSequence(int32_t last) {
  vlThread::MutexLocker ring(ringLock_, kForever);
  lastNumber_ = last;
  completed_ = last < 0 ? 0 : static_cast<uint64_t>(last) + 1;
  handedOut_ = 0;
  sequenceKept_ = true;
}

// Without records, the frame's age decides. With r = 5, completed_ = 10, lastNumber_ = 1 and the
// device already at buffer 3, now becomes 12: frame 9 is 3 behind and intact, while frame 8 is 4
// behind and counts as overwritten.
bool AcquisitionWorker::IsFrameIntact(uint64_t sequence) {
  vlThread::MutexLocker ring(ringLock_, kForever);
  const int64_t r = RingSize();
  if (sequence == 0 || r == 0) return true;
  // The buffer itself says which frame it holds and whether it is being written.
  if (frames_ && !sequenceKept_) return BufferHolding(sequence) >= 0;
  // Frames the transport finished since the thread last looked count as well; once the stream
  // has ended, the thread has counted every one.
  uint64_t now = completed_;
  if (IsCapturing())
    if (const int last = device_->GetLastNumber(0); last >= 0 && lastNumber_ >= 0)
      now += static_cast<uint64_t>(((last - lastNumber_) % r + r) % r);
  return now - sequence < static_cast<uint64_t>(KeptFrames());
}

// The stream runs on, but its frames are dropped as they are counted. The next Start or
// GetNextImage ends the idle state.
StatusCode AcquisitionWorker::SetIdle() {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::SetIdle", "%s", label_.c_str());
  if (!thread_ || stopRequested_) return static_cast<StatusCode>(result = ERR_NOT_CAPTURING);
  vlThread::MutexLocker state(stateLock_, kForever);
  vlThread::MutexLocker ring(ringLock_, kForever);
  handedOut_ = std::max(handedOut_, completed_);
  if (trace_) trace_->Print(32, "AcqWorker::SetIdle: m_ImgAccessed= %d", lastNumber_);
  idle_ = true;
  imageSignal_.Reset();
  return STATUS_OK;
}

// Waits on getImageLock_ until a read in progress has returned. Does nothing for modes without
// invalid images. acquireNow drops the stale images at once, which takes effect only without an
// active stream; otherwise the thread skips them.
void AcquisitionWorker::InvalidateImages(bool acquireNow) {
  if (current_.GetInvalidImageCount() == 0) return;
  vlThread::MutexLocker getImage(getImageLock_, kForever);
  {
    // Frames already waiting were taken before the change: they go with the ones it drops.
    vlThread::MutexLocker ring(ringLock_, kForever);
    skipSignal_.Set();
    handedOut_ = std::max(handedOut_, completed_);
  }
  imagesInvalidated_ = true;
  if (acquireNow) DiscardInvalidImages();
}

// Carries on when the stop fails, so the ring and the counts are cleared in any case, and returns
// the first failure.
StatusCode AcquisitionWorker::Release(bool forgetCameraMode) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Release", "%s", label_.c_str());
  result = Stop();
  acqStatus_ = 0;
  {
    vlThread::MutexLocker ring(ringLock_, kForever);
    ForgetFrames();
  }
  current_.Reset();
  if (forgetCameraMode) lastCamMode_ = -1;
  // The images wrap device memory, so they go before ReleaseBuffers takes that memory back.
  ring_.clear();
  if (device_) {
    const StatusCode released = StatusFromComm(device_->ReleaseBuffers(0));
    if (result == STATUS_OK) result = released;
    // The release stops the stream first; a stop that failed there is tried again by the next one.
    if (released != STATUS_OK && device_->IsOpen()) stopResult_ = released;
  }
  return static_cast<StatusCode>(result);
}

// Ticks of the trace clock, or nanoseconds without a trace. TickFrequency must keep matching this
// choice, because frame times divide one by the other.
int64_t AcquisitionWorker::Now() const {
  if (trace_) return trace_->GetTimestamp();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t AcquisitionWorker::TickFrequency() const {
  return trace_ && trace_->GetTickFrequency() > 0 ? trace_->GetTickFrequency() : 1000000000;
}

// Seconds per frame, or -1.0 until one has been measured. The lock is needed because the
// acquisition thread writes the value.
double AcquisitionWorker::GetFrameTime() {
  vlThread::MutexLocker ring(ringLock_, kForever);
  return frameTime_;
}

}  // namespace ORVA
