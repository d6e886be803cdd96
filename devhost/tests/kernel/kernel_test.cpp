// The kernel stand-in on its own: pool accounting, the test clock, request completion and
// cancellation, and work items.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../../src/kernel/kernel_internal.h"
#include "devhost/km.h"

namespace {

using namespace devhost;
using namespace devhost::km;

// Pool statistics and the failure plan are shared by the whole process, so the test compares
// against a snapshot taken first instead of expecting absolute numbers. Four allocations succeed
// (a, b, c, d) and each block is freed once, which brings the outstanding count back to its start.
TEST(Pool, CountsTagsFailuresAndDoubleFrees) {
  const PoolStats before = internal::PoolStatistics();
  void* a = AllocatePool(10, MakeTag("abc"));
  void* b = AllocatePool(20, MakeTag("abc"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(PoolBlocksOfTag(MakeTag("abc")), 2u);
  // A tag shorter than four characters equals the same tag padded with a space, so both spellings
  // count the same blocks.
  EXPECT_EQ(MakeTag("abc"), MakeTag("abc "));
  internal::SetPoolFailures(1, 2);  // one succeeds, the next two fail, then normal again
  void* c = AllocatePool(1, MakeTag("x"));
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(AllocatePool(1, MakeTag("x")), nullptr);
  EXPECT_EQ(AllocatePool(1, MakeTag("x")), nullptr);
  void* d = AllocatePool(1, MakeTag("x"));
  EXPECT_NE(d, nullptr);
  FreePool(a);
  FreePool(a);  // detected, not freed again
  FreePoolAndClear(b);
  EXPECT_EQ(b, nullptr);
  FreePoolAndClear(b);  // a cleared pointer is not freed twice
  FreePool(c);
  FreePool(d);
  const PoolStats after = internal::PoolStatistics();
  EXPECT_EQ(after.outstanding, before.outstanding);
  // Only the second FreePool(a) adds to this counter; the second FreePoolAndClear(b) sees a null
  // pointer and must leave it alone.
  EXPECT_EQ(after.double_frees, before.double_frees + 1);
  EXPECT_EQ(PoolBlocksOfTag(MakeTag("abc")), 0u);
}

TEST(Clock, ManualClockDecidesTimeOuts) {
  // The switch comes before the waiter starts, so that its 5000 ms are measured on the manual
  // clock from the beginning.
  internal::SetManualClock(true);
  Event e(EventType::kSynchronization, false);
  std::atomic<bool> done{false};
  NtStatus result = 0;
  std::thread waiter([&] {
    result = e.Wait(5000);
    // Set after result, so once the loop below sees done, the wait has already returned its
    // status.
    done = true;
  });
  // However long this takes in real time, the wait ends only when the clock has moved 5 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  // The loop steps until the waiter reports back instead of advancing exactly five times, because
  // the thread may enter Wait only after some steps have already passed.
  while (!done) {
    internal::AdvanceClock(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiter.join();
  EXPECT_EQ(result, STATUS_TIMEOUT);
  // A signalled auto-reset event satisfies one wait only.
  e.Set();
  EXPECT_EQ(e.Wait(0), STATUS_SUCCESS);
  EXPECT_EQ(e.Wait(0), STATUS_TIMEOUT);
  // The clock mode is global, so it is put back for the tests that follow.
  internal::SetManualClock(false);
}

// A two-driver stack: an upper driver that sets a completion routine and a lower one that
// pends the request until the test completes or cancels it.
struct Lower {
  // Static because the dispatch and cancel routines are plain function pointers with no object to
  // carry state.
  static Irp* pending;
  static NtStatus Dispatch(DeviceObject*, Irp* irp) {
    MarkIrpPending(irp);
    // The cancel routine is entered with the cancel spin lock held and releases it first, at the
    // IRQL saved in the request. It clears pending before CompleteRequest, since completion ends
    // in the owner's FreeIrp and the pointer would then dangle.
    SetCancelRoutine(irp, [](DeviceObject*, Irp* i) {
      ReleaseCancelSpinLock(i->cancel_irql);
      i->io_status.status = STATUS_CANCELLED;
      pending = nullptr;
      CompleteRequest(i);
    });
    pending = irp;
    return STATUS_PENDING;
  }
};
Irp* Lower::pending = nullptr;

// Receives the request after the completion routines have run and frees it, so a test may read the
// status and order recorded here but must not touch the Irp after completion.
struct Collect : IrpOwner {
  std::vector<std::string> order;
  NtStatus status = 0;
  void OnIrpComplete(Irp* irp) override {
    order.push_back("owner");
    status = irp->io_status.status;
    FreeIrp(irp);
  }
};
Collect* g_collect = nullptr;

// The context is the name to record. Returning STATUS_SUCCESS lets completion travel on up to the
// owner; STATUS_MORE_PROCESSING_REQUIRED would stop it here.
NtStatus UpperCompletion(DeviceObject*, Irp*, void* context) {
  g_collect->order.push_back(static_cast<const char*>(context));
  return STATUS_SUCCESS;
}

TEST(Requests, CompletionRoutinesRunBottomUpAndCancelReachesTheLowerDriver) {
  DriverObject lower_driver, upper_driver;
  lower_driver.major_function[IRP_MJ_DEVICE_CONTROL] = Lower::Dispatch;
  upper_driver.major_function[IRP_MJ_DEVICE_CONTROL] = [](DeviceObject* d, Irp* irp) {
    CopyCurrentStackLocationToNext(irp);
    // The three flags ask for the routine on success, on error and on cancel, so "upper" is
    // recorded in both passes of the loop.
    SetCompletionRoutine(irp, UpperCompletion, const_cast<char*>("upper"), true, true, true);
    return CallDriver(d->attached_to, irp);
  };
  DeviceObject *bottom = nullptr, *top = nullptr;
  ASSERT_EQ(CreateDeviceRaw(&lower_driver, nullptr, nullptr, 0, 0, false, &bottom), STATUS_SUCCESS);
  ASSERT_EQ(CreateDeviceRaw(&upper_driver, nullptr, nullptr, 0, 0, false, &top), STATUS_SUCCESS);
  ASSERT_EQ(AttachDeviceToDeviceStack(top, bottom), bottom);
  // One stack location for the lower device plus one for the upper; the request is allocated with
  // this size so that each driver has its own.
  EXPECT_EQ(top->stack_size, 2);

  for (bool cancel : {false, true}) {
    Collect collect;
    g_collect = &collect;
    Irp* irp = internal::AllocateIrpInternal(top->stack_size);
    irp->owner = &collect;
    // The caller fills the next location because CallDriver advances to it before it dispatches to
    // the top device.
    NextStackLocation(irp)->major = IRP_MJ_DEVICE_CONTROL;
    EXPECT_EQ(CallDriver(top, irp), STATUS_PENDING);
    ASSERT_NE(Lower::pending, nullptr);
    if (cancel) {
      // The cancel routine runs inside this call, so the status can be checked straight
      // afterwards, and irp is already freed by then.
      EXPECT_TRUE(CancelIrp(irp));
      EXPECT_EQ(collect.status, STATUS_CANCELLED);
    } else {
      Irp* p = Lower::pending;
      // Taking the cancel routine back decides who completes the request: a non-null result means
      // cancellation has not claimed it, so completing it here cannot happen twice.
      EXPECT_NE(SetCancelRoutine(p, nullptr), nullptr);
      p->io_status.status = STATUS_SUCCESS;
      CompleteRequest(p);
      EXPECT_EQ(collect.status, STATUS_SUCCESS);
    }
    EXPECT_EQ(collect.order, (std::vector<std::string>{"upper", "owner"}));
  }
  DetachDevice(bottom);
  internal::ReleaseDeletedDevice(top);
  internal::ReleaseDeletedDevice(bottom);
}

TEST(WorkItems, RunOnWorkerThreads) {
  DeviceObject* device = nullptr;
  DriverObject driver;
  ASSERT_EQ(CreateDeviceRaw(&driver, nullptr, nullptr, 0, 0, false, &device), STATUS_SUCCESS);
  Event done(EventType::kNotification, false);
  WorkItem* item = AllocateWorkItem(device);
  ASSERT_NE(item, nullptr);
  std::thread::id caller = std::this_thread::get_id();
  // These are static because a lambda converted to a function pointer cannot capture locals.
  // signal is assigned before queueing, and ran_on is written before Set, so both are valid where
  // they are read.
  static std::thread::id ran_on;
  static Event* signal;
  signal = &done;
  QueueWorkItem(
      item,
      [](DeviceObject*, void*) {
        ran_on = std::this_thread::get_id();
        signal->Set();
      },
      nullptr);
  EXPECT_EQ(done.Wait(-1), STATUS_SUCCESS);
  EXPECT_NE(ran_on, caller);
  FreeWorkItem(item);
  internal::StopWorkQueue();
  internal::ReleaseDeletedDevice(device);
}

}  // namespace
