#pragma once
// The touch panel of scanners with user-input type 6: a polling thread reads touch reports ("tr")
// while a client callback is registered and calls it for every gesture.
#include <cstdint>

#include "scanner/ConfigTable.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

// What the client callback receives: start and current point of the gesture; the first spare
// value carries the gesture code (1 tap, 2 double tap, 3 to 6 swipes up, down, left, right).
struct TouchPadEvent {
  int32_t startX = 0;
  int32_t startY = 0;
  int32_t currentX = 0;
  int32_t currentY = 0;
  int32_t gesture = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
};

using TouchPadCallback = void (*)(const TouchPadEvent* event, void* userData);

class ITouchPad {
 public:
  virtual ~ITouchPad() = default;
  // Stops polling; with a callback, stores it and starts polling again. Never call it from
  // inside the callback.
  virtual StatusCode SetCallback(TouchPadCallback callback, void* userData) = 0;
  virtual const PartSize* GetSize() = 0;
  virtual uint16_t GetConfigValue() = 0;
};

// A touch pad for user-input type 6 (USER_INPUT_TOUCH_DISPLAY), null for every other type. The
// size is the configuration table's and must outlive the pad.
ITouchPad* CreateTouchPad(device_io::Device* transport, int32_t userInputType, const PartSize* size,
                          int32_t configValue);

}  // namespace ORVA
