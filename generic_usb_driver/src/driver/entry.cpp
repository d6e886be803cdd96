#include "generic_usb_driver/orvusb.h"

namespace orvusb {

devhost::NtStatus DriverEntry(devhost::km::DriverObject*) {
  return devhost::STATUS_SUCCESS;
}

}  // namespace orvusb
