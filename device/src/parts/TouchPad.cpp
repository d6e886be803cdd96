/*
 * Polls the scanner for touch reports on a thread of its own and feeds them to a gesture
 * recognizer, whose results go to the registered callback on that same thread. Polling runs only
 * while a callback is set: SetCallback ends the old thread before it starts a new one, and the
 * destructor ends the last.
 */
#include <boost/thread/thread.hpp>
#include <memory>
#include <sstream>

#include "PartCommand.h"
#include "device/ITouchPad.h"
#include "device/TouchGesture.h"
#include "foundation/vlThreadSleep.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr int32_t kPollMs = 40;
constexpr uint32_t kReportValid = 0x80;

class TouchPad : public ITouchPad {
 public:
  TouchPad(device_io::Device* transport, const PartSize* size, int32_t configValue)
      : size_(size),
        configValue_(configValue),
        transport_(transport),
        gesture_([this](int32_t, const TouchPadEvent& event) {
          if (callback_) callback_(&event, userData_);
        }) {}
  ~TouchPad() override { StopPolling(); }

  StatusCode SetCallback(TouchPadCallback callback, void* userData) override {
    // With the old thread joined, callback_ and userData_ can be replaced without a lock.
    StopPolling();
    if (callback) {
      callback_ = callback;
      userData_ = userData;
      thread_ = std::make_unique<boost::thread>([this] { PollWorker(); });
    }
    return STATUS_OK;
  }
  const PartSize* GetSize() override { return size_; }
  uint16_t GetConfigValue() override { return static_cast<uint16_t>(configValue_); }

  void PollWorker() {
    try {
      std::string report;
      // Reports queued before polling began are discarded up to the first empty answer or error,
      // so old touches do not become gestures.
      while (poll(&report) && !report.empty()) {
      }
      for (;;) {
        // Waiting reports are handled without a sleep between them, so the stop request is checked
        // on each round.
        boost::this_thread::interruption_point();
        if (!poll(&report) || report.empty()) {
          // The pause in reports is when a held-back tap can fall due.
          gesture_.TickGesture();
          vlThread::Sleep(kPollMs);
          continue;
        }
        handle(report);
      }
    } catch (...) {
      // An interruption, or anything else, ends the thread quietly.
    }
  }

 private:
  bool poll(std::string* report) { return parts::SendText(transport_, "tr", report, false) == STATUS_OK; }

  // "status event word x y z word a b c", the first two hexadecimal; what does not parse is dropped.
  void handle(const std::string& report) {
    std::istringstream in(report);
    unsigned status = 0, event = 0;
    std::string word;
    int32_t x = 0, y = 0;
    if (!(in >> std::hex >> status >> event >> std::dec >> word >> x >> y)) return;
    if (!(status & kReportValid)) return;
    // The low three bits are the type and the rest is the extra value: event 9 gives type 1 and
    // extra 1, which ProcessGesture ignores because extra is not 0.
    gesture_.ProcessGesture(static_cast<int32_t>(event & 7), static_cast<int32_t>(event >> 3), x, y);
  }

  void StopPolling() {
    if (!thread_) return;
    try {
      thread_->interrupt();
      thread_->join();
      thread_.reset();
      callback_ = nullptr;
      userData_ = nullptr;
    } catch (...) {
    }
  }

  const PartSize* size_;
  int32_t configValue_;
  device_io::Device* transport_;
  TouchPadCallback callback_ = nullptr;
  void* userData_ = nullptr;
  TouchGesture gesture_;
  std::unique_ptr<boost::thread> thread_;
};

}  // namespace

ITouchPad* CreateTouchPad(device_io::Device* transport, int32_t userInputType, const PartSize* size,
                          int32_t configValue) {
  // Only the pointer to the size is kept, so the caller's PartSize must outlive the touch pad.
  if (userInputType != USER_INPUT_TOUCH_DISPLAY || !size) return nullptr;
  return new TouchPad(transport, size, configValue);
}

}  // namespace ORVA
