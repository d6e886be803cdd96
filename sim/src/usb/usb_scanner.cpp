#include "sim/usb_scanner.h"

#include <stdexcept>

#include "platform/thread_priority.h"
#include "sim/image_registers.h"

namespace sim {

using devhost::usb::TransferType;
using devhost::usb::UsbdStatus;
using devhost::usb::UsbTransfer;

bool ValidUsbSerial(const std::string& serial, std::string* why) {
  if (serial.empty() || serial.size() > 20) {
    if (why) *why = "a serial number has 1 to 20 characters";
    return false;
  }
  for (char c : serial) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) {
      if (why) *why = "a serial number holds only letters, digits, '_' and '-'";
      return false;
    }
  }
  return true;
}

namespace {
const Model& requireModel(const ScannerConfig& config) {
  if (!config.model) throw std::invalid_argument("no scanner model");
  std::string why;
  if (!ValidUsbSerial(config.serial, &why)) throw std::invalid_argument(why);
  return *config.model;
}
}  // namespace

UsbScanner::UsbScanner(const ScannerConfig& config)
    : model_(requireModel(config)),
      serial_(config.serial),
      productId_(config.productId ? config.productId : config.model->productId),
      remoteWakeup_(config.remoteWakeup),
      state_(config.statePath.empty() ? StatePathForSerial(config.serial) : config.statePath),
      context_(model_, serial_, state_, *this),
      firmware_(FirmwareCommands(), context_),
      frames_(model_.geometry, productId_ == kProductIdUsbUs || productId_ == kProductIdUsbUs + 1
                                   ? FrameStyle::kZeroEnds
                                   : FrameStyle::kRowMarks),
      maker_(serial_, frames_.style() == FrameStyle::kRowMarks),
      frameTime_(model_.geometry.frameTime) {
  context_.device.bootFirmware = config.bootFirmware;
  frames_.SetProducer(
      [this](uint32_t number, std::vector<uint8_t>& frame) { return produceFrame(number, frame); });
  // Fresh memory can take longer to touch than the host waits for a frame: room for the largest
  // frame is made at the plug.
  const uint64_t largest = LargestFrameSize(model_);
  frames_.Reserve(largest);
  maker_.Reserve(largest);
  // Pictures for the bitmap display arrive on bulk OUT; what it shows is also kept as a PNG file.
  context_.ui.framebuffer.SetOutput(DisplayPicturePath(serial_));
  SetBulkOutSink(
      [this](const uint8_t* data, uint32_t length) { context_.ui.framebuffer.Feed(data, length); });
  worker_ = std::thread([this] { imageWorker(); });
}

UsbScanner::~UsbScanner() {
  {
    std::lock_guard<std::mutex> guard(streamLock_);
    detached_ = true;
  }
  streamWake_.notify_all();
  worker_.join();
  // Transfers still queued belong to a host that is gone or finished them already.
  for (auto& t : imageQueue_) t->Fail(UsbdStatus::kDeviceGone);
}

void UsbScanner::Submit(const std::shared_ptr<UsbTransfer>& t) {
  if (t->type() == TransferType::kControl) {
    control(t);
    return;
  }
  if (t->type() != TransferType::kBulk) {
    t->Fail(UsbdStatus::kStallPid);
    return;
  }
  if (t->endpoint() == kImageEndpoint) {
    {
      std::lock_guard<std::mutex> guard(streamLock_);
      if (!detached_) {
        imageQueue_.push_back(t);
        streamWake_.notify_all();
        return;
      }
    }
    t->Fail(UsbdStatus::kDeviceGone);
  } else if (t->endpoint() == kBulkOutEndpoint) {
    t->CompleteWith(UsbdStatus::kSuccess, [this](uint8_t* data, uint32_t cap) {
      {
        std::lock_guard<std::mutex> guard(streamLock_);
        bulkOut_ += cap;
      }
      std::lock_guard<std::mutex> guard(sinkLock_);
      if (bulkOutSink_) bulkOutSink_(data, cap);
      return cap;
    });
  } else {
    t->Fail(UsbdStatus::kStallPid);
  }
}

void UsbScanner::SetSlowCommand(uint32_t busyPolls) {
  std::lock_guard<std::mutex> guard(slowLock_);
  slowArmed_ = busyPolls;
  if (busyPolls == 0) slowPending_ = 0;
}

void UsbScanner::control(const std::shared_ptr<UsbTransfer>& t) {
  const auto& s = t->setup();
  if (controlLog_) controlLog_(s);
  if (s.Type() != 2 || s.Recipient() != 0) {
    t->Fail(UsbdStatus::kStallPid);
    return;
  }
  switch (s.request) {
    case kVendorCommand:
      if (s.In()) {
        {
          std::lock_guard<std::mutex> guard(slowLock_);
          if (slowPending_ > 0) {
            --slowPending_;
            const uint8_t busy[6] = {1, 0, 0, 0, 0, 0};
            t->CompleteIn(UsbdStatus::kSuccess, busy, sizeof busy);
            return;
          }
        }
        auto status = firmware_.ReadStatus();
        t->CompleteIn(UsbdStatus::kSuccess, status.data(), static_cast<uint32_t>(status.size()));
      } else if (t->length() == 0) {
        firmware_.Submit(nullptr, 0);
        t->CompleteOut(UsbdStatus::kSuccess, nullptr);
      } else if (firmware_.Busy()) {
        // The host polls for idle before it sends; a command sent anyway is not taken.
        t->Fail(UsbdStatus::kStallPid);
      } else {
        // The command runs before the transfer completes, so the host's next status read sees it.
        t->CompleteWith(UsbdStatus::kSuccess, [&](uint8_t* data, uint32_t cap) {
          firmware_.Submit(data, cap);
          std::lock_guard<std::mutex> guard(slowLock_);
          slowPending_ = slowArmed_;
          slowArmed_ = 0;
          return cap;
        });
      }
      return;
    case kVendorAnswer:
      if (!s.In()) break;
      {
        std::string answer = firmware_.Answer();
        t->CompleteIn(UsbdStatus::kSuccess, reinterpret_cast<const uint8_t*>(answer.data()),
                      static_cast<uint32_t>(answer.size()));
      }
      return;
    case kVendorReadBlock:
      if (!s.In() || s.index > 255) break;
      {
        const auto& block = context_.registers;
        t->CompleteIn(UsbdStatus::kSuccess, block.data() + s.index,
                      static_cast<uint32_t>(block.size() - s.index));
      }
      return;
    case kVendorCaptureControl:
      if (s.In() || s.value != 5) break;
      {
        // The frame on its way is finished first, so that the host's reads stay whole frames.
        std::lock_guard<std::mutex> guard(streamLock_);
        streaming_ = true;
        streamWake_.notify_all();
      }
      t->CompleteOut(UsbdStatus::kSuccess, nullptr);
      return;
    default:
      break;
  }
  t->Fail(UsbdStatus::kStallPid);
}

void UsbScanner::imageWorker() {
  // The sensor's pace holds ahead of the ordinary threads of a busy machine.
  platform::SetHighestThreadPriority();
  std::unique_lock<std::mutex> guard(streamLock_);
  for (;;) {
    streamWake_.wait(guard, [this] { return detached_ || (streaming_ && !imageQueue_.empty()); });
    if (detached_) return;
    auto t = imageQueue_.front();
    imageQueue_.pop_front();
    if (restart_) {
      frames_.Restart();
      requestReady_ = false;
      restart_ = false;
    }
    // A transfer the host took back takes no frame time either.
    if (t->finished()) continue;
    if (frames_.AtFrameStart() && !paceFrame(guard)) {
      if (detached_) {
        t->Fail(UsbdStatus::kDeviceGone);
        return;
      }
      imageQueue_.push_front(t);
      continue;
    }
    guard.unlock();
    if (frames_.AtFrameStart()) {
      takeFrameRequest();
      makeFrame();
    }
    // Only a transfer the host has not finished takes bytes of the stream.
    t->CompleteWith(UsbdStatus::kSuccess, [this](uint8_t* dst, uint32_t cap) {
      if (frames_.AtFrameStart()) {
        frames_.SetNextFrameFault(takeFrameFault());
        frames_.SetShifted(shifted_);
      }
      return frames_.Read(dst, cap);
    });
    guard.lock();
  }
}

bool UsbScanner::paceFrame(std::unique_lock<std::mutex>& guard) {
  using Clock = std::chrono::steady_clock;
  const uint32_t rate = frameRate_;
  const uint32_t base = frameTime_;
  if (base == 0 || rate == 0) return true;
  // "fsh" scales the sensor's rate: half the setting, twice the frame time.
  const auto frameTime = std::chrono::microseconds(uint64_t(base) * 1000 * kDefaultFrameRate / rate);
  Clock::time_point now = Clock::now();
  // The micro-scanning camera's exposures are started by its actuators' controller: after a start
  // the first one begins with the scan ("ss", before or after the start), or without a scan once
  // the controller gave up waiting for one. A host slowed down between the start and "ss" still
  // gets the scan's first sub-frame first. A host that fell behind a running stream gets the next
  // frame at once; the sensor never runs ahead of its pace.
  if (paceFromNow_) {
    if (scanningCamera_ && !scanArmed_) {
      const Clock::time_point limit = now + frameTime * kScanWaitFrames;
      const bool woken = streamWake_.wait_until(
          guard, limit, [this] { return detached_ || !streaming_ || restart_ || scanArmed_; });
      if (woken && !scanArmed_) return false;
      now = woken ? Clock::now() : limit - frameTime;
    }
    paceFromNow_ = false;
    due_ = scanningCamera_ ? now + frameTime : now;
  } else if (due_ < now) {
    due_ = now;
  }
  const Clock::time_point due = due_;
  bool woken = streamWake_.wait_until(guard, due, [this] { return detached_ || !streaming_ || restart_; });
  if (woken) return false;
  due_ = due + frameTime;
  return true;
}

FrameFault UsbScanner::takeFrameFault() {
  std::lock_guard<std::mutex> guard(faultLock_);
  if (faultCount_ == 0) return FrameFault::kNone;
  if (faultSkip_ > 0) {
    --faultSkip_;
    return FrameFault::kNone;
  }
  --faultCount_;
  return faultKind_;
}

void UsbScanner::InjectFrameFault(FrameFault kind, uint32_t skip, uint32_t count) {
  std::lock_guard<std::mutex> guard(faultLock_);
  faultKind_ = kind;
  faultSkip_ = skip;
  faultCount_ = kind == FrameFault::kNone ? 0 : count;
}

void UsbScanner::RegistersChanged() {
  // Runs inside a firmware command, like every write of the block: the read is in order.
  shifted_ = context_.registers[0] != RequiredRegister0(model_.geometry.camFeatures);
}

void UsbScanner::OnEndpointAborted(uint8_t endpoint) {
  if (endpoint != kImageEndpoint) return;
  std::lock_guard<std::mutex> guard(streamLock_);
  for (auto it = imageQueue_.begin(); it != imageQueue_.end();)
    it = (*it)->finished() ? imageQueue_.erase(it) : it + 1;
  // The frame broken off is lost; streaming goes on with a new one.
  restart_ = true;
}

UsbdStatus UsbScanner::ResetEndpoint(uint8_t endpoint) {
  if (endpoint == kImageEndpoint) {
    std::lock_guard<std::mutex> guard(streamLock_);
    restart_ = true;
  }
  return UsbdStatus::kSuccess;
}

void UsbScanner::OnDetached() {
  std::lock_guard<std::mutex> guard(streamLock_);
  detached_ = true;
  streamWake_.notify_all();
}

void UsbScanner::StartStreaming() {
  RegistersChanged();
  maker_.Arm();
  std::lock_guard<std::mutex> guard(streamLock_);
  restart_ = true;
  paceFromNow_ = true;
  // Inside the start command, like every write of the camera state: the read is in order.
  scanArmed_ = !context_.camera.scanWords.empty();
  streaming_ = true;
  streamWake_.notify_all();
}

void UsbScanner::ScanStarted() {
  std::lock_guard<std::mutex> guard(streamLock_);
  scanArmed_ = true;
  streamWake_.notify_all();
}

void UsbScanner::StopStreaming() {
  maker_.Disarm();
  std::lock_guard<std::mutex> guard(streamLock_);
  streaming_ = false;
}

std::string UsbScanner::GeometryAnswer() const {
  // Asked by the commands only, which run with the camera state at rest.
  return GeometryAnswerOf(GeometryOfMode(model_.geometry, context_.camera.mode));
}

void UsbScanner::takeFrameRequest() {
  // A frame whose transfer the host took back keeps its request for the next transfer.
  if (requestReady_) return;
  const uint32_t number = frames_.FrameNumber();
  firmware_.Inspect([&](ScannerContext& s) {
    request_ = maker_.Begin(s, number);
    upcoming_ = number + 1;
  });
  requestReady_ = true;
}

void UsbScanner::makeFrame() {
  // A frame made for a transfer the host took back serves the next one while nothing changed.
  if (madeReady_ && SameFrame(madeFor_, request_)) return;
  maker_.Make(request_, made_);
  madeFor_ = request_;
  madeReady_ = true;
}

Geometry UsbScanner::produceFrame(uint32_t number, std::vector<uint8_t>& frame) {
  if (!requestReady_ || frames_.FrameNumber() != number) {
    requestReady_ = false;
    takeFrameRequest();
  }
  makeFrame();
  requestReady_ = false;
  madeReady_ = false;
  // The frame source's last frame becomes the room for a later one.
  frame.swap(made_);
  return GeometryOfMode(model_.geometry, request_.mode);
}

uint64_t UsbScanner::BulkOutBytes() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return bulkOut_;
}

void UsbScanner::SetBulkOutSink(BulkOutSink sink) {
  std::lock_guard<std::mutex> guard(sinkLock_);
  bulkOutSink_ = std::move(sink);
}

bool UsbScanner::Streaming() const {
  std::lock_guard<std::mutex> guard(streamLock_);
  return streaming_;
}

}  // namespace sim
