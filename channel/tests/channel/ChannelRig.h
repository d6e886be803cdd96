#pragma once
// A channel over a scanner whose image stream runs freely (frames numbered in their first
// byte), with small capture modes and processing steps whose effect a test can see.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../acquisition/StreamScanner.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "foundation/SyncSignal2.h"
#include "foundation/TraceChannel.h"
#include "processing/ImgProcStep.h"
#include "scanner/EnumNames.h"

namespace channel_test {

// Adds a constant to every pixel (a capture step, or a post-processing one).
class AddStep : public ORVA::ImgProcStep {
 public:
  AddStep(ORVA::ImgProcStepType type, uint8_t value, bool postProcessing)
      : ImgProcStep(type, true, true, postProcessing, false), value_(value) {}
  std::function<ORVA::StatusCode(Img8Bit*)> onExecute;  // runs first; its non-zero result is the step's

 protected:
  ORVA::StatusCode Execute_Impl(ORVA::ImgProcCtrl ctrl, Img8Bit* src, Img8Bit* dst,
                                ORVA::ImgProcMetaInfo*) override {
    if (ctrl == ORVA::PROC_ABORT) return ORVA::STATUS_OK;
    if (src != dst) *dst = *src;
    for (int32_t y = 0; y < dst->GetHeight(); ++y)
      for (int32_t x = 0; x < dst->GetWidth(); ++x) dst->GetLine(y)[x] = uint8_t(dst->GetLine(y)[x] + value_);
    return onExecute ? onExecute(dst) : ORVA::STATUS_OK;
  }

 private:
  uint8_t value_;
};

class Scanner : public acquisition_test::StreamScanner {
 public:
  Scanner() {
    geometry.Width = 32;
    geometry.Height = 24;
    geometry.FrameTime = 5;
  }
  void SetAvailable(bool available) { notAvailable_ = !available; }
  // Frames are granted once the stream runs (starting it forgets earlier grants).
  void ProduceWhenRunning(int n) {
    while (!IsStreamActive(0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Produce(n);
  }

  // A transport that is always the rest of a ring ahead of the acquisition thread, as the capture
  // worker sees it: every frame the worker takes counts as overwritten at once.
  std::atomic<bool> lapped{false};
  int WaitforImageEnd(int stream) override {
    acquirer_ = std::this_thread::get_id();
    return StreamScanner::WaitforImageEnd(stream);
  }
  int GetLastNumber(int stream) override {
    const int r = this->stream().bufferCount;
    if (std::this_thread::get_id() == acquirer_.load() || !lapped || r <= 0) {
      seen_ = StreamScanner::GetLastNumber(stream);
      return seen_;
    }
    return seen_ < 0 ? seen_.load() : (seen_ + r - 1) % r;
  }
  uint64_t FramesWritten(int stream) override {
    const int r = this->stream().bufferCount;
    if (std::this_thread::get_id() == acquirer_.load() || !lapped || r <= 0) {
      written_ = StreamScanner::FramesWritten(stream);
      return written_;
    }
    return written_ + uint64_t(r - 1);
  }
  // Lapped, every buffer is being written to all but the acquisition thread.
  bool GetBufferFrame(int stream, uint32_t buffer, device_io::BufferFrame* record) override {
    if (!StreamScanner::GetBufferFrame(stream, buffer, record)) return false;
    if (std::this_thread::get_id() != acquirer_.load() && lapped) record->writing = true;
    return true;
  }

 private:
  std::atomic<std::thread::id> acquirer_{};
  std::atomic<int> seen_{-1};         // the number the acquisition thread was told last
  std::atomic<uint64_t> written_{0};  // the count the acquisition thread was told last
};

constexpr int32_t kFlat = ORVA::FINGER_FLAT_0500;  // a step list: +1 on capture, +100 on request
constexpr int32_t kRaw = ORVA::RAW;                // no steps

struct Rig {
  Scanner scanner;
  vlThread::SyncSignal2 imageSignal{true};
  std::unique_ptr<ORVA::Channel> channel;
  AddStep* captureStep = nullptr;
  AddStep* postStep = nullptr;

  static ORVA::CaptureModeSettings* Mode(int32_t id, int32_t camMode, ORVA::ImgProcStepList* list,
                                         int32_t bufLen = 4) {
    return new ORVA::CaptureModeSettings_Default(id, 500, 500, 500, 500, 500, 500, camMode, false, 0, bufLen,
                                                 nullptr, list, 0, 0);
  }

  ~Rig() {
    StopFeeding();
    // A stopping acquisition leaves its wait for the next frame at once.
    scanner.FreeRun();
    channel.reset();
  }

  // A frame every millisecond or so, as a camera would give them.
  void StartFeeding() {
    feeding = true;
    feeder = std::thread([this] {
      while (feeding) {
        scanner.Produce(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void StopFeeding() {
    feeding = false;
    if (feeder.joinable()) feeder.join();
  }
  std::atomic<bool> feeding{false};
  std::thread feeder;

  // extraMode (owned by the channel from here on) is a further capture mode.
  explicit Rig(bool productionMode = false, ORVA::CaptureModeSettings* extraMode = nullptr) {
    auto* list = new ORVA::ImgProcStepList();
    captureStep = new AddStep(ORVA::IMGPROCSTEP_FLIP_IMAGE, 1, false);
    list->AddStep(captureStep);
    postStep = new AddStep(ORVA::IMGPROCSTEP_PERFECT_IMAGE, 100, true);
    list->AddStep(postStep);
    std::vector<ORVA::CaptureModeSettings*> modes{Mode(kFlat, 0x81, list), Mode(kRaw, 0x82, nullptr)};
    if (extraMode) modes.push_back(extraMode);
    channel = std::make_unique<ORVA::Channel>(
        ORVA::CHANNEL_HALVIK_A, &scanner, new TraceChannel(), productionMode, modes,
        std::vector<ORVA::IChannelMemory*>{}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, 2, 1, std::vector<ORVA::SharedChannelData*>{}, nullptr, false, false);
  }

  // Initialised, active and in a mode.
  void Ready(int32_t mode = kFlat) {
    ASSERT_EQ(channel->Init(&imageSignal), 0);
    ASSERT_EQ(channel->Activate(), 0);
    ASSERT_EQ(channel->SetCaptureMode(mode, true), 0);
  }
};

}  // namespace channel_test
