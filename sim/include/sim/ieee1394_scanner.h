#pragma once
// One simulated IEEE 1394 scanner as its bus sees it: the firmware exchange through register
// windows of the initial register space, and frames sent isochronously on the channel that
// "iss %x" names. Registers (offsets from 0xF0000000, quadlets big-endian):
//   0x408  bus options (max_rec in bits 12-15: 512-byte asynchronous payloads)
//   0xB00  command status: bits 0-7 busy (the host writes the command's quadlet count to start
//          it), bits 8-15 answer length in quadlets, bits 16-23 status byte
//   0xB04  command text, zero-padded to whole quadlets (496 bytes)
//   0xD00  answer of the last command, zero-padded (256 bytes)
//   0xE00  the 256-byte register block
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devhost/ieee1394_function.h"
#include "sim/firmware.h"
#include "sim/frame_maker.h"
#include "sim/frame_source.h"
#include "sim/models.h"
#include "sim/scanner_context.h"
#include "sim/state_file.h"
#include "sim/usb_scanner.h"

namespace sim {

// The models that can be plugged on the IEEE 1394 bus: the same names and firmware as the USB
// table, with the isochronous packet size and bus speed in their geometry.
const std::vector<Model>& Ieee1394Models();
const Model* FindIeee1394Model(const std::string& name);

class Ieee1394Scanner : public devhost::ieee1394::Ieee1394Function, private StreamControl {
 public:
  static constexpr uint32_t kBusOptions = 0x408;
  static constexpr uint32_t kCommandStatus = 0xB00;
  static constexpr uint32_t kCommandText = 0xB04;
  static constexpr uint32_t kCommandTextSize = 496;
  static constexpr uint32_t kAnswer = 0xD00;
  static constexpr uint32_t kAnswerSize = 256;
  static constexpr uint32_t kBlock = 0xE00;
  static constexpr uint32_t kBlockSize = 256;
  static constexpr uint32_t kMaxRec = 8;  // 2^(8 + 1) = 512 bytes

  // The model of config must be one of Ieee1394Models (the product id is not used). Throws
  // std::invalid_argument for a missing model or a bad serial.
  explicit Ieee1394Scanner(const ScannerConfig& config);
  ~Ieee1394Scanner() override;

  std::string UnitName() const override;
  std::string SerialNumber() const override { return serial_; }
  devhost::ieee1394::Response Read(uint32_t offset, uint8_t* data, uint32_t length) override;
  devhost::ieee1394::Response Write(uint32_t offset, const uint8_t* data, uint32_t length) override;
  void SetTransmitter(devhost::ieee1394::IsochTransmitter* bus) override;

  Firmware& firmware() { return firmware_; }
  ScannerContext& context() { return context_; }
  const Model& model() const { return model_; }
  bool Streaming() const;
  // The channel "iss" named last.
  uint32_t Channel() const;
  // Frames sent since plugging (also those nobody received).
  uint64_t FramesSent() const;
  // Faults of the frames to come, as UsbScanner::InjectFrameFault.
  void InjectFrameFault(FrameFault kind, uint32_t skip, uint32_t count);

 private:
  void StartStreaming() override;
  void StopStreaming() override;
  // The stream keeps the model's one geometry whatever mode "cam" chose.
  std::string GeometryAnswer() const override { return GeometryAnswerOf(model_.geometry); }
  uint32_t FrameRate() const override { return frameRate_; }
  void SetFrameRate(uint32_t rate) override { frameRate_ = rate; }
  void CommandRan() override { maker_.Plan(context_, upcoming_); }
  // The frame source's next frame, made from the state as it starts (outside every lock).
  Geometry produceFrame(uint32_t number, std::vector<uint8_t>& frame);

  uint32_t statusQuadlet();
  void startCommand(uint32_t quadlets);
  void sender();
  FrameFault takeFrameFault();

  const Model model_;
  const std::string serial_;
  StateFile state_;
  ScannerContext context_;
  Firmware firmware_;

  std::mutex windowLock_;  // command text and answer windows
  std::vector<uint8_t> commandText_;

  mutable std::mutex streamLock_;
  std::condition_variable streamWake_;
  FrameSource frames_;  // the sender's
  FrameMaker maker_;
  uint32_t upcoming_ = 0;  // number of the next frame to start; under the firmware's lock
  std::mutex busLock_;     // held while a frame goes out, so a bus that leaves waits for it
  devhost::ieee1394::IsochTransmitter* bus_ = nullptr;
  bool streaming_ = false;
  bool restart_ = false;
  bool stopping_ = false;
  uint32_t channel_ = 0;
  uint64_t sent_ = 0;
  std::atomic<uint32_t> frameRate_{UsbScanner::kDefaultFrameRate};
  std::mutex faultLock_;
  FrameFault faultKind_ = FrameFault::kNone;
  uint32_t faultSkip_ = 0;
  uint32_t faultCount_ = 0;
  std::thread worker_;
};

}  // namespace sim
