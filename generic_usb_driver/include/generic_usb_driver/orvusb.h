#pragma once
// Orvusb, the function driver of the scanners' USB interface, running on the devhost kernel.
// Pass DriverEntry as devhost::HostOptions::usb_driver.
#include "devhost/ntstatus.h"

namespace devhost::km {
struct DriverObject;
}

namespace orvusb {

devhost::NtStatus DriverEntry(devhost::km::DriverObject* driver);

}  // namespace orvusb
