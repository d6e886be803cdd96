#pragma once
// A capture channel of a scanner as the device sees it: five queries for clients, and the life
// cycle the device drives (every channel the channel factory builds is a Channel).
#include <cstdint>
#include <vector>

#include "device/StatusCode.h"

namespace vlThread {
class SyncSignal2;
}

namespace ORVA {

class IChannel {
 public:
  virtual int32_t GetChannelType() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsCapturing() = 0;
  virtual bool IsCaptureModeSupported(int32_t captureMode) = 0;
  // True when every listed mode is supported (also for an empty list).
  virtual bool AreCaptureModesSupported(const std::vector<int32_t>& captureModes) = 0;
  // Ends the channel's use: deactivates it and releases its workers, parts and memory blocks.
  virtual ~IChannel() = default;
};

class Channel : public IChannel {
 public:
  // The device's image signal is kept, not owned. -607 when initialised, -624 when the channel
  // lock stays taken for 7500 ms; the first failing step's result otherwise.
  virtual StatusCode Init(vlThread::SyncSignal2* imageSignal) = 0;
  // -622 when not initialised (-600 when the transport is unavailable), -632 when active,
  // -625 while capturing, -624 when the channel lock stays taken.
  virtual StatusCode Activate() = 0;
  // -622 (or -600) when not initialised, -623 when not active, -624 when the channel lock stays taken.
  virtual StatusCode DeActivate() = 0;

  static constexpr int32_t kLockTimeoutMs = 7500;
};

}  // namespace ORVA
