#pragma once
// A channel of a chosen type with the capture modes and parts a test gives it, over the freely
// streaming scanner of the channel tests (32 x 24 frames unless the test changes them). The
// scanner answers a command without a script with success and no text, and keeps what was sent.
#include <memory>
#include <string>
#include <vector>

#include "ChannelRig.h"

namespace channel_test {

// A 500 ppi mode of the scanner's frames; the list and the micro-scan settings may be null.
inline ORVA::CaptureModeSettings* PlainMode(int32_t id, ORVA::ImgProcStepList* list,
                                            ORVA::MicroScanSettings* micro = nullptr) {
  return new ORVA::CaptureModeSettings_Default(id, 500, 500, 500, 500, 500, 500, 0x81, false, 0, 4, micro,
                                               list, 0, 0);
}

struct OperationsRig {
  OperationsRig() {
    scanner.fallback = [](const std::string&) { return device_io_test::Reply{}; };
  }
  OperationsRig(int32_t channelType, const std::vector<ORVA::CaptureModeSettings*>& modes) : OperationsRig() {
    Build(channelType, modes);
  }
  // The channel takes the modes and parts (the parts made on this rig's scanner).
  void Build(int32_t channelType, const std::vector<ORVA::CaptureModeSettings*>& modes,
             ORVA::ILUT* lut = nullptr, ORVA::Shutter* shutter = nullptr) {
    channel = std::make_unique<ORVA::Channel>(channelType, &scanner, new TraceChannel(), false, modes,
                                              std::vector<ORVA::IChannelMemory*>{}, nullptr, nullptr, lut,
                                              shutter, nullptr, nullptr, nullptr, nullptr, 2, 1,
                                              std::vector<ORVA::SharedChannelData*>{}, nullptr, false, false);
  }
  ~OperationsRig() {
    scanner.FreeRun();
    channel.reset();
  }

  void Init() { ASSERT_EQ(channel->Init(&imageSignal), 0); }
  // Initialised and active.
  void Ready() {
    Init();
    ASSERT_EQ(channel->Activate(), 0);
  }
  // The commands sent since the last call, the access-level words left out.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (size_t i = read; i < scanner.sent.size(); ++i)
      if (scanner.sent[i].compare(0, 3, "pw ") != 0) out.push_back(scanner.sent[i]);
    read = scanner.sent.size();
    return out;
  }

  Scanner scanner;
  vlThread::SyncSignal2 imageSignal{true};
  std::unique_ptr<ORVA::Channel> channel;
  size_t read = 0;
};

}  // namespace channel_test
