// Power policy: system to device power requests, power-down after the pipes are quiet, and
// the wait-wake request.
#include <new>

#include "orvusb_internal.h"

namespace orvusb {

namespace {

using devhost::NtSuccess;
using devhost::STATUS_CANCELLED;
using devhost::STATUS_DELETE_PENDING;
using devhost::STATUS_DEVICE_BUSY;
using devhost::STATUS_INSUFFICIENT_RESOURCES;
using devhost::STATUS_MORE_PROCESSING_REQUIRED;
using devhost::STATUS_PENDING;
using devhost::STATUS_SUCCESS;

// Carries a system request across the device request made for it. It is freed by the callback, or
// at once if the device request could not be made.
struct DevicePowerRecord {
  DeviceObject* device;
  Irp* system_irp;
};

struct PowerDownRecord {
  DeviceObject* device;
  Irp* device_irp;
  WorkItem* item;
};

NtStatus Orvusb_SystemPowerComplete(DeviceObject* device, Irp* irp, void* context);
NtStatus Orvusb_DevicePowerUpComplete(DeviceObject* device, Irp* irp, void* context);
NtStatus Orvusb_DevicePowerDownComplete(DeviceObject* device, Irp* irp, void* context);
NtStatus Orvusb_WaitWakeIrpComplete(DeviceObject* device, Irp* irp, void* context);
void Orvusb_DevicePowerRequestComplete(DeviceObject* device, uint8_t minor, uint32_t state, void* context,
                                       const IoStatusBlock* status);
void Orvusb_WaitWakeCallback(DeviceObject* device, uint8_t minor, uint32_t state, void* context,
                             const IoStatusBlock* status);
void Orvusb_PowerUpRequestComplete(DeviceObject* device, uint8_t minor, uint32_t state, void* context,
                                   const IoStatusBlock* status);
void Orvusb_PowerDownWorkItem(DeviceObject* device, void* context);

// The device state for a system state, from the capabilities (D3 for sleep, D0 for working
// while the lower drivers have not told).
DevicePowerState DeviceStateFor(ORVUSB_DEVICE_EXTENSION* ext, SystemPowerState system) {
  // The bound keeps the table index valid, and a state outside it maps to D3. An entry of D2 is
  // used as it stands, while an unspecified entry becomes D0 for the working state and D3 for the
  // others.
  DevicePowerState d = system < PowerSystemMaximum ? ext->Capabilities.device_state[system] : PowerDeviceD3;
  if (d == PowerDeviceUnspecified) d = system == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
  return d;
}

// Asks for the device power change that fits a system request. The system request and its count
// stay open until Orvusb_DevicePowerRequestComplete finishes them, or are finished below if the
// request cannot be made.
void Orvusb_RequestDevicePower(DeviceObject* device, Irp* system_irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(system_irp);
  const DevicePowerState state = DeviceStateFor(ext, loc->power.state);
  NtStatus status = STATUS_INSUFFICIENT_RESOURCES;
  auto* record = static_cast<DevicePowerRecord*>(AllocatePool(sizeof(DevicePowerRecord), TAG_POWER));
  if (record) {
    record->device = device;
    record->system_irp = system_irp;
    // The minor code is passed on, so a system query leads to a device query and a system set to a
    // device set. The new request then arrives in Orvusb_DispatchPower like other power requests.
    status = RequestPowerIrp(ext->PhysicalDevice, loc->minor, state, Orvusb_DevicePowerRequestComplete,
                             record, nullptr);
    // From here the record and the system request belong to the callback, which may already have
    // run, so neither may be touched.
    if (NtSuccess(status)) return;
    FreePool(record);
  }
  StartNextPowerIrp(system_irp);
  CompleteIrp(system_irp, status, 0);
  Orvusb_IoDecrement(ext);
}

// Ends the system request with the result of the device request, then gives back the count the
// system request has held since dispatch.
void Orvusb_DevicePowerRequestComplete(DeviceObject*, uint8_t, uint32_t, void* context,
                                       const IoStatusBlock* status) {
  auto* record = static_cast<DevicePowerRecord*>(context);
  ORVUSB_DEVICE_EXTENSION* ext = Ext(record->device);
  Irp* system_irp = record->system_irp;
  FreePool(record);
  StartNextPowerIrp(system_irp);
  CompleteIrp(system_irp, status->status, 0);
  Orvusb_IoDecrement(ext);
}

// Runs when the lower drivers have finished a system query or a change to the working state, and
// follows it with the matching device request.
NtStatus Orvusb_SystemPowerComplete(DeviceObject*, Irp* irp, void* context) {
  auto* ext = static_cast<ORVUSB_DEVICE_EXTENSION*>(context);
  // A failure below ends the matter: no device request is made, and the request completes normally
  // with the status it has.
  if (!NtSuccess(irp->io_status.status)) {
    StartNextPowerIrp(irp);
    Orvusb_IoDecrement(ext);
    return STATUS_SUCCESS;
  }
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (loc->minor == IRP_MN_SET_POWER) ext->SystemPowerState = loc->power.state;
  Orvusb_RequestDevicePower(ext->SelfDevice, irp);
  // Stops the completion here, because the system request must stay open until the device request
  // has ended.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Runs after the lower drivers have powered up, so the D0 state that admits device control
// requests is recorded only when the hardware is reachable.
NtStatus Orvusb_DevicePowerUpComplete(DeviceObject*, Irp* irp, void* context) {
  auto* ext = static_cast<ORVUSB_DEVICE_EXTENSION*>(context);
  StartNextPowerIrp(irp);
  if (!NtSuccess(irp->io_status.status)) {
    Orvusb_IoDecrement(ext);
    return STATUS_SUCCESS;
  }
  const uint32_t state = CurrentStackLocation(irp)->power.state;
  ext->DevicePowerState = state;
  SetPowerState(ext->SelfDevice, PowerStateType::kDevice, state);
  // The request is completed here, so the return value below must stop the completion already
  // under way. Its stack location was read beforehand, as it is not valid after this call.
  CompleteIrp(irp, STATUS_SUCCESS, 0);
  Orvusb_IoDecrement(ext);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NtStatus Orvusb_DevicePowerDownComplete(DeviceObject*, Irp* irp, void* context) {
  auto* ext = static_cast<ORVUSB_DEVICE_EXTENSION*>(context);
  // The recorded state changes only if the lower drivers succeeded; after a failure the old one
  // stays.
  if (NtSuccess(irp->io_status.status)) {
    const uint32_t state = CurrentStackLocation(irp)->power.state;
    ext->DevicePowerState = state;
    SetPowerState(ext->SelfDevice, PowerStateType::kDevice, state);
  }
  StartNextPowerIrp(irp);
  Orvusb_IoDecrement(ext);
  return STATUS_SUCCESS;
}

// Runs on a worker thread because it may wait without limit for requests in flight, which must not
// be done in the power dispatch path.
void Orvusb_PowerDownWorkItem(DeviceObject* device, void* context) {
  auto* record = static_cast<PowerDownRecord*>(context);
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  Irp* irp = record->device_irp;
  // The system request this one serves holds a count of its own, so giving up this request's
  // and the device object's counts leaves 1 exactly when nothing else is in flight.
  Orvusb_IoDecrement(ext);
  // With nothing else in flight the count is 3: device object, system request and this request.
  // The two decrements bring it to 1, which sets StopEvent. One transfer still running keeps it at
  // 2 until that transfer ends.
  Orvusb_IoDecrement(ext);
  // Makes the transfers in flight end, so that the wait below does not depend on the device
  // sending data.
  Orvusb_AbortPipes(device);
  ext->StopEvent.Wait(-1);
  // Takes both counts again before the request goes down: the completion routine gives one back,
  // and the other is the device object's. The step from 1 to 2 also resets StopEvent.
  Orvusb_IoIncrement(ext);
  Orvusb_IoIncrement(ext);
  CopyCurrentStackLocationToNext(irp);
  SetCompletionRoutine(irp, Orvusb_DevicePowerDownComplete, ext, true, true, true);
  PoCallDriver(ext->LowerDevice, irp);
  // The request may already be complete at this point, so only the work item and the record, which
  // this routine owns, are used.
  FreeWorkItem(record->item);
  FreePool(record);
}

// Power-up goes to the lower drivers first and is recorded on completion. Power-down first has to
// quiet the pipes, so it is moved to a work item. The caller has marked the request pending, so
// each path returns STATUS_PENDING.
NtStatus Orvusb_DeviceSetPower(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (loc->power.state == PowerDeviceD0) {
    CopyCurrentStackLocationToNext(irp);
    SetCompletionRoutine(irp, Orvusb_DevicePowerUpComplete, ext, true, true, true);
    PoCallDriver(ext->LowerDevice, irp);
    return STATUS_PENDING;
  }
  auto* record = static_cast<PowerDownRecord*>(AllocatePool(sizeof(PowerDownRecord), TAG_POWER));
  WorkItem* item = record ? AllocateWorkItem(device) : nullptr;
  if (!item) {
    // record is null if its own allocation failed and set if only the work item was missing; both
    // cases end here.
    FreePoolAndClear(record);
    StartNextPowerIrp(irp);
    CompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    Orvusb_IoDecrement(ext);
    return STATUS_PENDING;
  }
  record->device = device;
  record->device_irp = irp;
  record->item = item;
  // The worker now owns the record, the item and the request, and the count taken in dispatch
  // travels with them.
  QueueWorkItem(item, Orvusb_PowerDownWorkItem, record);
  return STATUS_PENDING;
}

NtStatus Orvusb_WaitWakeIrpComplete(DeviceObject*, Irp* irp, void* context) {
  auto* ext = static_cast<ORVUSB_DEVICE_EXTENSION*>(context);
  // Getting the request back means no canceller has taken it. The exchange also empties the slot,
  // so a later cancel finds nothing.
  if (ext->WaitWakeIrp.exchange(nullptr) == irp) {
    StartNextPowerIrp(irp);
    return STATUS_SUCCESS;  // still ours: completes normally
  }
  // The canceller has taken it: the second of the two finishes the request.
  if (ext->WaitWakeClaimed.exchange(1) == 0) return STATUS_MORE_PROCESSING_REQUIRED;
  // The canceller has been here first and has left the request alone since, so it completes
  // normally with the cancelled status.
  StartNextPowerIrp(irp);
  irp->io_status.status = STATUS_CANCELLED;
  return STATUS_SUCCESS;
}

// Called when the wait-wake request has ended. If it succeeded and the device is not in D0, the
// device is powered up and a new wait-wake is issued while remote wakeup stays on.
void Orvusb_WaitWakeCallback(DeviceObject*, uint8_t, uint32_t, void* context, const IoStatusBlock* status) {
  auto* ext = static_cast<ORVUSB_DEVICE_EXTENSION*>(context);
  // Cleared first, because Orvusb_IssueWaitWake below would otherwise be refused as busy.
  ext->WaitWakeOutstanding.exchange(0);
  if (!NtSuccess(status->status) || ext->DevicePowerState == PowerDeviceD0) return;
  // Held for the power-up request and given back by Orvusb_PowerUpRequestComplete, or just below
  // if the request could not be made.
  Orvusb_IoIncrement(ext);
  NtStatus s = RequestPowerIrp(ext->PhysicalDevice, IRP_MN_SET_POWER, PowerDeviceD0,
                               Orvusb_PowerUpRequestComplete, ext, nullptr);
  if (!NtSuccess(s)) Orvusb_IoDecrement(ext);
  if (ext->RemoteWakeup) Orvusb_IssueWaitWake(ext);
}

void Orvusb_PowerUpRequestComplete(DeviceObject*, uint8_t, uint32_t, void* context, const IoStatusBlock*) {
  Orvusb_IoDecrement(static_cast<ORVUSB_DEVICE_EXTENSION*>(context));
}

}  // namespace

// Starts one wait-wake request for the deepest system state the device can wake from. The request
// itself comes back through Orvusb_DispatchPower, which stores it in WaitWakeIrp.
NtStatus Orvusb_IssueWaitWake(ORVUSB_DEVICE_EXTENSION* ext) {
  if (ext->WaitWakeOutstanding.exchange(1)) return STATUS_DEVICE_BUSY;
  // Both flags are cleared before the request is made, since marks left from an earlier round
  // would cancel or wrongly finish the new one.
  ext->WaitWakeClaimed.exchange(0);
  ext->WaitWakeCancelRequested.exchange(0);
  NtStatus s = RequestPowerIrp(ext->PhysicalDevice, IRP_MN_WAIT_WAKE, ext->Capabilities.system_wake,
                               Orvusb_WaitWakeCallback, ext, nullptr);
  // No callback will come for a request that was not made, so the mark is taken back here.
  if (!NtSuccess(s)) ext->WaitWakeOutstanding.exchange(0);
  return s;
}

void Orvusb_CancelWaitWake(ORVUSB_DEVICE_EXTENSION* ext) {
  // Set before the slot is emptied. If the dispatch routine has not stored the request yet, it
  // will see this flag and cancel the request itself.
  ext->WaitWakeCancelRequested.exchange(1);
  Irp* irp = ext->WaitWakeIrp.exchange(nullptr);
  if (!irp) return;
  CancelIrp(irp);
  // Finding 1 means the completion routine ran during CancelIrp and held the request, so it is
  // completed here. Finding 0 leaves that to the completion routine.
  if (ext->WaitWakeClaimed.exchange(1) == 1) {
    StartNextPowerIrp(irp);
    CompleteIrp(irp, STATUS_CANCELLED, 0);
  }
}

// Routes power requests by minor code. The count taken here is returned before leaving for
// wait-wake and passed-down requests; set requests and system queries carry it until they are
// finished.
NtStatus Orvusb_DispatchPower(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (ext->PnpState == Removed) {
    StartNextPowerIrp(irp);
    return CompleteIrp(irp, STATUS_DELETE_PENDING, 0);
  }
  // Before the device is started there is no power policy to apply, so the request goes straight
  // down without being counted.
  if (ext->PnpState == NotStarted) {
    StartNextPowerIrp(irp);
    SkipCurrentStackLocation(irp);
    return PoCallDriver(ext->LowerDevice, irp);
  }
  Orvusb_IoIncrement(ext);
  switch (loc->minor) {
    case IRP_MN_WAIT_WAKE: {
      // Stored before the flag is tested, the reverse of the order in Orvusb_CancelWaitWake, so at
      // least one side sees the other. The second exchange makes sure only one of them takes the
      // request.
      ext->WaitWakeIrp.exchange(irp);
      if (ext->WaitWakeCancelRequested.exchange(1) && ext->WaitWakeIrp.exchange(nullptr) == irp) {
        StartNextPowerIrp(irp);
        CompleteIrp(irp, STATUS_CANCELLED, 0);
        Orvusb_IoDecrement(ext);
        return STATUS_CANCELLED;
      }
      MarkIrpPending(irp);
      CopyCurrentStackLocationToNext(irp);
      SetCompletionRoutine(irp, Orvusb_WaitWakeIrpComplete, ext, true, true, true);
      PoCallDriver(ext->LowerDevice, irp);
      // Given back although the request is still open: a wait-wake can last indefinitely and would
      // otherwise hold up stop, removal and power-down.
      Orvusb_IoDecrement(ext);
      return STATUS_PENDING;
    }
    case IRP_MN_SET_POWER:
      MarkIrpPending(irp);
      if (loc->power.type == PowerStateType::kSystem) {
        if (loc->power.state == PowerSystemWorking) {
          // Waking starts with the lower drivers; Orvusb_SystemPowerComplete asks for the device
          // power change once they are done.
          CopyCurrentStackLocationToNext(irp);
          SetCompletionRoutine(irp, Orvusb_SystemPowerComplete, ext, true, true, true);
          PoCallDriver(ext->LowerDevice, irp);
        } else {
          Orvusb_RequestDevicePower(device, irp);
        }
      } else {
        Orvusb_DeviceSetPower(device, irp);
      }
      return STATUS_PENDING;
    case IRP_MN_QUERY_POWER:
      if (loc->power.type == PowerStateType::kSystem) {
        MarkIrpPending(irp);
        const uint32_t queried = loc->power.state;
        // Deeper sleep states have larger values. If the deepest wake state is sleeping 3, a query
        // for sleeping 3 arms the wait-wake and one for hibernate cancels it.
        if (queried > ext->SystemPowerState && ext->RemoteWakeup) {
          if (queried <= ext->Capabilities.system_wake)
            Orvusb_IssueWaitWake(ext);
          else
            Orvusb_CancelWaitWake(ext);
        }
        CopyCurrentStackLocationToNext(irp);
        SetCompletionRoutine(irp, Orvusb_SystemPowerComplete, ext, true, true, true);
        PoCallDriver(ext->LowerDevice, irp);
        return STATUS_PENDING;
      } else {
        // A device power query is agreed to at once and passed down; it needs no completion
        // routine, so the count is returned right after the call.
        irp->io_status.status = STATUS_SUCCESS;
        StartNextPowerIrp(irp);
        SkipCurrentStackLocation(irp);
        NtStatus s = PoCallDriver(ext->LowerDevice, irp);
        Orvusb_IoDecrement(ext);
        return s;
      }
    default: {
      // Unknown minor codes still have to release the next power request and reach the lower
      // driver.
      StartNextPowerIrp(irp);
      SkipCurrentStackLocation(irp);
      NtStatus s = PoCallDriver(ext->LowerDevice, irp);
      Orvusb_IoDecrement(ext);
      return s;
    }
  }
}

}  // namespace orvusb
