#pragma once
// A channel with a micro-scan calibration mode, over a scanner that takes one command exchange at
// a time as a real transport does and can keep one sender waiting inside its sequence: a test then
// sees whether another thread's commands come in between. Also a mode without target resolution.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChannelRig.h"
#include "channel/MicroScanSettings.h"

namespace channel_test {

constexpr int32_t kScan = ORVA::FINGER_FLAT_1000;        // micro-scan 2 x 2 with a start table
constexpr int32_t kNoResolution = ORVA::PALMPRINT_0500;  // target resolution 0

class SerialScanner : public Scanner {
 public:
  using Entry = std::pair<std::thread::id, std::string>;

  SerialScanner() {
    script["sat 0"] = {0, 0, "2200"};  // a 2 x 2 table
    script["shi"] = {0, 0, "20002000"};
    script["gkd"] = {0, 0, "2024021015"};
    script["ds"] = {0, 0, "2"};  // this channel's correction image is there
    auto base = fallback;
    fallback = [this, base](const std::string& c) {
      // Shift offsets are written at level 4 only.
      if (c.compare(0, 4, "shi ") == 0) return device_io_test::Reply{0, uint8_t(level == 4 ? 0 : 1), ""};
      if (c.compare(0, 3, "ds ") == 0 || c.compare(0, 4, "cor ") == 0) return device_io_test::Reply{};
      return base(c);
    };
  }

  // The first command that starts with prefix waits until another thread sends one, at most 500 ms.
  void HoldAt(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_ = prefix;
  }
  bool Holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ != std::thread::id();
  }
  std::vector<Entry> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  using Scanner::ExecuteCmd;
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* answer,
                 uint32_t answerSize) override {
    const std::string text(reinterpret_cast<const char*>(command), length);
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (!holdAt_.empty() && text.compare(0, holdAt_.size(), holdAt_) == 0) {
      holdAt_.clear();
      held_ = self;
      other_.wait_for(lock, std::chrono::milliseconds(500), [&] { return otherSent_; });
    } else if (held_ != std::thread::id() && held_ != self) {
      otherSent_ = true;
      other_.notify_all();
    }
    log_.emplace_back(self, text);
    return Scanner::ExecuteCmd(command, length, status, format, answer, answerSize);
  }

 private:
  std::mutex mutex_;
  std::condition_variable other_;
  std::string holdAt_;
  std::thread::id held_;
  bool otherSent_ = false;
  std::vector<Entry> log_;
};

struct ScanRig {
  SerialScanner scanner;
  std::unique_ptr<ORVA::Channel> channel;

  ScanRig() {
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    auto* micro = new ORVA::MicroScanSettings(grid, 0.2, 0.1, units, shift,
                                              {0x02000200, 0x13900200, 0x13901390, 0x02001390});
    std::vector<ORVA::CaptureModeSettings*> modes{
        new ORVA::CaptureModeSettings_Default(kScan, 1000, 1000, 500, 500, 1000, 1000, 0x83, false, 0, 4,
                                              micro, nullptr, 0, 0),
        new ORVA::CaptureModeSettings_Default(kNoResolution, 500, 500, 500, 500, 0, 0, 0x84, false, 0, 4,
                                              nullptr, nullptr, 0, 0),
        Rig::Mode(kRaw, 0x82, nullptr)};
    channel = std::make_unique<ORVA::Channel>(ORVA::CHANNEL_R5B, &scanner, new TraceChannel(), false, modes,
                                              std::vector<ORVA::IChannelMemory*>{}, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1,
                                              std::vector<ORVA::SharedChannelData*>{}, nullptr, false, false);
  }
  ~ScanRig() {
    scanner.FreeRun();
    channel.reset();
  }

  void Ready(int32_t mode = kRaw) {
    ASSERT_EQ(channel->Init(nullptr), 0);
    ASSERT_EQ(channel->Activate(), 0);
    ASSERT_EQ(channel->SetCaptureMode(mode, true), 0);
  }
};

}  // namespace channel_test
