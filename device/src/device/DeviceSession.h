#pragma once
// The discipline of a public device operation: the device mutex, the state check and the
// transport opened on demand (and closed again at the end).
#include "device/Device.h"
#include "device_io/Device.h"

namespace ORVA {

class Device::Session {
 public:
  enum class State { Any, Initialized, NotInitialized };

  Session(Device& device, State state, bool open, int32_t timeoutMs = kMutexTimeoutMs)
      : device_(device), locker_(device.mutex_, timeoutMs) {
    if (!locker_.IsLocked()) {
      status_ = ERR_DEVICE_BUSY;
      return;
    }
    if (state == State::Initialized && !device.initialized_) {
      status_ = ERR_NOT_INITIALIZED;
      return;
    }
    if (state == State::NotInitialized && device.initialized_) {
      status_ = ERR_IS_INITIALIZED;
      return;
    }
    if (open) Open();
  }
  // Opens the transport on demand when the session was made without; the status tells.
  StatusCode Open() {
    if (!device_.transport_) return status_ = ERR_MEM_ALLOC;
    if (!device_.transport_->IsOpen()) {
      status_ = device_._CreateCommunicationInterfaceObject();
      opened_ = status_ == STATUS_OK;
    }
    return status_;
  }
  ~Session() {
    if (opened_) device_._DestroyInterfaceObjects();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  StatusCode status() const { return status_; }
  bool ok() const { return status_ == STATUS_OK; }

 private:
  Device& device_;
  vlThread::MutexLocker locker_;
  StatusCode status_ = STATUS_OK;
  bool opened_ = false;
};

}  // namespace ORVA
