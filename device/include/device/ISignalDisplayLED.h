#pragma once
// The LED panel of scanners with signal-LED type 5: finger, quality and roll LEDs in two words
// that a worker sends to the scanner ("sx") whenever they change.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class ISignalDisplayLED {
 public:
  virtual void Get_FingerLEDs(uint32_t* leds1, uint32_t* leds2) = 0;
  virtual StatusCode Set_FingerLEDs(uint32_t leds1, uint32_t leds2) = 0;
  virtual void Get_QualityLEDs(uint32_t* leds) = 0;
  virtual StatusCode Set_QualityLEDs(uint32_t leds) = 0;
  virtual void Get_RollLEDs(uint32_t* leds) = 0;
  virtual StatusCode Set_RollLEDs(uint32_t leds) = 0;
  virtual StatusCode Clear_LEDs() = 0;
  // Stops the worker; a lit panel is switched dark first.
  virtual ~ISignalDisplayLED() = default;
};

// The panel object for signal-LED type 5 (SIGNAL_LED_DISPLAY), null for every other type.
ISignalDisplayLED* CreateSignalDisplayLED(device_io::Device* transport, int32_t signalLEDType);

}  // namespace ORVA
