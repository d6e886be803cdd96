#include "PartCommand.h"
#include "device/IEventCounter.h"
#include "foundation/AccessWords.h"
#include "scanner/AccessLevel.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr uint8_t kLastCounter = 6;

class EventCounter : public IEventCounter {
 public:
  explicit EventCounter(device_io::Device* transport) : transport_(transport) {}

  StatusCode Clear(uint8_t counter) override {
    if (counter > kLastCounter) return ERR_INVALID_PARAM_VALUE;
    // A failed clear also returns the scanner to level 0: no way out leaves it privileged.
    AccessLevelGuard level(transport_);
    StatusCode code = level.Raise(4);
    if (code != STATUS_OK) return code;
    // The guard is a secret of the table: the trace masking hides it wherever the text goes.
    code = parts::Send(transport_, "cc " + access_words::Get(access_words::Secret::EventCounterGuard) +
                                       parts::Format("%x", counter));
    if (code != STATUS_OK) return code;
    return level.Lower();
  }

  StatusCode Increment(uint8_t counter) override {
    if (counter > kLastCounter) return ERR_INVALID_PARAM_VALUE;
    return parts::Send(transport_, parts::Format("ic %x", counter));
  }

  StatusCode Read(uint8_t counter, int32_t* value) override {
    if (counter > kLastCounter) return ERR_INVALID_PARAM_VALUE;
    int32_t read = 0;
    StatusCode code =
        parts::Send(transport_, parts::Format("rc %x", counter), device_io::ANSWER_HEX32, &read);
    if (code == STATUS_OK && value) *value = read;
    return code;
  }

  int32_t GetEventCounterType() override { return EVENT_COUNTER_GENERIC; }

 private:
  device_io::Device* transport_;
};

}  // namespace

IEventCounter* CreateEventCounter(device_io::Device* transport, int32_t eventCounterType) {
  return eventCounterType == EVENT_COUNTER_GENERIC ? new EventCounter(transport) : nullptr;
}

}  // namespace ORVA
