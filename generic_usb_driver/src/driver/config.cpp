// Start, descriptors and configuration, and the two synchronous primitives.
#include <cstring>

#include "orvusb_internal.h"

namespace orvusb {

namespace {
using devhost::NtSuccess;
using devhost::STATUS_DEVICE_DATA_ERROR;
using devhost::STATUS_INSUFFICIENT_RESOURCES;
using devhost::STATUS_INVALID_PARAMETER;
using devhost::STATUS_IO_TIMEOUT;
using devhost::STATUS_MORE_PROCESSING_REQUIRED;
using devhost::STATUS_PENDING;
using devhost::STATUS_SUCCESS;

// Safe to repeat: with no table it only clears counts and slots. PipeSlots point into the copies
// freed here, so they must be emptied along with them or they would dangle.
void FreeInterfaceCopies(ORVUSB_DEVICE_EXTENSION* ext) {
  if (ext->InterfaceTable) {
    for (uint32_t i = 0; i < ext->InterfaceCount; ++i) FreePoolAndClear(ext->InterfaceTable[i]);
    FreePoolAndClear(ext->InterfaceTable);
  }
  ext->InterfaceCount = 0;
  ext->PipeCount = 0;
  for (auto& slot : ext->PipeSlots) slot = nullptr;
}
}  // namespace

// The start request goes down the stack first, because the descriptor and configuration URBs need
// a lower device that has already started. Descriptors are kept across starts until
// Orvusb_FreeInterfaceInfo drops them. The device interface is enabled only once the configuration
// is selected, so user mode cannot open it before the pipes exist.
NtStatus Orvusb_StartDevice(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  NtStatus status = Orvusb_ForwardAndWait(device, irp);
  if (!NtSuccess(status)) return status;
  if (!ext->DeviceDescriptor) {
    status = Orvusb_ReadDescriptors(device);
    if (!NtSuccess(status)) return status;
  }
  status = Orvusb_SelectConfiguration(device);
  if (!NtSuccess(status)) return status;
  status = SetDeviceInterfaceState(&ext->InterfaceName, true);
  if (!NtSuccess(status)) return status;
  Orvusb_SetPnpState(ext, Working);
  // The wait-wake state of an earlier start is cleared before a new request is issued, never
  // after, or the reset would wipe out that request's own record.
  ext->WaitWakeOutstanding.exchange(0);
  ext->WaitWakeClaimed.exchange(0);
  ext->WaitWakeIrp.exchange(nullptr);
  if (ext->RemoteWakeup) Orvusb_IssueWaitWake(ext);
  return status;
}

// Tries up to three times and accepts an answer only if exactly length bytes came back and the
// second byte, the descriptor's type, matches. On success the caller owns the pool block and must
// free it; on failure *block stays null.
NtStatus Orvusb_GetDescriptor(DeviceObject* device, uint8_t type, uint32_t length, void** block) {
  *block = nullptr;
  auto* data = static_cast<uint8_t*>(AllocatePool(length, TAG_GEN));
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!data || !urb) {
    FreePoolAndClear(data);
    FreePoolAndClear(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NtStatus status = STATUS_DEVICE_DATA_ERROR;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The URB is rebuilt for each attempt because the lower driver writes its results into it,
    // transfer_length included.
    std::memset(static_cast<void*>(urb), 0, sizeof(Urb));
    urb->hdr.length = 136;
    urb->hdr.function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    urb->descriptor.descriptor_type = type;
    urb->descriptor.transfer_buffer = data;
    urb->descriptor.transfer_length = length;
    status = Orvusb_SubmitUrbSync(device, urb);
    if (NtSuccess(status)) {
      if (urb->descriptor.transfer_length == length && length >= 2 && data[1] == type) {
        FreePool(urb);
        *block = data;
        return STATUS_SUCCESS;
      }
      // A transfer that succeeded with the wrong content must not leave a success status behind
      // after the last attempt.
      status = STATUS_DEVICE_DATA_ERROR;
    }
  }
  FreePool(urb);
  FreePool(data);
  return status;
}

NtStatus Orvusb_ReadDescriptors(DeviceObject* device) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  void* block = nullptr;
  NtStatus status =
      Orvusb_GetDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, sizeof(UsbDeviceDescriptor), &block);
  if (!NtSuccess(status)) return status;
  ext->DeviceDescriptor = static_cast<UsbDeviceDescriptor*>(block);

  // Two passes: the 9-byte header gives the total length at offset 2, then that many bytes are
  // requested. One interface with two endpoints, for example, reports 9 + 9 + 7 + 7 = 32, so the
  // second request asks for 32.
  status = Orvusb_GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof(UsbConfigurationDescriptor),
                                &block);
  if (!NtSuccess(status)) return status;
  uint16_t total;
  std::memcpy(&total, static_cast<uint8_t*>(block) + 2, 2);
  FreePool(block);
  if (total < sizeof(UsbConfigurationDescriptor)) return STATUS_DEVICE_DATA_ERROR;

  status = Orvusb_GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, total, &block);
  if (!NtSuccess(status)) return status;
  // The whole descriptor must say the same length as its header did.
  uint16_t again;
  std::memcpy(&again, static_cast<uint8_t*>(block) + 2, 2);
  // The parser goes by the length inside the block, so a larger value than was allocated would
  // send it past the end.
  if (again != total) {
    FreePool(block);
    return STATUS_DEVICE_DATA_ERROR;
  }
  ext->ConfigDescriptor = static_cast<UsbConfigurationDescriptor*>(block);
  ext->RemoteWakeup = (ext->ConfigDescriptor->bmAttributes & USB_CONFIG_REMOTE_WAKEUP) != 0;
  return STATUS_SUCCESS;
}

NtStatus Orvusb_SelectConfiguration(DeviceObject* device) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  UsbConfigurationDescriptor* cd = ext->ConfigDescriptor;
  if (!cd) return devhost::STATUS_INVALID_DEVICE_STATE;  // nothing to configure from
  const uint32_t n = cd->bNumInterfaces;
  if (n == 0) return STATUS_INSUFFICIENT_RESOURCES;
  // One entry more than there are interfaces: the zeroed last one ends the list for
  // CreateConfigurationRequest.
  auto* list =
      static_cast<UsbdInterfaceListEntry*>(AllocatePool((n + 1) * sizeof(UsbdInterfaceListEntry), TAG_GEN));
  if (!list) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(list, 0, (n + 1) * sizeof(UsbdInterfaceListEntry));
  uint32_t found = 0;
  // Interface numbers may have gaps, so numbers are tried until n are found. With n = 2 and
  // interfaces 0 and 2, number 1 yields nothing and the loop ends after 2. A number is one byte,
  // hence the stop past 255. Only alternate setting 0 is taken.
  for (int number = 0; found < n; ++number) {
    if (number > 255) {
      FreePool(list);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbInterfaceDescriptor* d = ParseConfigurationDescriptor(cd, cd, number, 0, -1, -1, -1);
    if (d) list[found++].interface_descriptor = d;
  }
  Urb* urb = CreateConfigurationRequest(cd, list);
  FreePool(list);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  NtStatus status = Orvusb_SubmitUrbSync(device, urb);
  if (!NtSuccess(status)) {
    FreePool(urb);
    return status;
  }
  ext->ConfigHandle = urb->select_configuration.configuration_handle;
  ext->InterfaceTable = static_cast<UsbdInterfaceInformation**>(AllocatePool(n * sizeof(void*), TAG_GEN));
  if (!ext->InterfaceTable) {
    FreePool(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Zeroed so that FreeInterfaceCopies can walk all n entries when a later allocation fails
  // halfway.
  std::memset(ext->InterfaceTable, 0, n * sizeof(void*));
  ext->InterfaceCount = n;
  // The interface records lie one after another inside the URB, each with its own length, and are
  // copied out because the URB is freed below.
  UsbdInterfaceInformation* info = &urb->select_configuration.interface;
  for (uint32_t i = 0; i < n; ++i) {
    auto* copy = static_cast<UsbdInterfaceInformation*>(AllocatePool(info->length, TAG_GEN));
    if (!copy) {
      FreeInterfaceCopies(ext);
      FreePool(urb);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(copy, info, info->length);
    ext->InterfaceTable[i] = copy;
    // Pipes of all interfaces share one flat numbering: with 2 pipes on the first and 3 on the
    // second, slots 0-1 and 2-4 are filled. Pipes beyond kMaxPipeSlots stay in the copy but get no
    // slot.
    for (uint32_t p = 0; p < copy->number_of_pipes && ext->PipeCount < kMaxPipeSlots; ++p)
      ext->PipeSlots[ext->PipeCount++] = &copy->pipes[p];
    info = NextInterfaceInformation(info);
  }
  FreePool(urb);
  return STATUS_SUCCESS;
}

// The local state is dropped even when the request fails; the status only reports how the device
// answered.
NtStatus Orvusb_ReleaseConfiguration(DeviceObject* device) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  NtStatus status = STATUS_INSUFFICIENT_RESOURCES;
  if (Urb* urb = AllocateUrb(TAG_GEN)) {
    urb->hdr.length = 40;
    urb->hdr.function = URB_FUNCTION_SELECT_CONFIGURATION;
    // A null descriptor asks the bus driver to put the device in its unconfigured state.
    urb->select_configuration.configuration_descriptor = nullptr;
    status = Orvusb_SubmitUrbSync(device, urb);
    FreePool(urb);
  }
  ext->ConfigHandle = nullptr;
  FreeInterfaceCopies(ext);
  Orvusb_FreeInterfaceInfo(device);
  return status;
}

// With DeviceDescriptor cleared, the next Orvusb_StartDevice reads both descriptors again.
void Orvusb_FreeInterfaceInfo(DeviceObject* device) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  FreeInterfaceCopies(ext);
  FreePoolAndClear(ext->ConfigDescriptor);
  FreePoolAndClear(ext->DeviceDescriptor);
}

// The IRP is allocated and freed here, and the event lives on this stack frame, so the function
// must not return before the completion routine has run.
NtStatus Orvusb_SubmitUrbSync(DeviceObject* device, Urb* urb) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  Irp* irp = AllocateIrp(ext->LowerDevice->stack_size);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  Event done(EventType::kSynchronization, false);
  IoStackLocation* next = NextStackLocation(irp);
  next->major = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->ioctl.code = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->others.argument1 = urb;
  SetCompletionRoutine(irp, Orvusb_SignalEventComplete, &done, true, true, true);
  NtStatus status = CallDriver(ext->LowerDevice, irp);
  if (status == STATUS_PENDING) {
    if (done.Wait(kUrbTimeoutMs) == STATUS_TIMEOUT) {
      // Cancelling only asks for completion. The second wait has no limit because the lower driver
      // may still use the IRP, the URB and the event until it completes.
      CancelIrp(irp);
      done.Wait(-1);
      status = STATUS_IO_TIMEOUT;
    } else {
      status = irp->io_status.status;
    }
  }
  FreeIrp(irp);
  return status;
}

// Waits without a timeout, as the IRP belongs to the caller, who gets it back uncompleted and
// still has to complete it.
NtStatus Orvusb_ForwardAndWait(DeviceObject* device, Irp* irp) {
  Event done(EventType::kSynchronization, false);
  CopyCurrentStackLocationToNext(irp);
  SetCompletionRoutine(irp, Orvusb_SignalEventComplete, &done, true, true, true);
  NtStatus status = CallDriver(Ext(device)->LowerDevice, irp);
  if (status == STATUS_PENDING) {
    done.Wait(-1);
    status = irp->io_status.status;
  }
  return status;
}

NtStatus Orvusb_SignalEventComplete(DeviceObject*, Irp*, void* context) {
  if (!context) return STATUS_INVALID_PARAMETER;
  static_cast<Event*>(context)->Set();
  // Stops the I/O manager from completing the IRP further, so the waiter can still read its status
  // and free or complete it. After Set() the waiter may already have released the IRP and event,
  // so neither may be touched here.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace orvusb
