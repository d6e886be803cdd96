#pragma once
// The channel every builder makes until the model channels land: the life cycle and the queries,
// no capture of its own.
#include <atomic>
#include <vector>

#include "channel/IChannel.h"
#include "foundation/vlThreadMutex.h"
#include "models/ChannelFactory.h"

namespace ORVA {

class BasicChannel : public Channel {
 public:
  BasicChannel(const ChannelArguments& arguments, std::vector<int32_t> captureModes);
  ~BasicChannel() override;

  int32_t GetChannelType() override { return arguments_.channelType; }
  bool IsActive() override { return active_; }
  bool IsCapturing() override { return capturing_; }
  bool IsCaptureModeSupported(int32_t captureMode) override;
  bool AreCaptureModesSupported(const std::vector<int32_t>& captureModes) override;

  StatusCode Init(vlThread::SyncSignal2* imageSignal) override;
  StatusCode Activate() override;
  StatusCode DeActivate() override;

  bool IsInitialized() const { return initialized_; }
  bool IsProductionMode() const { return arguments_.productionMode; }
  int32_t GetChannelMask() const { return arguments_.channelMask; }

 protected:
  // Not initialised: -600 when the transport reports itself unavailable, else -622.
  StatusCode notInitialized() const;

  ChannelArguments arguments_;
  std::vector<int32_t> captureModes_;
  vlThread::Mutex lock_;
  vlThread::SyncSignal2* imageSignal_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> capturing_{false};
  int32_t captureMode_ = 0;   // the mode configured last; 0 none
  int32_t selectedMode_ = 0;  // selected while active
};

}  // namespace ORVA
