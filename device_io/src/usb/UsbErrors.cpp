/*
 * Translates system error codes into the transport's OVUSB status codes and formats debug text,
 * which the translation itself uses to report its two resource shortages.
 */
#include <cstdarg>
#include <cstdio>

#include "device_io/Device_Usb.h"
#include "platform/debug_output.h"
#include "platform/device_errors.h"

namespace device_io {

void UsbDebugPrint(const char* format, ...) {
  if (!platform::DebugOutputEnabled()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  // Output longer than 255 characters is cut to fit, still null-terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  platform::OutputDebugString(text);
}

int SystemErrorToOVUSBStatus(uint32_t systemError) {
  namespace e = platform::syserr;
  switch (systemError) {
    case e::kSuccess:
    // A pending request is only queued, so 0 does not mean its data has arrived.
    case e::kIoPending:
      return 0;
    case e::kNotEnoughMemory:
      UsbDebugPrint("SystemErrorToOVUSBStatus: ERROR_NOT_ENOUGH_MEMORY");
      return OVUSB_NO_MEMORY;
    case e::kBadLength:
    case 111:  // ERROR_BUFFER_OVERFLOW
    case e::kMoreData:
      return OVUSB_LENGTH;
    case e::kHandleEof:
      return OVUSB_EOF;
    case e::kOperationAborted:
      return OVUSB_ABORTED;
    case e::kDeviceNotConnected:
      return OVUSB_NOT_CONNECTED;
    case e::kNoSystemResources:
      UsbDebugPrint("SystemErrorToOVUSBStatus: ERROR_NO_SYSTEM_RESOURCES");
      return OVUSB_NO_RESOURCES;
    // Bad command and access denied end here too, so this status alone cannot tell a lost scanner.
    default:
      return OVUSB_ERROR;
  }
}

}  // namespace device_io
