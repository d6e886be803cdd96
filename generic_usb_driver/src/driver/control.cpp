// Device control dispatch: every control code but the staged transfers (transfer.cpp).
#include <cstring>

#include "orvusb_internal.h"

namespace orvusb {

namespace {

using devhost::NtSuccess;
using devhost::STATUS_ACCESS_DENIED;
using devhost::STATUS_BUFFER_TOO_SMALL;
using devhost::STATUS_INSUFFICIENT_RESOURCES;
using devhost::STATUS_INVALID_DEVICE_STATE;
using devhost::STATUS_INVALID_PARAMETER;
using devhost::STATUS_NO_MEMORY;
using devhost::STATUS_POWER_STATE_INVALID;
using devhost::STATUS_SUCCESS;
using devhost::STATUS_UNSUCCESSFUL;

// The dispatcher sends these codes to Orvusb_TransferPipe together with the request itself. Serve
// has no case for them, so a transfer code missing from this list would end as
// STATUS_INVALID_PARAMETER.
bool IsTransferCode(uint32_t code) {
  return code == IOCTL_ORVUSB_READ_PIPE || code == IOCTL_ORVUSB_READ_PIPE_IN_DIRECT ||
         code == IOCTL_ORVUSB_REQUEST_IMAGE || code == IOCTL_ORVUSB_SEND_BUFFER;
}

// Codes that change the device need write access to the interface.
bool NeedsWriteAccess(uint32_t code) {
  return code == IOCTL_ORVUSB_RAM_DOWNLOAD || code == IOCTL_ORVUSB_CONTROL_REQUEST ||
         code == IOCTL_ORVUSB_RESET_PORT || code == IOCTL_ORVUSB_SEND_BUFFER;
}

// State shared by the handlers below. They report through their return value and info, and leave
// completing irp to Orvusb_DispatchDeviceControl; a handler that completed it would have it
// completed twice.
struct Request {
  DeviceObject* device;
  ORVUSB_DEVICE_EXTENSION* ext;
  Irp* irp;
  uint8_t* buffer;  // system buffer (buffered) or input buffer (direct)
  uint32_t in;
  uint32_t out;
  // Byte count for the caller, passed on only if the handler succeeds. A handler that leaves it at
  // 0 reports no returned data.
  uint64_t info = 0;
};

NtStatus DescriptorRequest(Request& r, uint8_t type, uint8_t index, uint16_t language, uint32_t length) {
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  urb->hdr.length = 136;
  urb->hdr.function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->descriptor.transfer_buffer = r.buffer;
  urb->descriptor.transfer_length = length;
  urb->descriptor.descriptor_type = type;
  urb->descriptor.index = index;
  urb->descriptor.language_id = language;
  NtStatus status = Orvusb_SubmitUrbSync(r.device, urb);
  // After a successful transfer this field holds the bytes really moved: if 255 were asked for and
  // the device sent 18, info becomes 18. It must be read before the URB is freed.
  if (NtSuccess(status)) r.info = urb->descriptor.transfer_length;
  FreePool(urb);
  return status;
}

// The input starts with a header of kVendorHeaderBytes. Outbound data follows that header, while
// inbound data is written from the start of the same buffer.
NtStatus VendorRequest(Request& r) {
  if (r.in < kVendorHeaderBytes) return STATUS_INVALID_PARAMETER;
  ORVUSB_VENDOR_REQUEST block;
  // Copied out first because an inbound transfer overwrites the buffer that holds the header.
  std::memcpy(&block, r.buffer, kVendorHeaderBytes);
  const uint32_t system_length = r.in > r.out ? r.in : r.out;
  const bool in = block.direction != 0;
  if (in && block.length > system_length) return STATUS_INVALID_PARAMETER;
  // The subtraction cannot wrap, since shorter input was refused above. With 10 bytes after the
  // header, a length of 10 passes and 11 is refused.
  if (!in && block.length > r.in - kVendorHeaderBytes) return STATUS_INVALID_PARAMETER;

  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  urb->hdr.length = 136;
  urb->hdr.function = URB_FUNCTION_VENDOR_DEVICE;
  urb->vendor_class.request = block.request;
  urb->vendor_class.value = block.value;
  urb->vendor_class.index = block.index;
  urb->vendor_class.transfer_length = block.length;
  void* data = nullptr;
  if (in) {
    urb->vendor_class.transfer_flags = USBD_TRANSFER_DIRECTION_IN;
    urb->vendor_class.transfer_buffer = r.buffer;
  } else if (block.length) {
    // Outbound data travels in its own pool copy, which must live until the synchronous submit
    // returns. A length of 0 skips the copy, and the request goes out without a data stage.
    data = AllocatePool(block.length, TAG_BUFF);
    if (!data) {
      FreePool(urb);
      return STATUS_NO_MEMORY;
    }
    std::memcpy(data, r.buffer + kVendorHeaderBytes, block.length);
    urb->vendor_class.transfer_buffer = data;
  }
  NtStatus status = Orvusb_SubmitUrbSync(r.device, urb);
  // An outbound request leaves info at 0, because nothing was written to the caller's buffer.
  if (NtSuccess(status) && in) r.info = urb->vendor_class.transfer_length;
  // data is still null here for inbound and zero-length requests, so this call has to accept null.
  FreePoolAndClear(data);
  FreePool(urb);
  return status;
}

// The input block only describes the request. The data moves through the MDL of the output buffer
// in both directions, and r.out gives its length.
NtStatus ControlRequest(Request& r) {
  if (r.in != sizeof(ORVUSB_CONTROL_REQUEST)) return STATUS_INVALID_PARAMETER;
  ORVUSB_CONTROL_REQUEST block;
  std::memcpy(&block, r.buffer, sizeof block);
  // The row is type - 1 and the column is recipient, so type 2 with recipient 1 picks
  // URB_FUNCTION_VENDOR_INTERFACE.
  static const uint16_t kFunctions[2][4] = {{URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                             URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER},
                                            {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                             URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER}};
  // Guards the table lookup below: type 0 would index row -1, and recipient 4 would run past the
  // end of a row.
  if (block.type < 1 || block.type > 2 || block.recipient > 3) return STATUS_INVALID_PARAMETER;
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  urb->hdr.length = 136;
  urb->hdr.function = kFunctions[block.type - 1][block.recipient];
  // With the short-transfer flag, a device that answers with fewer than r.out bytes does not fail
  // the request; info then tells the caller how many came.
  urb->vendor_class.transfer_flags =
      block.direction ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : USBD_SHORT_TRANSFER_OK;
  urb->vendor_class.transfer_length = r.out;
  urb->vendor_class.transfer_mdl = r.irp->mdl;
  urb->vendor_class.request = block.request;
  urb->vendor_class.value = block.value;
  urb->vendor_class.index = block.index;
  NtStatus status = Orvusb_SubmitUrbSync(r.device, urb);
  if (NtSuccess(status)) r.info = urb->vendor_class.transfer_length;
  FreePool(urb);
  return status;
}

// Writes the caller's output buffer to the device in pieces of at most 64 bytes, one vendor
// request per piece. The two input bytes are the start address, and the output buffer is the data
// source.
NtStatus RamDownload(Request& r) {
  if (r.in != 2 || r.out == 0) return STATUS_INVALID_PARAMETER;
  uint16_t address;
  std::memcpy(&address, r.buffer, 2);
  // Mapping the MDL can fail when resources are short, so null is checked before the loop uses the
  // pointer.
  auto* data = static_cast<uint8_t*>(MdlSystemAddress(r.irp->mdl));
  if (!data) return STATUS_INSUFFICIENT_RESOURCES;
  const uint32_t n = r.out;
  for (uint32_t i = 0; i < (n + 63) / 64; ++i) {
    // For n = 130 the loop runs three times, with pieces of 64, 64 and 130 % 64 = 2 bytes. For n =
    // 128 it runs twice and both pieces are full, so the remainder of 0 is not used.
    const uint32_t chunk = (i + 1) * 64 <= n ? 64 : n % 64;
    Urb* urb = AllocateUrb(TAG_GEN);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    urb->hdr.length = 136;
    urb->hdr.function = URB_FUNCTION_VENDOR_DEVICE;
    urb->vendor_class.request = VENDOR_REQ_RAM_LOAD;
    // The target address advances with the data: start 0x1000 gives 0x1000, 0x1040, 0x1080. The
    // cast keeps 16 bits, so a sum past 0xFFFF wraps to 0.
    urb->vendor_class.value = static_cast<uint16_t>(address + 64 * i);
    urb->vendor_class.index = 0;
    urb->vendor_class.transfer_length = chunk;
    urb->vendor_class.transfer_buffer = data + 64 * i;
    NtStatus status = Orvusb_SubmitUrbSync(r.device, urb);
    FreePool(urb);
    // Stops at the first failed piece. Pieces sent before it stay written in the device.
    if (!NtSuccess(status)) return status;
  }
  return STATUS_SUCCESS;
}

NtStatus ResetPort(Request& r) {
  Event done(EventType::kNotification, false);
  IoStatusBlock io;
  Irp* irp = BuildInternalDeviceControl(IOCTL_INTERNAL_USB_RESET_PORT, r.ext->LowerDevice, &done, &io);
  if (!irp) return STATUS_SUCCESS;  // the code succeeds whatever the reset gave
  CallDriver(r.ext->LowerDevice, irp);
  // The event and the status block live on this stack frame and the lower driver still writes to
  // them, so the wait has no time limit and must come before the return.
  done.Wait(-1);
  return STATUS_SUCCESS;
}

NtStatus FrameNumber(Request& r) {
  if (r.out < 4) return STATUS_INVALID_PARAMETER;
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  urb->hdr.length = 32;
  urb->hdr.function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
  NtStatus status = Orvusb_SubmitUrbSync(r.device, urb);
  // Taken out before the URB is freed, and judged only afterwards together with the status.
  const uint32_t frame = urb->frame_number.frame_number;
  FreePool(urb);
  // A frame number of 0 counts as failure even when the URB succeeded.
  if (!NtSuccess(status) || frame == 0) return STATUS_UNSUCCESSFUL;
  std::memcpy(r.buffer, &frame, 4);
  r.info = 4;
  return STATUS_SUCCESS;
}

// Checks the buffers as each code needs and runs its handler. The result is the status the
// dispatcher completes the request with.
NtStatus Serve(Request& r, uint32_t code) {
  switch (code) {
    case IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR:
      if (!r.buffer) return STATUS_UNSUCCESSFUL;
      if (r.out < sizeof(UsbDeviceDescriptor)) return STATUS_INVALID_PARAMETER;
      return DescriptorRequest(r, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, sizeof(UsbDeviceDescriptor));
    case IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR:
      if (!r.buffer) return STATUS_UNSUCCESSFUL;
      if (r.out == 0) return STATUS_INVALID_PARAMETER;
      // The caller's buffer size is the requested length, so a 9-byte buffer fetches just the
      // configuration header, whose total length tells how much to ask for next.
      return DescriptorRequest(r, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, r.out);
    case IOCTL_ORVUSB_VENDOR_REQUEST:
      if (!r.buffer) return STATUS_INVALID_PARAMETER;
      return VendorRequest(r);
    case IOCTL_ORVUSB_NOP:
      return STATUS_SUCCESS;
    case IOCTL_ORVUSB_RESET_PORT:
      return ResetPort(r);
    case IOCTL_ORVUSB_RESET_PIPE:
      return Orvusb_ResetPipe(r.device, r.irp);
    case IOCTL_ORVUSB_ABORT_PIPE: {
      if (!r.buffer) return STATUS_UNSUCCESSFUL;
      if (r.in < 4) return STATUS_INVALID_PARAMETER;
      uint32_t index;
      std::memcpy(&index, r.buffer, 4);
      // Aborting returns no result, so the code succeeds once the index has been read.
      Orvusb_AbortPipe(r.device, index);
      return STATUS_SUCCESS;
    }
    case IOCTL_ORVUSB_GET_STRING_DESCRIPTOR: {
      // The input is four bytes: the string index in byte 0 and the language in bytes 2 and 3.
      // Both are read before the descriptor overwrites the buffer.
      if (r.in != 4 || r.out == 0) return STATUS_INVALID_PARAMETER;
      const uint8_t index = r.buffer[0];
      uint16_t language;
      std::memcpy(&language, r.buffer + 2, 2);
      NtStatus status = DescriptorRequest(r, USB_STRING_DESCRIPTOR_TYPE, index, language, r.out);
      // An empty answer is turned into a failure, so success means that at least one byte came
      // back.
      if (NtSuccess(status) && r.info > 0) return STATUS_SUCCESS;
      r.info = 0;
      return STATUS_UNSUCCESSFUL;
    }
    case IOCTL_ORVUSB_GET_FRAME_NUMBER:
      if (!r.buffer) return STATUS_INVALID_PARAMETER;
      return FrameNumber(r);
    case IOCTL_ORVUSB_CONTROL_REQUEST:
      return ControlRequest(r);
    case IOCTL_ORVUSB_GET_STATUS_WORD:
      if (r.out < 4) return STATUS_BUFFER_TOO_SMALL;
      std::memcpy(r.buffer, &r.ext->StatusWord, 4);
      r.info = 4;
      return STATUS_SUCCESS;
    case IOCTL_ORVUSB_RAM_DOWNLOAD:
      return RamDownload(r);
    default:
      return STATUS_INVALID_PARAMETER;
  }
}

}  // namespace

// Admits a request by power state, PnP state and access right, then runs it while it is held in
// IoCount. Every exit after the increment gives the count back exactly once.
NtStatus Orvusb_DispatchDeviceControl(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  const uint32_t code = loc->ioctl.code;
  if (ext->SystemPowerState != PowerSystemWorking) return CompleteIrp(irp, STATUS_POWER_STATE_INVALID, 0);
  // Counted before the state is read, so that a query-stop or removal that changes the state
  // either sees this request in the count or this request sees the new state.
  Orvusb_IoIncrement(ext);
  if (ext->PnpState != Working || ext->DevicePowerState != PowerDeviceD0) {
    CompleteIrp(irp, STATUS_INVALID_DEVICE_STATE, 0);
    Orvusb_IoDecrement(ext);
    return STATUS_INVALID_DEVICE_STATE;
  }
  irp->io_status.information = 0;
  // A request without a file object has no granted access to test and is refused like one opened
  // without write access.
  if (NeedsWriteAccess(code) && (!loc->file || !(loc->file->granted_access & kFileWriteAccess))) {
    CompleteIrp(irp, STATUS_ACCESS_DENIED, 0);
    Orvusb_IoDecrement(ext);
    return STATUS_ACCESS_DENIED;
  }
  if (IsTransferCode(code)) {
    // The transfer code takes over the request and may have completed it by the time this returns,
    // so only the returned status is used afterwards.
    NtStatus status = Orvusb_TransferPipe(device, irp);
    Orvusb_IoDecrement(ext);
    return status;
  }
  Request r{device,
            ext,
            irp,
            static_cast<uint8_t*>(irp->system_buffer),
            loc->ioctl.input_length,
            loc->ioctl.output_length};
  NtStatus status = Serve(r, code);
  // A failed request reports 0 bytes, whatever the handler had stored in info.
  CompleteIrp(irp, status, NtSuccess(status) ? r.info : 0);
  // Given back last: RemoveDevice waits for the count before it deletes the device, and ext must
  // not be used once this request's share is gone.
  Orvusb_IoDecrement(ext);
  return status;
}

}  // namespace orvusb
