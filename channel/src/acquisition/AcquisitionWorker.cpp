#include "channel/AcquisitionWorker.h"

#include <chrono>
#include <cstdio>

#include "channel/MicroScanSettings.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {
namespace {

constexpr int32_t kForever = vlThread::MutexLocker::kWaitForever;
constexpr int32_t kThreadStartMs = 10000;

std::string Format(const char* format, int32_t a) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(a));
  return text;
}

}  // namespace

AcquisitionWorker::AcquisitionWorker(device_io::Device* device, TraceChannel* trace)
    : device_(device), trace_(trace) {
  char answer[257] = {};
  uint8_t flag = 0;
  if (device_ &&
      StatusFromCommFlag(device_->ExecuteCmd("sn", &flag, device_io::ANSWER_TEXT, answer), &flag) == 0)
    label_ = answer;
  skipSignal_.Set();
}

AcquisitionWorker::~AcquisitionWorker() {
  Release(false);
}

uint32_t AcquisitionWorker::MaxImageTime(int32_t invalidImageCount, int32_t frameTimeMs) {
  int64_t t = (int64_t(invalidImageCount) + 2) * frameTimeMs + 5000;
  return t < 0 ? 0u : static_cast<uint32_t>(t);
}

StatusCode AcquisitionWorker::SendCamMode() {
  uint8_t flag = 0;
  std::string command = Format("cam %x", lastCamMode_);
  return StatusFromCommFlag(device_->ExecuteCmd(command.c_str(), &flag, device_io::ANSWER_NONE, nullptr),
                            &flag);
}

StatusCode AcquisitionWorker::Configure(CaptureModeSettings& settings) {
  return Configure(false, -1, -1, -1, -1, settings);
}

StatusCode AcquisitionWorker::Configure(bool clip, int32_t x, int32_t y, int32_t width, int32_t height,
                                        CaptureModeSettings& settings) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Configure", "%s", label_.c_str());
  if (settings.GetCamMode() == -1 || settings.GetBufLen() == 0) return static_cast<StatusCode>(result = -1);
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
    for (int32_t i = 0; i < settings.GetBufLen(); ++i) {
      uint8_t* memory = device_->GetBuffer0(static_cast<uint16_t>(i));
      auto frame = std::make_unique<Img8Bit>();
      if (!memory || frame->SetMemPtr(memory, g.MirrorY != 0, g.Width, g.Height) != 0) {
        Release(true);
        return static_cast<StatusCode>(result = ERR_MEM_ALLOC);
      }
      ring_.push_back(std::move(frame));
    }
    stamps_.assign(ring_.size(), 0);
  }
  current_ = settings;
  ImageGeometry g;
  device_->GetImageInfo(&g, 0);
  current_.SetImageGeometry(g);
  settings.SetImageGeometry(g);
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
    const int32_t g = settings.GetActiveAreaParameterGranularity();
    if (x < 0 || y < 0 || int64_t(x) + width > maxWidth || int64_t(y) + height > maxHeight || g <= 0 ||
        width % g != 0 || height % g != 0)
      return ERR_INVALID_PARAM_VALUE;
    long top = settings.GetVerticalFlipActiveArea() ? maxHeight - height - y : y;
    std::snprintf(command, sizeof command, "pvm %x %ld %ld %ld %ld",
                  static_cast<unsigned>(settings.GetCamMode()), long(x), top, long(width), long(height));
  }
  flag = 0;
  return StatusFromCommFlag(device_->ExecuteCmd(command, &flag, device_io::ANSWER_NONE, nullptr), &flag);
}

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
  JoinThread();
  readIndex_ = lastNumber_ = -1;
  bufferUse_ = 0;
  acqStatus_ = 0;
  stopRequested_ = false;
  frameTime_ = -1.0;
  completed_ = 0;
  stamps_.assign(ring_.size(), 0);
  lateFrameEnds_ = 0;
  vlThread::SyncSignal2 started(true);
  StatusCode startResult = ERR_CAPTURE;
  try {
    thread_ = std::make_unique<std::thread>(
        [this, &started, &startResult] { AcquisitionThreadWorker(&started, &startResult); });
  } catch (const std::exception&) {
    thread_.reset();
  }
  const bool answered = thread_ && started.Wait(kThreadStartMs) != vlThread::SyncSignal2::kTimeout;
  if (answered && startResult == STATUS_OK) {
    if (trace_) trace_->Print(16, "acquisition thread started");
    idle_ = false;
  } else {
    if (trace_) trace_->Error("Failed to start acquisition thread");
    result = answered ? startResult : ERR_CAPTURE;
    JoinThread();
  }
  return static_cast<StatusCode>(result);
}

void AcquisitionWorker::JoinThread() {
  stopRequested_ = true;
  if (!thread_) return;
  if (thread_->joinable()) thread_->join();
  thread_.reset();
}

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
  }
  return STATUS_OK;
}

void AcquisitionWorker::HandOut(int32_t index, Img8Bit** image) {
  Img8Bit* frame = ring_[static_cast<size_t>(index)].get();
  frame->SetResolution(static_cast<uint32_t>(current_.GetCaptureResolutionX()),
                       static_cast<uint32_t>(current_.GetCaptureResolutionY()));
  if (image) *image = frame;
}

StatusCode AcquisitionWorker::GetNextImage(Img8Bit** image, bool sequential, uint64_t* sequence,
                                           int32_t maxBacklog) {
  int result = ERR_CAPTURE_TIMEOUT;
  FunctionTraceX<int> scope(trace_, 32, &result, "AcqWorker::GetNextImage", "%s", label_.c_str());
  vlThread::MutexLocker getImage(getImageLock_, kForever);
  {
    vlThread::MutexLocker state(stateLock_, kForever);
    {
      vlThread::MutexLocker ring(ringLock_, kForever);
      idle_ = false;
    }
    if (bufferUse_ == 0) {
      const bool capturingBefore = IsCapturing();
      const int32_t limit = static_cast<int32_t>(maxImageTime_.load());
      if (!WaitForFrame(limit)) {
        if (trace_) trace_->Error("timeout while waiting for a new image");
      } else {
        while (IsCapturing() && skipSignal_.IsSet()) {
          if (!WaitForFrame(limit)) {
            if (trace_) trace_->Error("timeout while waiting for a new image");
            break;
          }
        }
        if (IsCapturing() != capturingBefore && trace_)
          trace_->Print(32, "isCapturing( %d) != isCapturingBeforeWait( %d)", IsCapturing() ? 1 : 0,
                        capturingBefore ? 1 : 0);
      }
    }
    if (bufferUse_ == 0) {
      if (acqStatus_ < 0)
        result = acqStatus_;
      else if (!thread_ || stopRequested_)
        result = ERR_NOT_CAPTURING;
      else
        result = ERR_CAPTURE_TIMEOUT;
      if (trace_)
        trace_->Error("nRc: %d, m_AcqStatus: %d, m_MaxImageTime: %lu", result, acqStatus_.load(),
                      static_cast<unsigned long>(maxImageTime_.load()));
      acqStatus_ = 0;
      return static_cast<StatusCode>(result);
    }
  }
  vlThread::MutexLocker ring(ringLock_, kForever);
  const int32_t r = RingSize();
  if (sequential && bufferUse_ - 1 <= maxBacklog) {
    --bufferUse_;
    readIndex_ = readIndex_ + 1 >= r ? 0 : readIndex_ + 1;
  } else {
    bufferUse_ = 0;
    readIndex_ = lastNumber_;
  }
  if (readIndex_ < 0 || readIndex_ >= r) readIndex_ = 0;
  if (trace_) trace_->Print(32, "Image= %d", readIndex_);
  HandOut(readIndex_, image);
  if (sequence) *sequence = stamps_.empty() ? 0 : stamps_[static_cast<size_t>(readIndex_)];
  imagesInvalidated_ = false;
  imageSignal_.Reset();
  return static_cast<StatusCode>(result = 0);
}

bool AcquisitionWorker::WaitForFrame(int32_t limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int32_t ms = limitMs;
  for (;;) {
    if (imageSignal_.Wait(ms) == vlThread::SyncSignal2::kTimeout) return false;
    // A ring the transport came round full circle counts 0 frames waiting although the thread
    // signalled: that wake-up hands out nothing, so the wait goes on for the rest of the limit.
    if (bufferUse_ != 0 || !IsCapturing() || acqStatus_ < 0 || skipSignal_.IsSet()) return true;
    ms = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (ms <= 0) return false;
  }
}

bool AcquisitionWorker::IsFrameIntact(uint64_t sequence) {
  vlThread::MutexLocker ring(ringLock_, kForever);
  const int64_t r = RingSize();
  if (sequence == 0 || r == 0 || !IsCapturing()) return true;
  // Frames the transport finished since the thread last looked count as well.
  uint64_t now = completed_;
  const int transportLast = device_->GetLastNumber(0);
  if (transportLast >= 0 && lastNumber_ >= 0)
    now += static_cast<uint64_t>(((transportLast - lastNumber_) % r + r) % r);
  return now - sequence < static_cast<uint64_t>(r - 1);
}

StatusCode AcquisitionWorker::SetIdle() {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::SetIdle", "%s", label_.c_str());
  if (!thread_ || stopRequested_) return static_cast<StatusCode>(result = ERR_NOT_CAPTURING);
  vlThread::MutexLocker state(stateLock_, kForever);
  vlThread::MutexLocker ring(ringLock_, kForever);
  if (lastNumber_ >= 0) {
    readIndex_ = lastNumber_;
    bufferUse_ = 0;
    if (trace_) trace_->Print(32, "AcqWorker::SetIdle: m_ImgAccessed= %d", readIndex_);
  }
  if (trace_) trace_->Print(32, "AcqWorker::SetIdle: Buffer use= %d", bufferUse_.load());
  idle_ = true;
  imageSignal_.Reset();
  return STATUS_OK;
}

void AcquisitionWorker::InvalidateImages(bool acquireNow) {
  if (current_.GetInvalidImageCount() == 0) return;
  vlThread::MutexLocker getImage(getImageLock_, kForever);
  {
    // Frames already waiting were taken before the change: they go with the ones it drops.
    vlThread::MutexLocker ring(ringLock_, kForever);
    skipSignal_.Set();
    if (lastNumber_ >= 0) readIndex_ = lastNumber_;
    bufferUse_ = 0;
  }
  imagesInvalidated_ = true;
  if (acquireNow) DiscardInvalidImages();
}

StatusCode AcquisitionWorker::Release(bool forgetCameraMode) {
  int result = 0;
  FunctionTraceX<int> scope(trace_, 16, &result, "AcqWorker::Release", "%s", label_.c_str());
  result = Stop();
  bufferUse_ = 0;
  acqStatus_ = 0;
  {
    vlThread::MutexLocker ring(ringLock_, kForever);
    readIndex_ = lastNumber_ = -1;
  }
  current_.Reset();
  if (forgetCameraMode) lastCamMode_ = -1;
  ring_.clear();
  stamps_.clear();
  if (device_) device_->ReleaseBuffers(0);
  return static_cast<StatusCode>(result);
}

int64_t AcquisitionWorker::Now() const {
  if (trace_) return trace_->GetTimestamp();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t AcquisitionWorker::TickFrequency() const {
  return trace_ && trace_->GetTickFrequency() > 0 ? trace_->GetTickFrequency() : 1000000000;
}

double AcquisitionWorker::GetFrameTime() {
  vlThread::MutexLocker ring(ringLock_, kForever);
  return frameTime_;
}

}  // namespace ORVA
