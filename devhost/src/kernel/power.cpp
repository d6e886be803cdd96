// The power manager's side of power requests a driver asks for.
#include <functional>
#include <mutex>
#include <new>

#include "devhost/host_testing.h"
#include "kernel_internal.h"

namespace devhost::km {

namespace {

// Lives from RequestPowerIrp until PowerOwner has reported the result, and is deleted there.
struct PowerRequest {
  DeviceObject* device;
  uint8_t minor;
  uint32_t state;
  PowerCompletion completion;
  void* context;
};

std::mutex& ObserverLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<void(uint8_t, NtStatus)>& Observer() {
  static auto* f = new std::function<void(uint8_t, NtStatus)>;
  return *f;
}

struct PowerOwner : IrpOwner {
  void OnIrpComplete(Irp* irp) override {
    auto* req = static_cast<PowerRequest*>(irp->owner_context);
    IoStatusBlock status = irp->io_status;
    {
      std::lock_guard<std::mutex> lock(ObserverLock());
      // Called under the lock so the observer cannot be replaced meanwhile. An observer must not
      // call ObservePowerRequests itself, since the mutex is not recursive.
      if (Observer()) Observer()(req->minor, status.status);
    }
    // Gets a local copy of the status, valid only during the call.
    if (req->completion) req->completion(req->device, req->minor, req->state, req->context, &status);
    delete req;
    FreeIrp(irp);
  }
};

PowerOwner& TheOwner() {
  static PowerOwner* o = new PowerOwner;
  return *o;
}

}  // namespace

// Sends the request to the top of the stack that holds physical_device. The outcome reaches the
// caller through the completion routine, which may run before this function returns.
NtStatus RequestPowerIrp(DeviceObject* physical_device, uint8_t minor, uint32_t state,
                         PowerCompletion completion, void* context, Irp** out) {
  if (minor != IRP_MN_SET_POWER && minor != IRP_MN_QUERY_POWER && minor != IRP_MN_WAIT_WAKE)
    return STATUS_INVALID_PARAMETER;
  DeviceObject* top = internal::StackTop(physical_device);
  Irp* irp = internal::AllocateIrpInternal(top->stack_size);
  auto* req = new (std::nothrow) PowerRequest{physical_device, minor, state, completion, context};
  // Either allocation may have failed alone; FreeIrp and delete both accept null.
  if (!irp || !req) {
    FreeIrp(irp);
    delete req;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  irp->owner = &TheOwner();
  irp->owner_context = req;
  irp->io_status.status = STATUS_NOT_SUPPORTED;
  IoStackLocation* next = NextStackLocation(irp);
  next->major = IRP_MJ_POWER;
  next->minor = minor;
  if (minor == IRP_MN_WAIT_WAKE) {
    next->wait_wake.power_state = state;
  } else {
    next->power.type = PowerStateType::kDevice;
    next->power.state = state;
  }
  // Stored before the request is sent, because it may complete and be freed inside CallDriver.
  if (out) *out = irp;
  CallDriver(top, irp);
  // Returned whatever CallDriver reports, even if the request has already completed.
  return STATUS_PENDING;
}

// Does nothing, as power requests are not queued one behind another here.
void StartNextPowerIrp(Irp*) {}

void SetPowerState(DeviceObject*, PowerStateType, uint32_t) {}

}  // namespace devhost::km

namespace devhost::testing {

void ObservePowerRequests(std::function<void(uint8_t minor, NtStatus status)> observer) {
  std::lock_guard<std::mutex> lock(km::ObserverLock());
  km::Observer() = std::move(observer);
}

}  // namespace devhost::testing
