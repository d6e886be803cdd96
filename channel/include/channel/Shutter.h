#pragma once
// The exposure (shutter) value, its default in the register block and its storing as default.
#include <cstdint>

#include "channel/PartConfigs.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class Shutter {
 public:
  // The bit of "ini1" that marks a stored shutter value.
  static constexpr uint32_t kStoredBit = 0x80000;

  Shutter(device_io::Device* comm, const ChannelPartConfig& config) : comm_(comm), config_(config) {}
  virtual ~Shutter() = default;

  StatusCode Get(int32_t* value);
  StatusCode GetDefault(int32_t* value);
  // The fixed limit, or the limit registers (the fixed limit when they cannot be read).
  int32_t GetUpperLimit();
  StatusCode SetDefault();
  StatusCode Set(int32_t value, bool storeAsDefault);
  const ChannelPartConfig& GetConfig() const { return config_; }

 private:
  StatusCode store();

  device_io::Device* comm_;
  ChannelPartConfig config_;
};

}  // namespace ORVA
