/*
 * Keeps the wanted state of a display's LEDs in two words and lets a worker thread send them to
 * the scanner. Setters change the words under lock_ and signal changed_; the worker copies both
 * words and sends one command outside the lock, so callers do not wait for the transport and
 * several quick changes may go out as one. Getters answer from the words, so they tell what was
 * asked for, not what the scanner confirmed. On destruction the worker switches off what the words
 * still show as lit.
 */
#include <mutex>
#include <thread>

#include "PartCommand.h"
#include "device/ISignalDisplayLED.h"
#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "foundation/SyncSignal2.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// The three masks share no bit, so each group in the second word can be changed without disturbing
// the other two.
constexpr uint32_t kFingerBits2 = 0xFF;
constexpr uint32_t kQualityBits = 0xFFFF00;
constexpr uint32_t kRollBits = 0x1F000000;

class SignalDisplayLED : public ISignalDisplayLED {
 public:
  explicit SignalDisplayLED(device_io::Device* transport) : transport_(transport) {
    CInitTTrace::ConfigureChannel(trace_, "SignalDisplayLED", "", "", 83);
    // Started last, when the trace channel is set up and the other members exist, because the
    // worker uses them at once.
    worker_ = std::thread([this] { SetPanelWorker(); });
  }
  ~SignalDisplayLED() override {
    stop_.Set();
    // The worker may still send a last command through the transport, so the transport must
    // outlive this object.
    worker_.join();
  }

  void Get_FingerLEDs(uint32_t* leds1, uint32_t* leds2) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (leds1) *leds1 = leds1_;
    if (leds2) *leds2 = leds2_ & kFingerBits2;
  }
  StatusCode Set_FingerLEDs(uint32_t leds1, uint32_t leds2) override {
    return change("Set_FingerLEDs", leds1, kFingerBits2, leds2, true);
  }
  void Get_QualityLEDs(uint32_t* leds) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (leds) *leds = leds2_ & kQualityBits;
  }
  StatusCode Set_QualityLEDs(uint32_t leds) override {
    return change("Set_QualityLEDs", 0, kQualityBits, leds, false);
  }
  void Get_RollLEDs(uint32_t* leds) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (leds) *leds = leds2_ & kRollBits;
  }
  StatusCode Set_RollLEDs(uint32_t leds) override {
    return change("Set_RollLEDs", 0, kRollBits, leds, false);
  }
  StatusCode Clear_LEDs() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (leds1_ == 0 && leds2_ == 0) return STATUS_OK;
      leds1_ = leds2_ = 0;
    }
    { FunctionTrace ft(&trace_, TRACE_INTERNAL, "Clear_LEDs", "LEDs1: 0, LEDs2: 0"); }
    changed_.Set();
    return STATUS_OK;
  }

 private:
  // Replaces the bits of LEDs2 under mask2 (and LEDs1 when withWord1); signals only a real change.
  StatusCode change(const char* name, uint32_t leds1, uint32_t mask2, uint32_t leds2, bool withWord1) {
    uint32_t new1 = 0, new2 = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      new1 = withWord1 ? leds1 : leds1_;
      // With leds2_ at 0x12FF, setting the quality LEDs to 0x3400 keeps 0xFF from outside the mask
      // and gives 0x34FF; argument bits outside the mask are dropped.
      new2 = (leds2_ & ~mask2) | (leds2 & mask2);
      if (new1 == leds1_ && new2 == leds2_) return STATUS_OK;
      leds1_ = new1;
      leds2_ = new2;
    }
    { FunctionTrace ft(&trace_, TRACE_INTERNAL, name, "LEDs1: 0x%x, LEDs2: 0x%x", new1, new2); }
    // STATUS_OK means only that the change was handed to the worker; the result of its send is not
    // reported back.
    changed_.Set();
    return STATUS_OK;
  }

  StatusCode SetPanel(uint32_t leds1, uint32_t leds2) {
    FunctionTrace ft(&trace_, TRACE_INTERNAL, "SetPanel", "LEDs1: 0x%x, LEDs2: 0x%x", leds1, leds2);
    return parts::Send(transport_, parts::Format("sx %lx %lx", static_cast<unsigned long>(leds1),
                                                 static_cast<unsigned long>(leds2)));
  }

  void SetPanelWorker() {
    FunctionTrace ft(&trace_, TRACE_INTERNAL, "SetPanelWorker");
    vlThread::SyncSignal2* events[] = {&stop_, &changed_};
    for (;;) {
      int which = vlThread::SyncSignal2::WaitMultiple(events, 2, vlThread::SyncSignal2::kWaitAny,
                                                      vlThread::SyncSignal2::kInfinite);
      // Index 0 is stop_, so the order in events[] matters here.
      if (which == 0) break;
      if (which != 1) continue;
      uint32_t copy1 = 0, copy2 = 0;
      {
        std::lock_guard<std::mutex> guard(lock_);
        copy1 = leds1_;
        copy2 = leds2_;
      }
      SetPanel(copy1, copy2);
    }
    bool lit = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      lit = leds1_ != 0 || leds2_ != 0;
      leds1_ = leds2_ = 0;
    }
    if (lit) SetPanel(0, 0);
  }

  TraceChannel trace_;
  device_io::Device* transport_;
  uint32_t leds1_ = 0;
  uint32_t leds2_ = 0;
  std::mutex lock_;
  vlThread::SyncSignal2 changed_{false};
  vlThread::SyncSignal2 stop_{false};
  std::thread worker_;
};

}  // namespace

ISignalDisplayLED* CreateSignalDisplayLED(device_io::Device* transport, int32_t signalLEDType) {
  return signalLEDType == SIGNAL_LED_DISPLAY ? new SignalDisplayLED(transport) : nullptr;
}

}  // namespace ORVA
