#pragma once
// One simulated USB scanner as the bus sees it: identity and descriptors (one interface: bulk IN
// 0x81, the image stream, then bulk OUT 0x02; two unused inputs between them on the models with the
// colour display), the vendor requests of the firmware exchange and
// the frame source on bulk IN.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devhost/usb_function.h"
#include "sim/firmware.h"
#include "sim/frame_maker.h"
#include "sim/frame_source.h"
#include "sim/models.h"
#include "sim/scanner_context.h"
#include "sim/state_file.h"

namespace sim {

// Vendor requests of the firmware exchange.
constexpr uint8_t kVendorCommand = 0xA8;         // OUT: command text; IN: 6-byte status
constexpr uint8_t kVendorAnswer = 0xA9;          // IN: answer of the last command
constexpr uint8_t kVendorReadBlock = 0xAA;       // IN: 256-byte register block from wIndex
constexpr uint8_t kVendorCaptureControl = 0xB0;  // OUT, wValue 5: restart image streaming
constexpr uint8_t kImageEndpoint = 0x81;
constexpr uint8_t kBulkOutEndpoint = 0x02;
// Listed before bulk OUT on the models with the colour display.
constexpr uint8_t kUnusedInEndpoint1 = 0x83;
constexpr uint8_t kUnusedInEndpoint2 = 0x84;

struct ScannerConfig {
  const Model* model = nullptr;
  std::string serial;      // USB serial: the <serial> of the interface path; [A-Za-z0-9_-], 1..20
  uint16_t productId = 0;  // 0: the model's
  std::string statePath;   // empty: StatePathForSerial(serial)
  bool remoteWakeup = false;
  bool bootFirmware = false;  // comes onto the bus running its boot firmware
};

// Checks a USB serial for plugging; false with the reason.
bool ValidUsbSerial(const std::string& serial, std::string* why);

class UsbScanner : public devhost::usb::UsbFunction, private StreamControl {
 public:
  // Throws std::invalid_argument for a missing model or a bad serial.
  explicit UsbScanner(const ScannerConfig& config);
  ~UsbScanner() override;

  devhost::usb::UsbDescriptors Descriptors() const override;
  std::string SerialNumber() const override { return serial_; }
  void Submit(const std::shared_ptr<devhost::usb::UsbTransfer>& transfer) override;
  void OnEndpointAborted(uint8_t endpoint) override;
  devhost::usb::UsbdStatus ResetEndpoint(uint8_t endpoint) override;
  void OnDetached() override;

  // Sees the setup packet of every control transfer that reaches the scanner, before it is
  // answered, on the thread that submitted it. Set before plugging.
  using ControlLog = std::function<void(const devhost::usb::SetupPacket&)>;
  void SetControlLog(ControlLog log) { controlLog_ = std::move(log); }

  // The next command the scanner takes keeps its status busy for this many reads (a slow
  // firmware); 0 disarms.
  void SetSlowCommand(uint32_t busyPolls);

  Firmware& firmware() { return firmware_; }
  // Set up before plugging (the restart handler); the firmware owns it afterwards.
  ScannerContext& context() { return context_; }
  StateFile& state() { return state_; }
  const Model& model() const { return model_; }
  uint16_t productId() const { return productId_; }
  // bcdDevice of the device descriptor.
  static constexpr uint16_t kDeviceRelease = 0x0100;
  // Bytes the bulk OUT endpoint has taken so far.
  uint64_t BulkOutBytes() const;
  // Receives every bulk OUT transfer's bytes, on the thread that submitted it, before the
  // transfer completes (so a sender that saw its send complete finds the bytes taken). The data
  // is valid only during the call. Replaces the previous sink; nullptr removes it. A sink must not
  // set the sink itself.
  using BulkOutSink = std::function<void(const uint8_t* data, uint32_t length)>;
  void SetBulkOutSink(BulkOutSink sink);
  bool Streaming() const;
  // Faults of the frames to come: the (skip + 1)-th frame that starts from now on and the
  // count - 1 after it (an overflow burst, lost or corrupt frames); kNone clears.
  void InjectFrameFault(FrameFault kind, uint32_t skip, uint32_t count);
  // The register block word "fsh" sets at power-on: frames at the geometry's frame time.
  static constexpr uint32_t kDefaultFrameRate = 0x1E;
  // Frame times the micro-scanning camera's first frame after a start waits for a scan.
  static constexpr uint32_t kScanWaitFrames = 10;

 private:
  void StartStreaming() override;
  void StopStreaming() override;
  std::string GeometryAnswer() const override;
  void RegistersChanged() override;
  uint32_t FrameRate() const override { return frameRate_; }
  void SetFrameRate(uint32_t rate) override { frameRate_ = rate; }
  void CameraModeChanged(const CameraMode& mode) override {
    frameTime_ = mode.frameTime;
    scanningCamera_ = mode.scans;
    maker_.Arm();
  }
  void CommandRan() override { maker_.Plan(context_, upcoming_); }
  void ScanStarted() override;
  // Hands the frame that starts now to the frame source (on the image worker, inside the
  // transfer's fill), made before the fill.
  Geometry produceFrame(uint32_t number, std::vector<uint8_t>& frame);
  // Takes the scanner state for the frame about to start, once per frame, outside every transfer's
  // lock: commands hold the firmware while they start or stop the stream.
  void takeFrameRequest();
  // The pixels of the frame whose request was taken, outside every lock (made ahead, mostly).
  void makeFrame();

  void control(const std::shared_ptr<devhost::usb::UsbTransfer>& t);
  void imageWorker();
  // Waits, with streamLock_ held in guard, until the next frame is due; false when woken for good.
  bool paceFrame(std::unique_lock<std::mutex>& guard);
  FrameFault takeFrameFault();

  const Model model_;
  const std::string serial_;
  const uint16_t productId_;
  const bool remoteWakeup_;
  StateFile state_;
  ScannerContext context_;
  Firmware firmware_;
  ControlLog controlLog_;
  std::mutex slowLock_;
  uint32_t slowArmed_ = 0;    // busy reads for the next command taken
  uint32_t slowPending_ = 0;  // busy reads left for the running command

  mutable std::mutex streamLock_;
  std::condition_variable streamWake_;
  std::deque<std::shared_ptr<devhost::usb::UsbTransfer>> imageQueue_;
  FrameSource frames_;    // touched by the image worker, and under streamLock_ for restarts
  FrameMaker maker_;      // its frames; made on the image worker and by its own thread
  FrameRequest request_;  // the image worker's: the next frame's, while requestReady_
  bool requestReady_ = false;
  std::vector<uint8_t> made_;  // the image worker's: the pixels of madeFor_, while madeReady_
  FrameRequest madeFor_;
  bool madeReady_ = false;
  uint32_t upcoming_ = 0;  // number of the next frame to start; under the firmware's lock
  bool streaming_ = false;
  bool restart_ = false;
  bool detached_ = false;
  bool paceFromNow_ = true;                      // the next frame starts the pacing
  bool scanArmed_ = false;                       // a micro-scan waits for the stream's frames
  std::chrono::steady_clock::time_point due_{};  // when the next frame may start
  std::atomic<bool> shifted_{false};
  std::atomic<uint32_t> frameRate_{kDefaultFrameRate};
  std::atomic<uint32_t> frameTime_;  // ms, of the camera mode
  std::atomic<bool> scanningCamera_{false};
  std::mutex faultLock_;  // taken inside a transfer's fill: never with streamLock_
  FrameFault faultKind_ = FrameFault::kNone;
  uint32_t faultSkip_ = 0;
  uint32_t faultCount_ = 0;
  uint64_t bulkOut_ = 0;
  std::mutex sinkLock_;  // held while the sink runs, so a sink removed is never called after
  BulkOutSink bulkOutSink_;
  std::thread worker_;
};

}  // namespace sim
