#pragma once
// The seven event counters (0 to 6) the scanner firmware keeps.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IEventCounter {
 public:
  virtual StatusCode Clear(uint8_t counter) = 0;
  virtual StatusCode Increment(uint8_t counter) = 0;
  virtual StatusCode Read(uint8_t counter, int32_t* value) = 0;
  virtual int32_t GetEventCounterType() = 0;
  virtual ~IEventCounter() = default;
};

// A counter object for type 1 (EVENT_COUNTER_GENERIC), null for every other type.
IEventCounter* CreateEventCounter(device_io::Device* transport, int32_t eventCounterType);

}  // namespace ORVA
