// The stand-in for the scanner's IEEE 1394 driver: PnP (the device interface), file objects and
// the I/O-control requests, each passed to the bus port below the device. Blocks are
// little-endian; an asynchronous request carries its data in the output buffer.
#include "scanner_driver.h"

#include <atomic>
#include <cstring>

#include "bus.h"
#include "devhost/host.h"

namespace devhost::ieee1394driver {

using namespace devhost::km;

namespace {

// {8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}, as the host's kIeee1394ScannerInterfaceClass.
constexpr Guid kInterfaceClass = {
    0x8d3f6a21, 0x4c7e, 0x4b95, {0xa0, 0xd2, 0x5e, 0x19, 0xc7, 0xb3, 0xf6, 0x04}};
// Lowest register offset an asynchronous request may name. Serve subtracts it, so a low address of
// 0xF0000400 reaches the port as 0x400.
constexpr uint32_t kRegisterSpace = 0xF0000000;
constexpr uint32_t kAsyncHeader = 36;

struct Extension {
  DeviceObject* pdo = nullptr;
  DeviceObject* lower = nullptr;
  // Borrowed from the physical device's bus_context in AddDevice; nothing in this driver frees it.
  ieee1394bus::Port* port = nullptr;
  UnicodeString name;
  // Set on surprise removal and on removal, and never cleared. Atomic because DispatchControl
  // reads it without a lock, possibly while a PnP request runs on another thread.
  std::atomic<bool> removed{false};
};

Extension* Ext(DeviceObject* device) {
  return static_cast<Extension*>(device->extension);
}

// Completes the request and hands the status back, so a dispatch routine can end with it. A failed
// status forces the byte count to 0. Completion may free the request, so callers must not touch
// irp afterwards.
NtStatus Finish(Irp* irp, NtStatus status, uint64_t information = 0) {
  irp->io_status.status = status;
  irp->io_status.information = NtSuccess(status) ? information : 0;
  CompleteRequest(irp);
  return status;
}

// These helpers go through memcpy so that a field may sit at any offset of the block without
// alignment or aliasing trouble. They check no bounds; Serve tests the block length first.
uint32_t Get32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint64_t Get64(const uint8_t* p, size_t at) {
  uint64_t v;
  std::memcpy(&v, p + at, 8);
  return v;
}
void Put32(uint8_t* p, size_t at, uint32_t v) {
  std::memcpy(p + at, &v, 4);
}
void Put64(uint8_t* p, size_t at, uint64_t v) {
  std::memcpy(p + at, &v, 8);
}

NtStatus DispatchFile(DeviceObject*, Irp* irp) {
  return Finish(irp, STATUS_SUCCESS);
}

// A handle being closed (also by a process that died) gives back the bus resources it holds.
NtStatus DispatchCleanup(DeviceObject* device, Irp* irp) {
  // The file object is the same owner pointer that DispatchControl passes to Serve for
  // allocations, which is how the port finds what this handle holds.
  if (FileObject* file = CurrentStackLocation(irp)->file) Ext(device)->port->ReleaseOwner(file);
  return Finish(irp, STATUS_SUCCESS);
}

NtStatus DispatchPower(DeviceObject*, Irp* irp) {
  StartNextPowerIrp(irp);
  return Finish(irp, STATUS_SUCCESS);
}

// Each minor code is completed here and none is passed to the lower device. Starting turns the
// interface on; both kinds of removal turn it off and cancel transfers, but only the final removal
// takes the device apart.
NtStatus DispatchPnp(DeviceObject* device, Irp* irp) {
  Extension* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  switch (loc->minor) {
    case IRP_MN_START_DEVICE:
      return Finish(irp, SetDeviceInterfaceState(&ext->name, true));
    case IRP_MN_QUERY_CAPABILITIES:
      if (DeviceCapabilities* caps = loc->capabilities.capabilities)
        caps->flags |= kCapRemovable | kCapSurpriseRemovalOK;
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
      // Raised first, so control requests that arrive from here on fail with
      // STATUS_DEVICE_NOT_CONNECTED while the interface goes down.
      ext->removed = true;
      SetDeviceInterfaceState(&ext->name, false);
      ext->port->CancelTransfers();
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
      // The same steps as for surprise removal, repeated because a removal may also come without
      // one.
      ext->removed = true;
      SetDeviceInterfaceState(&ext->name, false);
      ext->port->CancelTransfers();
      // Only after the interface is switched off, since SetDeviceInterfaceState reads this string.
      FreeUnicodeString(&ext->name);
      Finish(irp, STATUS_SUCCESS);
      // Detach while the extension still holds the lower device. DeleteDevice only marks the
      // object, so its memory stays until ReleaseDeletedDevice runs.
      DetachDevice(ext->lower);
      DeleteDevice(device);
      return STATUS_SUCCESS;
    }
    default:
      // Stop and removal queries: nothing here holds the device.
      return Finish(irp, STATUS_SUCCESS);
  }
}

// Codes that change what the device holds need write access.
bool NeedsWriteAccess(uint32_t code) {
  return code == kAsyncWrite;
}

// Runs one request and returns its status without completing it; DispatchControl does that.
// Replies are written back into the input block, so codes with a reply check both lengths against
// the block size. *info stays 0 unless a case sets the number of bytes returned.
NtStatus Serve(Extension* ext, Irp* irp, const void* owner, uint32_t code, uint8_t* in, uint32_t inLength,
               uint32_t outLength, uint64_t* info) {
  ieee1394bus::Port& port = *ext->port;
  uint8_t* data = irp->mdl ? static_cast<uint8_t*>(MdlSystemAddress(irp->mdl)) : nullptr;
  switch (code) {
    case kAsyncRead:
    case kAsyncWrite: {
      // The header plus at least one quadlet of data: 36 + 4 = 40 bytes.
      if (!in || inLength < kAsyncHeader + 4) return STATUS_INVALID_PARAMETER;
      const uint32_t low = Get32(in, 16), count = Get32(in, 20);
      uint16_t high;
      std::memcpy(&high, in + 12, 2);
      // Only addresses from 0xFFFF'F0000000 up are accepted, which also keeps the subtraction
      // below from wrapping. The count is held to the output length because data points into the
      // output buffer, for writes as well as reads.
      if (high != 0xFFFF || low < kRegisterSpace || count > outLength) return STATUS_INVALID_PARAMETER;
      // The rest of a transfer split into whole payloads may be empty.
      if (count == 0) return STATUS_SUCCESS;
      // Tested after the empty transfer, which needs no buffer.
      if (!data) return STATUS_INVALID_PARAMETER;
      NtStatus s = code == kAsyncRead ? port.AsyncRead(low - kRegisterSpace, data, count)
                                      : port.AsyncWrite(low - kRegisterSpace, data, count);
      if (NtSuccess(s)) *info = count;
      return s;
    }
    case kIsochAllocateBandwidth: {
      // The reply fills bytes 8 to 19 of the same 24-byte block: the handle at 8, the available
      // bandwidth at 16.
      if (!in || inLength < 24 || outLength < 24) return STATUS_INVALID_PARAMETER;
      uint64_t handle = 0;
      uint32_t available = 0;
      NtStatus s = port.AllocateBandwidth(owner, Get32(in, 0), Get32(in, 4), &handle, &available);
      if (!NtSuccess(s)) return s;
      Put64(in, 8, handle);
      Put32(in, 16, available);
      *info = 24;
      return s;
    }
    case kIsochAllocateChannel: {
      if (!in || inLength < 16 || outLength < 16) return STATUS_INVALID_PARAMETER;
      uint32_t channel = 0;
      NtStatus s = port.AllocateChannel(owner, Get32(in, 0), &channel);
      if (!NtSuccess(s)) return s;
      Put32(in, 4, channel);
      *info = 16;
      return s;
    }
    case kIsochAllocateResources: {
      if (!in || inLength < 40 || outLength < 40) return STATUS_INVALID_PARAMETER;
      uint64_t handle = 0;
      NtStatus s = port.AllocateResources(owner, Get32(in, 0), Get32(in, 8), Get32(in, 12), Get32(in, 16),
                                          Get32(in, 20), &handle);
      if (!NtSuccess(s)) return s;
      Put64(in, 32, handle);
      *info = 40;
      return s;
    }
    case kIsochFreeBandwidth:
      if (!in || inLength < 8) return STATUS_INVALID_PARAMETER;
      return port.FreeBandwidth(Get64(in, 0));
    case kIsochFreeChannel:
      if (!in || inLength < 4) return STATUS_INVALID_PARAMETER;
      return port.FreeChannel(Get32(in, 0));
    case kIsochFreeResources:
      if (!in || inLength < 8) return STATUS_INVALID_PARAMETER;
      return port.FreeResources(Get64(in, 0));
    case kIsochListen:
    case kIsochStop:
      // Only the handle in the first 8 bytes is used, though a 16-byte block is required.
      if (!in || inLength < 16) return STATUS_INVALID_PARAMETER;
      return code == kIsochListen ? port.Listen(Get64(in, 0)) : port.Stop(Get64(in, 0));
    case kGetMaxSpeedBetweenDevices: {
      // The speed goes to offset 520, near the end of the 528-byte block, so a shorter block
      // cannot take it.
      if (!in || inLength < 528 || outLength < 528) return STATUS_INVALID_PARAMETER;
      uint32_t speed = 0;
      NtStatus s = port.MaxSpeed(&speed);
      if (!NtSuccess(s)) return s;
      Put32(in, 520, speed);
      *info = 528;
      return s;
    }
    case kCancelIsochTransfer:
      return port.CancelTransfers();
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NtStatus DispatchControl(DeviceObject* device, Irp* irp) {
  Extension* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  const uint32_t code = loc->ioctl.code;
  if (ext->removed) return Finish(irp, STATUS_DEVICE_NOT_CONNECTED);
  // A write request without a file object is refused too, as there is no granted access to check.
  if (NeedsWriteAccess(code) && (!loc->file || !(loc->file->granted_access & kFileWriteAccess)))
    return Finish(irp, STATUS_ACCESS_DENIED);
  auto* in = static_cast<uint8_t*>(irp->system_buffer);
  // Kept out of Serve because the port receives the request itself. Its status is returned without
  // Finish; completing the request here as well would complete it twice.
  if (code == kIsochAttachBuffers) {
    if (!in || loc->ioctl.input_length < 32 || !irp->mdl) return Finish(irp, STATUS_INVALID_PARAMETER);
    auto* buffer = static_cast<uint8_t*>(MdlSystemAddress(irp->mdl));
    // The usable size comes from the MDL, not from the output length in the stack location.
    return ext->port->AttachBuffer(Get64(in, 0), irp, buffer, MdlByteCount(irp->mdl));
  }
  uint64_t info = 0;
  NtStatus s = Serve(ext, irp, loc->file, code, in, loc->ioctl.input_length, loc->ioctl.output_length, &info);
  return Finish(irp, s, info);
}

// Builds the device for one physical device: extension first, then the interface name, then the
// place in the stack. The interface stays off until IRP_MN_START_DEVICE.
NtStatus AddDevice(DriverObject* driver, DeviceObject* pdo) {
  DeviceObject* fdo = nullptr;
  NtStatus s = CreateDevice<Extension>(driver, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, false, &fdo);
  if (!NtSuccess(s)) return s;
  Extension* ext = Ext(fdo);
  ext->pdo = pdo;
  ext->port = static_cast<ieee1394bus::Port*>(pdo->bus_context);
  s = RegisterDeviceInterface(pdo, kInterfaceClass, &ext->name);
  if (!NtSuccess(s) || !ext->port) {
    DeleteDevice(fdo);
    return NtSuccess(s) ? STATUS_INVALID_DEVICE_REQUEST : s;
  }
  ext->lower = AttachDeviceToDeviceStack(fdo, pdo);
  // Null means the top of the stack is already marked deleted. The name is pool memory of its own,
  // so it is freed separately from the device.
  if (!ext->lower) {
    FreeUnicodeString(&ext->name);
    DeleteDevice(fdo);
    return STATUS_NO_SUCH_DEVICE;
  }
  fdo->flags |= DO_DIRECT_IO;
  // CreateDeviceRaw sets this flag; it is cleared last, once the extension is filled and the
  // device is attached.
  fdo->flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

}  // namespace

// A major code left without a routine is answered by CallDriver with
// STATUS_INVALID_DEVICE_REQUEST.
NtStatus DriverEntry(DriverObject* driver) {
  driver->name = "scanner1394";
  driver->major_function[IRP_MJ_CREATE] = DispatchFile;
  driver->major_function[IRP_MJ_CLOSE] = DispatchFile;
  driver->major_function[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->major_function[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->major_function[IRP_MJ_PNP] = DispatchPnp;
  driver->major_function[IRP_MJ_POWER] = DispatchPower;
  driver->add_device = AddDevice;
  return STATUS_SUCCESS;
}

}  // namespace devhost::ieee1394driver
