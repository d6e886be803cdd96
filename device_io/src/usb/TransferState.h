#pragma once
// Per-open state of a USB transport: the driver handle, the flags found at open time and the
// command mutex. The capture bookkeeping joins it with the image streams.
#include <cstdint>
#include <memory>
#include <mutex>

#include "device_io/Device_Usb.h"
#include "platform/device_interface.h"

namespace device_io {

struct Device_Usb::_TransferState {
  std::unique_ptr<platform::DeviceFile> driver;
  uint8_t highSpeed = 0;
  uint8_t v250 = 0;
  uint32_t frameCounter = 0xFFFFFFFF;
  // Serialises every vendor request and bulk OUT transfer of this device.
  std::mutex commandMutex;
};

}  // namespace device_io
