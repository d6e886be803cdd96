#pragma once
// The scanner's beeper: a loudness in percent, beeps by code.
#include <cstdint>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IBeeper {
 public:
  virtual void Enable(bool enable) = 0;
  virtual StatusCode Beep(int32_t beepCode) = 0;
  virtual int32_t GetBeeperType() = 0;
  virtual StatusCode SetVolume(uint32_t percent) = 0;
  virtual ~IBeeper() = default;
};

// A beeper for types 1 to 5 (BeeperType), null for every other type.
IBeeper* CreateBeeper(device_io::Device* transport, int32_t beeperType);

}  // namespace ORVA
