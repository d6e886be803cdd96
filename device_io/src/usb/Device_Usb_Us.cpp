#include "device_io/Device_Usb_Us.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TransferState.h"
#include "device_io/OrvusbProtocol.h"

namespace device_io {

int Device_Usb_Us::CheckFrame(const uint8_t* image, uint32_t width, uint32_t height) {
  if (!image || width == 0) return 0;
  size_t middle = static_cast<size_t>(width) * (height / 2) + width - 1;
  return image[width - 1] == 0 && image[middle] == 0 ? 1 : 0;
}

int Device_Usb_Us::_RestartCapture() {
  if (!state_ || !state_->driver) return OVUSB_NOT_OPEN;
  std::lock_guard<std::mutex> lock(state_->commandMutex);
  return SystemErrorToOVUSBStatus(
      _VendorRequest(VENDOR_REQ_CAPTURE_CONTROL, 5, 0, VENDOR_OUT, nullptr, 0, nullptr, nullptr));
}

int Device_Usb_Us::_SwitchTo7_5Fps() {
  char answer[1024] = {};
  int result = ExecuteCmd("v", nullptr, ANSWER_TEXT, answer);
  if (result != 0) return result;
  if (!std::strstr(answer, "QUORL Q4C")) return OVUSB_ERROR;
  std::memset(answer, 0, sizeof answer);
  result = ExecuteCmd("cr 11", nullptr, ANSWER_TEXT, answer);
  if (result != 0) {
    UsbDebugPrint("STUB_US: 7,5 FPS command failed ( 0x%x )\n", result);
    return result;
  }
  if (std::strcmp(answer, "83") == 0) return 0;
  UsbDebugPrint("STUB_US: BAD USB CONDITIONS !! - switching down to 7,5 fps *******\n");
  std::memset(answer, 0, sizeof answer);
  result = ExecuteCmd("fsh", nullptr, ANSWER_TEXT, answer);
  if (result != 0) return result;
  unsigned long half = std::strtoul(answer, nullptr, 16) / 2;
  char command[32];
  std::snprintf(command, sizeof command, "fsh %lx\n", half);
  result = ExecuteCmd(command, nullptr, ANSWER_NONE, nullptr);
  if (result != 0) return result;
  result = ExecuteCmd("cw 11 83", nullptr, ANSWER_NONE, nullptr);
  if (result != 0) UsbDebugPrint("STUB_US: 7,5 FPS command failed ( 0x%x )\n", result);
  return result;
}

}  // namespace device_io
