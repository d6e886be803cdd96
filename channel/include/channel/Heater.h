#pragma once
// Heater state and the three temperatures, read from the scanner's register block.
#include "channel/PartConfigs.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class Heater {
 public:
  Heater(device_io::Device* comm, const HeaterConfig& config) : comm_(comm), config_(config) {}
  virtual ~Heater() = default;

  // enabled: every bit of the enable mask set in the enable register. Outputs untouched on failure.
  StatusCode GetState(int32_t* state, bool* enabled);
  StatusCode GetTemperatures(int32_t* t1, int32_t* t2, int32_t* t3);

 private:
  device_io::Device* comm_;
  HeaterConfig config_;
};

}  // namespace ORVA
