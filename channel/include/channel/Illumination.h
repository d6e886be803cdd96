#pragma once
// The illumination LEDs ("led") and the illumination level (the model's command).
#include <cstdint>

#include "channel/PartConfigs.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class Illumination {
 public:
  Illumination(device_io::Device* comm, const IlluminationConfig& config) : comm_(comm), config_(config) {}
  virtual ~Illumination() = default;

  // Switches the record's LEDs on or off, then waits for the light to settle.
  StatusCode Enable(bool on);
  StatusCode SetLedMask(uint32_t mask);
  bool IsEnabled();
  StatusCode Get(int32_t* level);
  StatusCode Set(int32_t level, bool storeAsDefault);

  // The LEDs take two seconds to settle; tests shorten the pause.
  void SetSettlePauseMs(int32_t ms) { settlePauseMs_ = ms; }
  const IlluminationConfig& GetConfig() const { return config_; }

 private:
  device_io::Device* comm_;
  IlluminationConfig config_;
  int32_t settlePauseMs_ = 2000;
};

}  // namespace ORVA
