// PnP states, the PnP dispatch and the outstanding-request count.
#include "orvusb_internal.h"

namespace orvusb {

namespace {
using devhost::NtSuccess;
using devhost::STATUS_DELETE_PENDING;
using devhost::STATUS_DEVICE_BUSY;
using devhost::STATUS_SUCCESS;
using devhost::STATUS_UNSUCCESSFUL;

// Hands the request over for good; no completion routine brings it back.
NtStatus PassDown(ORVUSB_DEVICE_EXTENSION* ext, Irp* irp) {
  SkipCurrentStackLocation(irp);
  return CallDriver(ext->LowerDevice, irp);
}

NtStatus SucceedAndPassDown(ORVUSB_DEVICE_EXTENSION* ext, Irp* irp) {
  irp->io_status.status = STATUS_SUCCESS;
  irp->io_status.information = 0;
  return PassDown(ext, irp);
}

// Query-stop and query-remove: the new state refuses new requests; then wait (bounded) for
// the ones in flight. A device still busy after the wait refuses the query.
NtStatus QueryStopOrRemove(ORVUSB_DEVICE_EXTENSION* ext, Irp* irp, OrvusbPnpState state) {
  // Must come before the wait: otherwise new requests could keep entering and the count might not
  // fall.
  Orvusb_SetPnpState(ext, state);
  // Gives back the count taken by Orvusb_DispatchPnp, which returns directly for these queries. An
  // idle device goes 1, 2, then 1 again, which sets StopEvent; without this the query would wait
  // for itself.
  Orvusb_IoDecrement(ext);
  // On a timeout the earlier state returns, so the device takes requests again, and the query ends
  // here without reaching the lower drivers.
  if (ext->StopEvent.Wait(kQueryWaitMs) == STATUS_TIMEOUT) {
    Orvusb_RestorePnpState(ext);
    return CompleteIrp(irp, STATUS_DEVICE_BUSY, 0);
  }
  // Leave the event as the count says: it stays set while nothing is in flight.
  Irql irql;
  // The wait above consumed the signal. It is set again under the lock, so that a request arriving
  // at the same time cannot be missed.
  ext->IoCountLock.Acquire(&irql);
  if (ext->IoCount <= 1) ext->StopEvent.Set();
  ext->IoCountLock.Release(irql);
  return SucceedAndPassDown(ext, irp);
}

// Ends the wait-wake request and closes the state to new requests before the configuration is
// released. The result of the release is the status that travels down with the request.
NtStatus StopDevice(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  if (ext->RemoteWakeup) Orvusb_CancelWaitWake(ext);
  Orvusb_SetPnpState(ext, Stopped);
  NtStatus release = Orvusb_ReleaseConfiguration(device);
  irp->io_status.status = release;
  irp->io_status.information = 0;
  return PassDown(ext, irp);
}

NtStatus CancelRemoveDevice(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  if (ext->PnpState != PendingRemove) return SucceedAndPassDown(ext, irp);
  // The lower drivers go first, and the state is restored only if they succeed, so no request is
  // let in above a stack that is not ready.
  NtStatus status = Orvusb_ForwardAndWait(device, irp);
  if (NtSuccess(status)) Orvusb_RestorePnpState(ext);
  return CompleteIrp(irp, status, 0);
}

NtStatus CancelStopDevice(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  if (ext->PnpState != PendingStop) {
    irp->io_status.status = STATUS_SUCCESS;
    irp->io_status.information = 0;
  }
  NtStatus status = Orvusb_ForwardAndWait(device, irp);
  // The state is tested again because this path also forwards requests that found the device in
  // another state; those must not undo an unrelated change.
  if (NtSuccess(status) && ext->PnpState == PendingStop) Orvusb_RestorePnpState(ext);
  return CompleteIrp(irp, status, 0);
}

void DisableInterface(ORVUSB_DEVICE_EXTENSION* ext) {
  // A null buffer means there is no registered name to switch off.
  if (ext->InterfaceName.buffer) {
    SetDeviceInterfaceState(&ext->InterfaceName, false);
    FreeUnicodeString(&ext->InterfaceName);
  }
}

NtStatus SurpriseRemoval(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  if (ext->RemoteWakeup) Orvusb_CancelWaitWake(ext);
  // Set before the pipes are aborted, so that no new device control request is admitted behind the
  // abort.
  Orvusb_SetPnpState(ext, SurpriseRemoved);
  DisableInterface(ext);
  Orvusb_AbortPipes(device);
  return SucceedAndPassDown(ext, irp);
}

NtStatus RemoveDevice(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  // After a surprise removal these steps have already been done and are not repeated.
  if (ext->PnpState != SurpriseRemoved) {
    if (ext->RemoteWakeup) Orvusb_CancelWaitWake(ext);
    DisableInterface(ext);
    Orvusb_AbortPipes(device);
  }
  Orvusb_SetPnpState(ext, Removed);
  // Two counts are given up: the one from Orvusb_DispatchPnp and the device object's own from
  // AddDevice. An idle device goes 2, 1, 0; with one more request in flight it goes 3, 2, 1 and
  // that request brings it to 0.
  Orvusb_IoDecrement(ext);
  Orvusb_IoDecrement(ext);
  ext->RemoveEvent.Wait(-1);
  // Freed only after the wait, since requests in flight may still use the pipe data.
  Orvusb_FreeInterfaceInfo(device);
  NtStatus status = SucceedAndPassDown(ext, irp);
  // Read before DeleteDevice, which takes the extension with it. For the same reason the
  // dispatcher returns at once and does not touch ext again.
  DeviceObject* lower = ext->LowerDevice;
  DetachDevice(lower);
  DeleteDevice(device);
  return status;
}

// Leaves the completion to Orvusb_DispatchPnp on success and failure alike.
NtStatus QueryCapabilities(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  DeviceCapabilities* caps = CurrentStackLocation(irp)->capabilities.capabilities;
  if (!caps || caps->version < 1 || caps->size < sizeof(DeviceCapabilities)) return STATUS_UNSUCCESSFUL;
  caps->flags |= kCapSurpriseRemovalOK;
  irp->io_status.status = STATUS_SUCCESS;
  NtStatus status = Orvusb_ForwardAndWait(device, irp);
  if (NtSuccess(status)) {
    ext->Capabilities = *caps;
    // Set a second time because the lower drivers may have rewritten the flags. The copy kept in
    // ext holds their answer.
    caps->flags |= kCapSurpriseRemovalOK;
  }
  return status;
}

}  // namespace

int32_t Orvusb_IoIncrement(ORVUSB_DEVICE_EXTENSION* ext) {
  Irql irql;
  ext->IoCountLock.Acquire(&irql);
  int32_t n = ++ext->IoCount;
  // Only the step from 1 to 2 leaves the idle state; at higher counts the event is already reset.
  if (n == 2) ext->StopEvent.Reset();
  ext->IoCountLock.Release(irql);
  return n;
}

int32_t Orvusb_IoDecrement(ORVUSB_DEVICE_EXTENSION* ext) {
  Irql irql;
  ext->IoCountLock.Acquire(&irql);
  int32_t n = --ext->IoCount;
  // At 1 only the device object's own count is left, so stop waiters may run; 0 is reached only
  // during removal.
  if (n == 1) ext->StopEvent.Set();
  if (n == 0) ext->RemoveEvent.Set();
  ext->IoCountLock.Release(irql);
  return n;
}

void Orvusb_SetPnpState(ORVUSB_DEVICE_EXTENSION* ext, OrvusbPnpState state) {
  Irql irql;
  ext->PnpStateLock.Acquire(&irql);
  ext->PreviousPnpState = ext->PnpState.load();
  ext->PnpState = state;
  ext->PnpStateLock.Release(irql);
}

// Swaps the two states. After Working to PendingStop, this gives Working again and keeps
// PendingStop as the previous state, so a second call would bring PendingStop back.
void Orvusb_RestorePnpState(ORVUSB_DEVICE_EXTENSION* ext) {
  Irql irql;
  ext->PnpStateLock.Acquire(&irql);
  const uint32_t previous = ext->PreviousPnpState;
  ext->PreviousPnpState = ext->PnpState.load();
  ext->PnpState = previous;
  ext->PnpStateLock.Release(irql);
}

// Holds a count while the request is handled. The remove and both query cases return directly
// because they have given that count back themselves; the others reach the decrement at the end.
NtStatus Orvusb_DispatchPnp(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  if (ext->PnpState == Removed) return CompleteIrp(irp, STATUS_DELETE_PENDING, 0);
  Orvusb_IoIncrement(ext);
  const uint8_t minor = CurrentStackLocation(irp)->minor;
  NtStatus status;
  switch (minor) {
    case IRP_MN_START_DEVICE:
      status = Orvusb_StartDevice(device, irp);
      // Start and query-capabilities are completed here because their handlers leave the request
      // open; the other handlers complete it or pass it down.
      CompleteIrp(irp, status, 0);
      break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return QueryStopOrRemove(ext, irp, PendingRemove);
    case IRP_MN_QUERY_STOP_DEVICE:
      return QueryStopOrRemove(ext, irp, PendingStop);
    case IRP_MN_REMOVE_DEVICE:
      return RemoveDevice(device, irp);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      status = CancelRemoveDevice(device, irp);
      break;
    case IRP_MN_STOP_DEVICE:
      status = StopDevice(device, irp);
      break;
    case IRP_MN_CANCEL_STOP_DEVICE:
      status = CancelStopDevice(device, irp);
      break;
    case IRP_MN_QUERY_CAPABILITIES:
      status = QueryCapabilities(device, irp);
      CompleteIrp(irp, status, 0);
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      status = SurpriseRemoval(device, irp);
      break;
    default:
      status = PassDown(ext, irp);
      break;
  }
  Orvusb_IoDecrement(ext);
  return status;
}

}  // namespace orvusb
