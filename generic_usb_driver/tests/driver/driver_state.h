/*
 * Lets a test look inside the driver by casting the function device's extension to the driver's
 * own type and reading its outstanding-request count under the driver's own lock.
 */
#pragma once
// Read access to Orvusb's per-device state for the tests.
#include "../../src/driver/orvusb_internal.h"
#include "devhost/host_testing.h"

namespace orvusb_test {

inline orvusb::ORVUSB_DEVICE_EXTENSION* ExtensionOf(devhost::Host& host, devhost::DeviceId device) {
  return static_cast<orvusb::ORVUSB_DEVICE_EXTENSION*>(
      devhost::testing::FunctionDevice(host, device)->extension);
}

inline int32_t IoCountOf(orvusb::ORVUSB_DEVICE_EXTENSION* ext) {
  devhost::km::Irql irql;
  ext->IoCountLock.Acquire(&irql);
  int32_t n = ext->IoCount;
  ext->IoCountLock.Release(irql);
  return n;
}

}  // namespace orvusb_test
