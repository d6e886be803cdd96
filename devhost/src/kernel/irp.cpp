// Request packets: allocation, stack locations, passing down, completion and cancellation.
#include <cstdlib>
#include <new>

#include "kernel_internal.h"

namespace devhost::km {

namespace {
constexpr uint32_t kIrpTag = MakeTag("Irp ");
constexpr uint32_t kMdlTag = MakeTag("Mdl ");

// Rounds the header up so the stack locations behind it are aligned: 100 bytes with an alignment
// of 8 would give 104.
size_t IrpHeaderBytes() {
  return (sizeof(Irp) + alignof(IoStackLocation) - 1) / alignof(IoStackLocation) * alignof(IoStackLocation);
}
}  // namespace

namespace {
// Places the request and its stack locations in one block, so a single FreePool releases both.
// Requests made with injectable false are not hit by the pool's injected failures.
Irp* MakeIrp(int8_t stack_size, bool injectable) {
  if (stack_size < 1) return nullptr;
  const size_t bytes = IrpHeaderBytes() + stack_size * sizeof(IoStackLocation);
  void* block = injectable ? AllocatePool(bytes, kIrpTag) : internal::AllocateInternal(bytes, kIrpTag);
  if (!block) return nullptr;
  Irp* irp = new (block) Irp();
  irp->stack = reinterpret_cast<IoStackLocation*>(static_cast<uint8_t*>(block) + IrpHeaderBytes());
  for (int i = 0; i < stack_size; ++i) new (&irp->stack[i]) IoStackLocation();
  irp->stack_count = stack_size;
  // One past the top location, meaning no driver has the request yet. With two locations it starts
  // at 3, and the first CallDriver moves it to 2.
  irp->current_location = stack_size + 1;
  return irp;
}
}  // namespace

Irp* AllocateIrp(int8_t stack_size) {
  return MakeIrp(stack_size, true);
}
Irp* internal::AllocateIrpInternal(int8_t stack_size) {
  return MakeIrp(stack_size, false);
}

void FreeIrp(Irp* irp) {
  if (!irp) return;
  irp->~Irp();
  FreePool(irp);
}

void CopyCurrentStackLocationToNext(Irp* irp) {
  IoStackLocation* cur = CurrentStackLocation(irp);
  IoStackLocation* next = NextStackLocation(irp);
  *next = *cur;
  // The copied routine belongs to the driver above; left in place, it would run a second time
  // during completion.
  next->completion = nullptr;
  next->context = nullptr;
  next->control = 0;
}

// Stores the routine in the next lower location, where CompleteRequest finds it once the driver
// below has finished. It must therefore be set before CallDriver, and after any copy of the
// location, which clears it.
void SetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool on_success, bool on_error,
                          bool on_cancel) {
  IoStackLocation* next = NextStackLocation(irp);
  next->completion = routine;
  next->context = context;
  next->control = 0;
  if (on_success) next->control |= SL_INVOKE_ON_SUCCESS;
  if (on_error) next->control |= SL_INVOKE_ON_ERROR;
  if (on_cancel) next->control |= SL_INVOKE_ON_CANCEL;
}

NtStatus CallDriver(DeviceObject* device, Irp* irp) {
  // Location 1 is the lowest, so a request already there has no slot for another driver.
  if (irp->current_location <= 1) {
    DebugPrint("devhost: request passed below the bottom of its stack\n");
    std::abort();
  }
  --irp->current_location;
  IoStackLocation* loc = CurrentStackLocation(irp);
  loc->device = device;
  DispatchRoutine routine = device->driver ? device->driver->major_function[loc->major] : nullptr;
  if (!routine) {
    irp->io_status.status = STATUS_INVALID_DEVICE_REQUEST;
    irp->io_status.information = 0;
    CompleteRequest(irp);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return routine(device, irp);
}

// Walks back up the stack and runs the completion routines on the way. With two locations and the
// request at 1, the passes move it to 2 and then 3, where the loop ends and the owner is told.
void CompleteRequest(Irp* irp) {
  while (irp->current_location <= irp->stack_count) {
    IoStackLocation* loc = CurrentStackLocation(irp);
    // Taken into locals and cleared before the location is left, so a routine that sends the
    // request down again starts from an empty slot.
    const uint8_t control = loc->control;
    const CompletionRoutine routine = loc->completion;
    void* const context = loc->context;
    loc->completion = nullptr;
    loc->context = nullptr;
    irp->pending_returned = (control & SL_PENDING_RETURNED) != 0;
    ++irp->current_location;
    const NtStatus status = irp->io_status.status;
    const bool invoke = routine && ((NtSuccess(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                    (!NtSuccess(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                    (irp->cancel.load() && (control & SL_INVOKE_ON_CANCEL)));
    // The routine gets the device that registered it, one location up. Above the top there is
    // none, so the originator's own routine receives null.
    DeviceObject* upper =
        irp->current_location <= irp->stack_count ? CurrentStackLocation(irp)->device : nullptr;
    if (invoke) {
      // The routine has taken the request over and may have freed it, so nothing may touch irp
      // after this.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->pending_returned && irp->current_location <= irp->stack_count) {
      // Without a routine the pending mark is carried up here; a routine that is invoked has to do
      // this itself.
      CurrentStackLocation(irp)->control |= SL_PENDING_RETURNED;
    }
  }
  irp->completed = true;
  // The owner decides what happens to the request and may free it, so this is the last use of irp.
  if (irp->owner) {
    irp->owner->OnIrpComplete(irp);
  } else {
    DebugPrint("devhost: request without originator came back; freed\n");
    FreeIrp(irp);
  }
}

// Returns true if a cancel routine was run. The exchange hands the routine to one caller only, so
// it cannot run twice for one registration.
bool CancelIrp(Irp* irp) {
  Irql irql;
  AcquireCancelSpinLock(&irql);
  irp->cancel = true;
  CancelRoutine routine = irp->cancel_routine.exchange(nullptr);
  if (routine) {
    // The routine is entered with the cancel lock held and must release it, using this saved
    // level.
    irp->cancel_irql = irql;
    // The stand-in passes no device object: a pending request's stack may be moving on another
    // thread, and no routine here needs it.
    routine(nullptr, irp);
    return true;
  }
  ReleaseCancelSpinLock(irql);
  return false;
}

// ---- internal device control with an event (reset port)
namespace {
struct EventOwner : IrpOwner {
  void OnIrpComplete(Irp* irp) override {
    auto* status = static_cast<IoStatusBlock*>(irp->owner_data[0]);
    auto* event = static_cast<Event*>(irp->owner_data[1]);
    if (status) *status = irp->io_status;
    FreeIrp(irp);
    // Set last: the waiter may drop its status block as soon as it wakes, so the status has to be
    // copied by then.
    if (event) event->Set();
  }
};
EventOwner& TheEventOwner() {
  static EventOwner* o = new EventOwner;
  return *o;
}
}  // namespace

// The event owner frees the request on completion, so the caller must not free it after sending
// it. Returns null when the pool allocation fails.
Irp* BuildInternalDeviceControl(uint32_t code, DeviceObject* device, Event* event, IoStatusBlock* status) {
  Irp* irp = AllocateIrp(device->stack_size);
  if (!irp) return nullptr;
  irp->owner = &TheEventOwner();
  irp->owner_data[0] = status;
  irp->owner_data[1] = event;
  // What the originator sees if the drivers complete the request without setting a status.
  irp->io_status.status = STATUS_NOT_SUPPORTED;
  IoStackLocation* next = NextStackLocation(irp);
  next->major = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->ioctl.code = code;
  return irp;
}

// ---- MDLs
Mdl* AllocateMdl(void* va, uint32_t length) {
  void* block = AllocatePool(sizeof(Mdl), kMdlTag);
  if (!block) return nullptr;
  Mdl* mdl = new (block) Mdl();
  mdl->virtual_address = static_cast<uint8_t*>(va);
  mdl->byte_count = length;
  return mdl;
}

// Describes part of the source's memory without copying it; a range that leaves the source aborts
// the process.
void BuildPartialMdl(Mdl* source, Mdl* target, void* va, uint32_t length) {
  auto* p = static_cast<uint8_t*>(va);
  if (p < source->virtual_address || p + length > source->virtual_address + source->byte_count) {
    DebugPrint("devhost: partial MDL outside its source\n");
    std::abort();
  }
  target->virtual_address = p;
  target->byte_count = length;
  target->partial = true;
}

void FreeMdl(Mdl* mdl) {
  if (!mdl) return;
  mdl->~Mdl();
  FreePool(mdl);
}

void* MdlSystemAddress(Mdl* mdl) {
  return mdl ? mdl->virtual_address : nullptr;
}

}  // namespace devhost::km
