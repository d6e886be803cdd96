/*
 * Fills the next stack location of a new request, calls the device and blocks until the completion
 * callback has run, so the caller gets the final status even when the request was pended.
 */
#pragma once
// Sends one request straight to a device object, as a PnP or power manager would.
#include "devhost/km.h"

namespace orvusb_test {

inline devhost::NtStatus SendRaw(devhost::km::DeviceObject* device, uint8_t major, uint8_t minor,
                                 devhost::km::DeviceCapabilities* caps = nullptr, uint32_t power_state = 0) {
  using namespace devhost::km;
  struct Owner : IrpOwner {
    Event done{EventType::kNotification, false};
    IoStatusBlock status;
    void OnIrpComplete(Irp* irp) override {
      // The status is copied before the request is freed, and the event is set last because the
      // waiter then returns and ends this stack object's life.
      status = irp->io_status;
      FreeIrp(irp);
      done.Set();
    }
  } owner;
  Irp* irp = AllocateIrp(device->stack_size);
  if (!irp) return devhost::STATUS_INSUFFICIENT_RESOURCES;
  irp->owner = &owner;
  irp->io_status.status = devhost::STATUS_NOT_SUPPORTED;
  IoStackLocation* next = NextStackLocation(irp);
  next->major = major;
  next->minor = minor;
  next->capabilities.capabilities = caps;
  next->power.type = PowerStateType::kSystem;
  next->power.state = power_state;
  CallDriver(device, irp);
  owner.done.Wait(-1);
  return owner.status.status;
}

}  // namespace orvusb_test
