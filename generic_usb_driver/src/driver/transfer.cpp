// Staged pipe transfers, pipe reset and pipe abort.
#include <cstring>
#include <new>

#include "orvusb_internal.h"

namespace orvusb {

namespace {

using devhost::NtSuccess;
using devhost::STATUS_BUFFER_OVERFLOW;
using devhost::STATUS_CANCELLED;
using devhost::STATUS_INSUFFICIENT_RESOURCES;
using devhost::STATUS_INVALID_DEVICE_STATE;
using devhost::STATUS_INVALID_PARAMETER;
using devhost::STATUS_MORE_PROCESSING_REQUIRED;
using devhost::STATUS_PENDING;
using devhost::STATUS_SUCCESS;
using devhost::STATUS_UNSUCCESSFUL;

// An NtStatus, not to be mixed up with UsbdStatus::kTransactionError: Orvusb_StageComplete tests
// for both, since the error can arrive in the IRP status or in the URB status.
constexpr NtStatus kTransactionError = devhost::STATUS_END_OF_FILE;  // 0xC0000011, as the URB reports it

// Gives null when the table is absent or empty, so callers test the result before they index
// pipes.
UsbdInterfaceInformation* FirstInterface(ORVUSB_DEVICE_EXTENSION* ext) {
  return ext->InterfaceTable && ext->InterfaceCount ? ext->InterfaceTable[0] : nullptr;
}

// Also takes a half-built stage, whose later parts are still null. It does not unlink the stage,
// so a caller with a live StageList must have removed RequestLink first. The destructor is called
// by hand because the object was placed in pool memory.
void FreeStage(ORVUSB_STAGE_CONTEXT* stage) {
  if (stage->StageIrp) FreeIrp(stage->StageIrp);
  stage->StageIrp = nullptr;
  FreePoolAndClear(stage->StageUrb);
  if (stage->PartialMdl) FreeMdl(stage->PartialMdl);
  stage->PartialMdl = nullptr;
  stage->~ORVUSB_STAGE_CONTEXT();
  FreePool(stage);
}

uint16_t PipeUrbLength() {
  return GetUsbdiVersion() < 0x101 ? 36 : 40;
}

}  // namespace

// Takes one I/O count at entry. A refusal completes the IRP and gives the count back; otherwise
// the count passes to Orvusb_StartStagedTransfer and is dropped when the request completes. On
// return the IRP may already be finished, so the caller must not touch it.
NtStatus Orvusb_TransferPipe(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  Orvusb_IoIncrement(ext);
  auto refuse = [&](NtStatus status) {
    CompleteIrp(irp, status, 0);
    Orvusb_IoDecrement(ext);
    return status;
  };
  UsbdInterfaceInformation* itf = FirstInterface(ext);
  if (ext->PnpState != Working || !itf || !irp->system_buffer) return refuse(STATUS_INVALID_DEVICE_STATE);
  if (loc->ioctl.input_length < 4) return refuse(STATUS_INVALID_PARAMETER);
  uint32_t index;
  std::memcpy(&index, irp->system_buffer, 4);
  if (index >= itf->number_of_pipes) return refuse(STATUS_INVALID_DEVICE_STATE);
  UsbdPipeInformation* pipe = &itf->pipes[index];
  if ((pipe->pipe_type != PipeType::kBulk && pipe->pipe_type != PipeType::kInterrupt) || !pipe->pipe_handle)
    return refuse(STATUS_INVALID_DEVICE_STATE);
  const uint32_t length = irp->mdl ? MdlByteCount(irp->mdl) : 0;
  // Zero length succeeds without bus traffic, but only after the index and pipe checks, so a bad
  // pipe is still refused.
  if (length == 0) return refuse(STATUS_SUCCESS);
  return Orvusb_StartStagedTransfer(device, pipe, irp, length);
}

// Splits the request into stages of at most kStageBytes, builds them all, then sends them. length
// must not be zero: with no stages, nothing would ever complete the pending request.
NtStatus Orvusb_StartStagedTransfer(DeviceObject* device, UsbdPipeInformation* pipe, Irp* irp,
                                    uint32_t length) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  const bool out = CurrentStackLocation(irp)->ioctl.code == IOCTL_ORVUSB_SEND_BUFFER;
  const uint32_t flags = out ? USBD_SHORT_TRANSFER_OK : (USBD_SHORT_TRANSFER_OK | USBD_TRANSFER_DIRECTION_IN);
  // Rounds up without adding to length, which could overflow. A length of 2 * kStageBytes + 5
  // gives 3 stages, the last one of 5 bytes.
  const uint32_t stages = length / kStageBytes + (length % kStageBytes ? 1 : 0);
  auto* base = static_cast<uint8_t*>(MdlVirtualAddress(irp->mdl));

  // The context lives inside the IRP's own driver_context, so it needs no allocation but must be
  // destroyed before the IRP is completed.
  ORVUSB_TRANSFER_CONTEXT* ctx = new (irp->driver_context) ORVUSB_TRANSFER_CONTEXT();
  InitializeListHead(&ctx->StageList);
  ctx->ShortStageSeen = 0;
  ctx->CancelWalkStarted = 0;

  NtStatus failure = STATUS_SUCCESS;
  auto** table = static_cast<ORVUSB_STAGE_CONTEXT**>(AllocatePool(stages * sizeof(void*), TAG_STAGE_TABLE));
  uint32_t built = 0;
  if (!table) failure = STATUS_INSUFFICIENT_RESOURCES;
  // Nothing is sent until every stage exists, so a failed allocation can be undone with no stage
  // in flight.
  for (uint32_t i = 0; table && i < stages; ++i) {
    void* block = AllocatePool(sizeof(ORVUSB_STAGE_CONTEXT), TAG_STAGE);
    if (!block) {
      failure = STATUS_INSUFFICIENT_RESOURCES;
      break;
    }
    std::memset(block, 0, sizeof(ORVUSB_STAGE_CONTEXT));
    auto* stage = new (block) ORVUSB_STAGE_CONTEXT();
    stage->MainIrp = irp;
    stage->Extension = ext;
    InsertTailList(&ctx->StageList, &stage->RequestLink);
    InitializeListHead(&stage->CancelLink);
    // This reference belongs to Orvusb_StageComplete. A cancel walk adds its own while it works on
    // the stage.
    stage->ReferenceCount = 1;
    // Entered before the stage's parts are allocated, so the failure path also frees a stage that
    // is only partly built.
    table[built++] = stage;
    const uint32_t offset = i * kStageBytes;
    stage->StageLength = i + 1 < stages ? kStageBytes : length - offset;
    stage->StageIrp = AllocateIrp(ext->LowerDevice->stack_size);
    // Each allocation depends on the one before, so the single PartialMdl test below catches a
    // failure of any of the three.
    stage->StageUrb = stage->StageIrp ? static_cast<Urb*>(AllocatePool(sizeof(Urb), TAG_STAGE_URB)) : nullptr;
    stage->PartialMdl = stage->StageUrb ? AllocateMdl(base + offset, stage->StageLength) : nullptr;
    if (!stage->PartialMdl) {
      failure = STATUS_INSUFFICIENT_RESOURCES;
      break;
    }
    // The partial MDL describes this stage's slice of the caller's buffer, so data moves there
    // directly and needs no copy afterwards.
    BuildPartialMdl(irp->mdl, stage->PartialMdl, base + offset, stage->StageLength);
    std::memset(static_cast<void*>(stage->StageUrb), 0, sizeof(Urb));
    UrbBulkOrInterruptTransfer& b = stage->StageUrb->bulk;
    b.hdr.length = 128;
    b.hdr.function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    b.pipe = pipe->pipe_handle;
    b.transfer_buffer = nullptr;
    b.transfer_mdl = stage->PartialMdl;
    b.transfer_length = stage->StageLength;
    b.transfer_flags = flags;
    IoStackLocation* next = NextStackLocation(stage->StageIrp);
    next->major = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->ioctl.code = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->others.argument1 = stage->StageUrb;
    // The three flags ask for the routine on success, error and cancel. It has to run in all
    // cases, since it alone takes the stage off StageList.
    SetCompletionRoutine(stage->StageIrp, Orvusb_StageComplete, stage, true, true, true);
  }

  Irql irql;
  AcquireCancelSpinLock(&irql);
  // Catches a cancel that arrived while the stages were being built, before any cancel routine was
  // set to receive it.
  if (NtSuccess(failure) && irp->cancel) failure = STATUS_CANCELLED;
  if (NtSuccess(failure)) {
    // Set under the cancel spin lock, so a cancel that comes now finds the routine.
    MarkIrpPending(irp);
    SetCancelRoutine(irp, Orvusb_CancelTransfer);
  }
  ReleaseCancelSpinLock(irql);

  if (!NtSuccess(failure)) {
    for (uint32_t i = 0; i < built; ++i) FreeStage(table[i]);
    FreePoolAndClear(table);
    CompleteIrp(irp, failure, 0);
    Orvusb_IoDecrement(ext);
    return failure;
  }
  // Every stage is queued at once; the request may complete before the loop ends, so nothing
  // below touches it.
  for (uint32_t i = 0; i < built; ++i) {
    // Counted before the send because the stage may complete, and drop its count, inside
    // CallDriver. The loop uses the table since completions change StageList meanwhile.
    Orvusb_IoIncrement(ext);
    CallDriver(ext->LowerDevice, table[i]->StageIrp);
  }
  FreePool(table);
  return STATUS_PENDING;
}

// Adds one stage's result to the main request; the stage that empties StageList completes it. The
// sum and the first-failure rule build on the main io_status, which must start as STATUS_SUCCESS
// with zero information.
NtStatus Orvusb_StageComplete(DeviceObject*, Irp* stage_irp, void* context) {
  auto* stage = static_cast<ORVUSB_STAGE_CONTEXT*>(context);
  ORVUSB_DEVICE_EXTENSION* ext = stage->Extension;
  Irp* main = stage->MainIrp;
  ORVUSB_TRANSFER_CONTEXT* ctx = TransferContext(main);
  const NtStatus stage_status = stage_irp->io_status.status;
  const UsbdStatus urb_status = stage->StageUrb->hdr.status;

  Irql irql;
  // Stages can complete in parallel, so this lock guards the totals, the flags, the list and the
  // reference counts.
  AcquireCancelSpinLock(&irql);
  uint32_t bytes = 0;
  if (NtSuccess(stage_status) && urb_status == UsbdStatus::kSuccess)
    bytes = stage->StageUrb->bulk.transfer_length;
  main->io_status.information += bytes;
  // Set when the stages still queued should be cancelled. Other failures are recorded, but leave
  // the rest running.
  bool breaks = stage_status == STATUS_BUFFER_OVERFLOW || stage_status == kTransactionError;
  // The first failure of a stage is the request's status.
  if (urb_status == UsbdStatus::kTransactionError) {
    if (main->io_status.status == STATUS_SUCCESS) main->io_status.status = kTransactionError;
    breaks = true;
  } else if (NtSuccess(stage_status)) {
    // If a 200-byte last stage receives 3 bytes, information grows by 3 and the status becomes
    // STATUS_BUFFER_OVERFLOW. Stages cancelled as a result do not overwrite it, as it is no longer
    // STATUS_SUCCESS.
    if (!ctx->ShortStageSeen && bytes < stage->StageLength) {
      ctx->ShortStageSeen = 1;
      if (main->io_status.status == STATUS_SUCCESS) main->io_status.status = STATUS_BUFFER_OVERFLOW;
      breaks = true;
    }
  } else if (main->io_status.status == STATUS_SUCCESS) {
    main->io_status.status = stage_status;
  }

  RemoveEntryList(&stage->RequestLink);
  const bool last = IsListEmpty(&ctx->StageList);
  // Done under the lock, so no cancel can enter once this stage has taken over completing the
  // request.
  if (last) SetCancelRoutine(main, nullptr);

  // A count still above zero means a cancel walk has already begun, so a break needs no second
  // one.
  if (--stage->ReferenceCount == 0) {
    if (breaks && !last) {
      // Orvusb_CancelTransfer releases the lock at the level stored here, just as when the system
      // calls it.
      main->cancel_irql = irql;
      Orvusb_CancelTransfer(nullptr, main);  // releases the lock
    } else {
      ReleaseCancelSpinLock(irql);
    }
    FreeStage(stage);
    Orvusb_IoDecrement(ext);
  } else {
    ReleaseCancelSpinLock(irql);  // the cancel walk holds the stage and frees it
  }

  if (last) {
    NtStatus& status = main->io_status.status;
    if ((status == STATUS_SUCCESS || status == STATUS_BUFFER_OVERFLOW) && ctx->ShortStageSeen)
      status = STATUS_BUFFER_OVERFLOW;
    // Must precede CompleteRequest, after which the IRP holding the context is no longer ours.
    ctx->~ORVUSB_TRANSFER_CONTEXT();
    CompleteRequest(main);
    Orvusb_IoDecrement(ext);
  }
  // Keeps the I/O manager away from the stage IRP, which may already be freed.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Entered with the cancel spin lock held, either for a caller's cancel or from
// Orvusb_StageComplete, and releases it on every path. Only the first entry walks the stages.
void Orvusb_CancelTransfer(DeviceObject*, Irp* irp) {
  ORVUSB_TRANSFER_CONTEXT* ctx = TransferContext(irp);
  const Irql irql = irp->cancel_irql;
  if (ctx->CancelWalkStarted) {
    ReleaseCancelSpinLock(irql);
    return;
  }
  ctx->CancelWalkStarted = 1;
  ListEntry collected;
  InitializeListHead(&collected);
  for (ListEntry* e = ctx->StageList.flink; e != &ctx->StageList; e = e->flink) {
    auto* stage = ORVUSB_CONTAINING_RECORD(e, ORVUSB_STAGE_CONTEXT, RequestLink);
    // The extra reference keeps the stage allocated after the lock is dropped, even if it
    // completes meanwhile. CancelLink is separate from RequestLink, so completion can still unlink
    // it from StageList.
    ++stage->ReferenceCount;
    InsertTailList(&collected, &stage->CancelLink);
  }
  // CancelIrp may run Orvusb_StageComplete at once, which takes this same lock. From here on
  // neither irp nor ctx may be used, as the last stage can complete the request.
  ReleaseCancelSpinLock(irql);
  while (!IsListEmpty(&collected)) {
    ListEntry* e = collected.flink;
    RemoveEntryList(e);
    auto* stage = ORVUSB_CONTAINING_RECORD(e, ORVUSB_STAGE_CONTEXT, CancelLink);
    CancelIrp(stage->StageIrp);
    if (--stage->ReferenceCount == 0) {
      ORVUSB_DEVICE_EXTENSION* ext = stage->Extension;
      FreeStage(stage);
      Orvusb_IoDecrement(ext);
    }
  }
}

// Returns the status and leaves completing the IRP to the caller, unlike Orvusb_TransferPipe. An
// index out of range is STATUS_INVALID_PARAMETER here, but STATUS_INVALID_DEVICE_STATE there.
NtStatus Orvusb_ResetPipe(DeviceObject* device, Irp* irp) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  IoStackLocation* loc = CurrentStackLocation(irp);
  UsbdInterfaceInformation* itf = FirstInterface(ext);
  if (!irp->system_buffer || !itf) return STATUS_UNSUCCESSFUL;
  if (loc->ioctl.input_length < 4) return STATUS_INVALID_PARAMETER;
  uint32_t index;
  std::memcpy(&index, irp->system_buffer, 4);
  if (index >= itf->number_of_pipes) return STATUS_INVALID_PARAMETER;
  UsbdPipeInformation* pipe = &itf->pipes[index];
  if (!pipe->pipe_handle) return STATUS_INVALID_DEVICE_STATE;
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
  urb->hdr.length = PipeUrbLength();
  urb->hdr.function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
  urb->pipe_request.pipe = pipe->pipe_handle;
  NtStatus status = Orvusb_SubmitUrbSync(device, urb);
  FreePool(urb);
  return status;
}

// A bad index, a missing handle or a failed allocation ends quietly, as there is no status to
// return.
void Orvusb_AbortPipe(DeviceObject* device, uint32_t pipe_index) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  UsbdInterfaceInformation* itf = FirstInterface(ext);
  if (!itf || pipe_index >= itf->number_of_pipes || !itf->pipes[pipe_index].pipe_handle) return;
  Urb* urb = AllocateUrb(TAG_GEN);
  if (!urb) return;
  urb->hdr.length = PipeUrbLength();
  urb->hdr.function = URB_FUNCTION_ABORT_PIPE;
  urb->pipe_request.pipe = itf->pipes[pipe_index].pipe_handle;
  Orvusb_SubmitUrbSync(device, urb);
  FreePool(urb);
}

NtStatus Orvusb_AbortPipes(DeviceObject* device) {
  ORVUSB_DEVICE_EXTENSION* ext = Ext(device);
  NtStatus status = STATUS_SUCCESS;
  // Each slot below PipeCount must hold a pipe, since it is dereferenced unchecked. A failed
  // allocation skips that pipe, and the walk goes on to the others.
  for (uint32_t i = 0; i < ext->PipeCount && i < kMaxPipeSlots; ++i) {
    Urb* urb = AllocateUrb(TAG_GEN);
    if (!urb) {
      status = STATUS_INSUFFICIENT_RESOURCES;
      continue;
    }
    urb->hdr.length = 40;
    urb->hdr.function = URB_FUNCTION_ABORT_PIPE;
    urb->pipe_request.pipe = ext->PipeSlots[i]->pipe_handle;
    status = Orvusb_SubmitUrbSync(device, urb);
    FreePool(urb);
  }
  return status;
}

}  // namespace orvusb
