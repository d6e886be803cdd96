#pragma once
// The status LEDs of the scanner housing ("sl"), and further LEDs shown as symbols on the TFT
// display.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IDisplay;

class ISignalLED {
 public:
  virtual StatusCode SetLEDs(uint32_t mask) = 0;
  virtual StatusCode GetLEDs(uint32_t* leds) = 0;
  virtual StatusCode GetAvailableLEDs(uint32_t* leds) = 0;
  virtual StatusCode SwitchOn(uint32_t bits) = 0;
  virtual StatusCode SwitchOff(uint32_t bits) = 0;
  virtual int32_t GetType() = 0;
  // Shows the idle state (both housing LEDs where the type has them) again.
  virtual ~ISignalLED() = default;
  virtual StatusCode Reset() = 0;
  virtual StatusCode ResetState() = 0;
};

// Types 1 and 2: housing LEDs; 3 and 4: the emulation on the display (may be null); others: null.
ISignalLED* CreateSignalLED(device_io::Device* transport, int32_t signalLEDType, IDisplay* display);

}  // namespace ORVA
