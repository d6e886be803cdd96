/*
 * Reaches a camera's sensor amplifier through a device pointer and a configuration kept side by
 * side. Values come back through pointers next to a status code, while the channel count is read
 * straight from the configuration.
 */
#pragma once
// Sensor amplifier gain and offset per sensor channel, and the camera FPGA version.
#include <cstdint>
#include <string>

#include "channel/PartConfigs.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class CameraSettings {
 public:
  CameraSettings(device_io::Device* comm, const CameraSettingsConfig& config)
      : comm_(comm), config_(config) {}
  virtual ~CameraSettings() = default;

  virtual StatusCode SetSensorAmpGain(uint8_t channel, int32_t value, bool storeAsDefault);
  virtual StatusCode GetSensorAmpGain(uint8_t channel, int32_t* value);
  // The second gain command.
  virtual StatusCode GetSensorAmpGain(int32_t* value);
  virtual StatusCode SetSensorAmpOffset(uint8_t channel, int32_t value, bool storeAsDefault);
  virtual StatusCode GetSensorAmpOffset(uint8_t channel, int32_t* value);
  virtual uint8_t GetSensorChannelCount() { return config_.sensorChannelCount; }
  virtual StatusCode GetVersionOfCameraFPGA(std::string* version);

 private:
  // Held but not deleted, since the destructor is defaulted, so the device has to outlive this
  // object.
  device_io::Device* comm_;
  // A copy, so later changes to the caller's configuration do not arrive here.
  CameraSettingsConfig config_;
};

}  // namespace ORVA
