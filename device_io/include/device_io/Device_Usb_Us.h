#pragma once
// The transport of the second USB scanner family: no bulk OUT, streaming restarted by a vendor
// request, and a frame rate that drops to 7.5 per second under bad bus conditions.
#include "device_io/Device_Usb.h"

namespace device_io {

class Device_Usb_Us : public Device_Usb {
 public:
  explicit Device_Usb_Us(const std::string& path) : Device_Usb(path) {}

  int SendBuffer(int stream, const uint8_t* data, uint32_t length, uint32_t* sent) override { return -1; }
  // 1 when the last bytes of the first and the middle row are 0, else 0.
  int CheckFrame(const uint8_t* image, uint32_t width, uint32_t height) override;
  int RequestImageLoop(int stream, uint8_t** buffers, uint32_t count) override;
  // Outcomes of the last awaited reads the 7.5 fps switch looks at.
  static constexpr int kOverflowHistory = 15;
  static constexpr int kOverflowsToSwitch = 3;

  int _RestartCapture();
  int _SwitchTo7_5Fps();
};

}  // namespace device_io
