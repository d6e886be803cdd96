/*
 * Keeps a channel's life cycle in three atomic flags: Init must come before Activate, and Activate
 * before DeActivate. Each call tests the flags first, then changes state under the lock, and gives
 * ERR_CHANNEL_BUSY when the lock is not had within the timeout.
 */
#include "models/BasicChannel.h"

#include <algorithm>

#include "device_io/Device.h"

namespace ORVA {

BasicChannel::BasicChannel(const ChannelArguments& arguments, std::vector<int32_t> captureModes)
    : arguments_(arguments), captureModes_(std::move(captureModes)) {}

BasicChannel::~BasicChannel() {
  // Inside a destructor the virtual call runs this class's DeActivate, not an override in a
  // derived class, whose part is already destroyed.
  if (active_) DeActivate();
}

bool BasicChannel::IsCaptureModeSupported(int32_t captureMode) {
  return std::find(captureModes_.begin(), captureModes_.end(), captureMode) != captureModes_.end();
}

bool BasicChannel::AreCaptureModesSupported(const std::vector<int32_t>& captureModes) {
  // An empty list counts as supported, since all_of over no elements is true.
  return std::all_of(captureModes.begin(), captureModes.end(),
                     [this](int32_t mode) { return IsCaptureModeSupported(mode); });
}

StatusCode BasicChannel::notInitialized() const {
  device_io::Device* transport = arguments_.transport;
  // A null transport gives ERR_CHANNEL_NOT_INITIALIZED, as there is no device to ask.
  return transport && !transport->IsAvailable() ? ERR_DEVICE_IO : ERR_CHANNEL_NOT_INITIALIZED;
}

StatusCode BasicChannel::Init(vlThread::SyncSignal2* imageSignal) {
  if (initialized_) return ERR_IS_INITIALIZED;
  vlThread::MutexLocker locker(lock_, kLockTimeoutMs);
  if (!locker.IsLocked()) return ERR_CHANNEL_BUSY;
  imageSignal_ = imageSignal;
  captureMode_ = 0;
  initialized_ = true;
  return STATUS_OK;
}

StatusCode BasicChannel::Activate() {
  if (!initialized_) return notInitialized();
  if (active_) return ERR_CHANNEL_ALREADY_ACTIVE;
  if (capturing_) return ERR_CAPTURE_IN_PROGRESS;
  vlThread::MutexLocker locker(lock_, kLockTimeoutMs);
  if (!locker.IsLocked()) return ERR_CHANNEL_BUSY;
  active_ = true;
  // Straight after Init this is 0, no mode selected.
  selectedMode_ = captureMode_;
  return STATUS_OK;
}

StatusCode BasicChannel::DeActivate() {
  if (!initialized_) return notInitialized();
  if (!active_) return ERR_CHANNEL_NOT_ACTIVE;
  vlThread::MutexLocker locker(lock_, kLockTimeoutMs);
  if (!locker.IsLocked()) return ERR_CHANNEL_BUSY;
  capturing_ = false;  // nothing of its own runs: a stop is a stop of nothing
  selectedMode_ = 0;
  active_ = false;
  return STATUS_OK;
}

}  // namespace ORVA
