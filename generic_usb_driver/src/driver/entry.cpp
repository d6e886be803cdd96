// Driver entry, device object creation, open, close and cleanup.
#include <cstring>

#include "orvusb_internal.h"

namespace orvusb {

// Fills the driver's entry table. Internal device control and system control are not handled here
// but forwarded unchanged to the device below.
NtStatus DriverEntry(DriverObject* driver) {
  DebugPrint("Orvusb: Build: %s/%s\n", __DATE__, __TIME__);
  driver->unload = Orvusb_Unload;
  driver->add_device = Orvusb_AddDevice;
  driver->major_function[IRP_MJ_CREATE] = Orvusb_DispatchCreate;
  driver->major_function[IRP_MJ_CLOSE] = Orvusb_DispatchClose;
  driver->major_function[IRP_MJ_CLEANUP] = Orvusb_DispatchCleanup;
  driver->major_function[IRP_MJ_DEVICE_CONTROL] = Orvusb_DispatchDeviceControl;
  driver->major_function[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Orvusb_DispatchPassDown;
  driver->major_function[IRP_MJ_SYSTEM_CONTROL] = Orvusb_DispatchPassDown;
  driver->major_function[IRP_MJ_PNP] = Orvusb_DispatchPnp;
  driver->major_function[IRP_MJ_POWER] = Orvusb_DispatchPower;
  return devhost::STATUS_SUCCESS;
}

// Nothing is held per driver; what belongs to a device is released in RemoveDevice.
void Orvusb_Unload(DriverObject*) {}

// Builds the device object, attaches it to the stack and registers its interface. Each failure
// undoes the steps already taken, in reverse order.
NtStatus Orvusb_AddDevice(DriverObject* driver, DeviceObject* physical_device) {
  DeviceObject* device = nullptr;
  NtStatus status = CreateDevice<ORVUSB_DEVICE_EXTENSION>(driver, FILE_DEVICE_UNKNOWN,
                                                          FILE_DEVICE_SECURE_OPEN, false, &device);
  if (!devhost::NtSuccess(status)) return status;
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  ext->SelfDevice = device;
  ext->PhysicalDevice = physical_device;

  device->flags |= DO_DIRECT_IO;
  ext->PnpState = NotStarted;
  ext->PreviousPnpState = NotStarted;
  // This 1 stands for the device object itself and is given up in RemoveDevice. The events below
  // match it: StopEvent starts set because nothing is in flight, RemoveEvent starts clear because
  // the count is not 0.
  ext->IoCount = 1;
  ext->StopEvent.Initialize(EventType::kSynchronization, true);
  ext->RemoveEvent.Initialize(EventType::kSynchronization, false);
  // Takes over the power-pagable setting of the device below, so that both handle power requests
  // under the same rule.
  device->flags |= physical_device->flags & DO_POWER_PAGABLE;

  ext->DevicePowerState = PowerDeviceD0;
  ext->SystemPowerState = PowerSystemWorking;
  SetPowerState(device, PowerStateType::kDevice, PowerDeviceD0);

  ext->LowerDevice = AttachDeviceToDeviceStack(device, physical_device);
  if (!ext->LowerDevice) {
    DeleteDevice(device);
    return devhost::STATUS_NO_SUCH_DEVICE;
  }

  status = RegisterDeviceInterface(physical_device, GUID_DEVINTERFACE_USB_DEVICE, &ext->InterfaceName);
  if (!devhost::NtSuccess(status)) {
    // Without an interface nobody can reach the device: leave the stack again.
    DetachDevice(ext->LowerDevice);
    DeleteDevice(device);
    return status;
  }
  // Cleared last, when the lower device and the interface name are in place, because the flag
  // keeps the device from being opened.
  device->flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

// Opens succeed only in the Working state. The zeroed record put in fs_context belongs to the file
// object until close.
NtStatus Orvusb_DispatchCreate(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (ext->PnpState != Working) return CompleteIrp(irp, devhost::STATUS_INVALID_DEVICE_STATE, 0);
  if (!loc->file) return CompleteIrp(irp, devhost::STATUS_INVALID_PARAMETER, 0);
  void* record = AllocatePool(sizeof(ORVUSB_OPEN_RECORD), TAG_GEN);
  if (!record) return CompleteIrp(irp, devhost::STATUS_INSUFFICIENT_RESOURCES, 0);
  std::memset(record, 0, sizeof(ORVUSB_OPEN_RECORD));
  loc->file->fs_context = record;
  return CompleteIrp(irp, devhost::STATUS_SUCCESS, 0);
}

// Does not look at the PnP state, so a handle can still be closed and its record freed after a
// surprise removal.
NtStatus Orvusb_DispatchClose(DeviceObject*, Irp* irp) {
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (loc->file) FreePoolAndClear(loc->file->fs_context);
  return CompleteIrp(irp, devhost::STATUS_SUCCESS, 0);
}

// Has nothing to release: the open record must last until close.
NtStatus Orvusb_DispatchCleanup(DeviceObject*, Irp* irp) {
  return CompleteIrp(irp, devhost::STATUS_SUCCESS, 0);
}

// The lower driver gets the request with this driver's own stack location and no completion
// routine, so the request must not be touched after the call.
NtStatus Orvusb_DispatchPassDown(DeviceObject* device, Irp* irp) {
  SkipCurrentStackLocation(irp);
  return CallDriver(Ext(device)->LowerDevice, irp);
}

}  // namespace orvusb
