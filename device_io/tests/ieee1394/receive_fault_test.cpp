// Faults in the receive thread. Memory that runs out at the start of a run or in the middle of a
// stream, with buffers still attached, ends the capture with the receive's failure (the run's
// result 8), also an endless one; a thread that fails before the firmware streams tells its
// starter why at once. In every case the waiters learn the end, the bus resources and the idle
// states are given back, and the process goes on. A frame the bus completes after the stop's
// cancel was answered is waited for by the stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Context.h"
#include "devhost/host_testing.h"
#include "device_io/OV1394.h"
#include "ieee1394_chain.h"
#include "platform/device_interface.h"
#include "platform/named_semaphore.h"

// ThreadSanitizer's runtime defines the allocation operators itself: there the run's own
// allocation cannot be made to fail, and the rows that need it are left to the other builds.
#if defined(__SANITIZE_THREAD__)
#define ORVA_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVA_TEST_TSAN 1
#endif
#endif

namespace {
// Armed on one thread: its next nothrow allocation finds no memory.
thread_local bool tFailNextNothrow = false;
#ifdef ORVA_TEST_TSAN
constexpr bool kRunAllocationCanFail = false;
#else
constexpr bool kRunAllocationCanFail = true;
#endif

#ifndef ORVA_TEST_TSAN
void* nothrowAllocation(std::size_t n, bool array) noexcept {
  if (tFailNextNothrow) {
    tFailNextNothrow = false;
    return nullptr;
  }
  try {
    return array ? ::operator new[](n) : ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
#endif
}  // namespace

#ifndef ORVA_TEST_TSAN
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return nothrowAllocation(n, false);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return nothrowAllocation(n, true);
}
#endif

namespace ieee1394_test {
namespace {
namespace receive_faults {

using namespace device_io;

// Looks at every request before the driver gets it: a nonzero result fails the request with it.
using Fault = std::function<uint32_t(uint32_t code, const void* out, size_t outLength)>;

// Sees each request's code once the driver has answered it (the request is back).
using Answered = std::function<void(uint32_t code)>;

class FaultyHandle : public OV1394_Handle {
 public:
  FaultyHandle(std::unique_ptr<OV1394_Handle> inner, Fault fault, Answered answered = nullptr)
      : inner_(std::move(inner)), fault_(std::move(fault)), answered_(std::move(answered)) {}
  bool Valid() const override { return inner_->Valid(); }
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   platform::Overlapped* record) override {
    if (uint32_t err = fault_(code, out, outLength)) return err;
    uint32_t result = inner_->Control(code, in, inLength, out, outLength, record);
    // Only requests that are waited for anyway: an attached buffer's is back with its frame.
    if (answered_ && code != IOCTL_OV1394_ISOCH_ATTACH_BUFFERS) {
      if (result == platform::syserr::kIoPending) record->Wait(-1);
      answered_(code);
    }
    return result;
  }
  void CancelAll() override { inner_->CancelAll(); }

 private:
  std::unique_ptr<OV1394_Handle> inner_;
  Fault fault_;
  Answered answered_;
};

Fault noFault() {
  return [](uint32_t, const void*, size_t) { return 0u; };
}

// The request of the code with the number (counted from 1) runs fail instead.
Fault nth(uint32_t code, int number, std::function<uint32_t()> fail) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  return [=](uint32_t c, const void*, size_t) { return c == code && ++*seen == number ? fail() : 0u; };
}

// A request that cannot allocate its message.
Fault attachOutOfMemory(int number) {
  return nth(IOCTL_OV1394_ISOCH_ATTACH_BUFFERS, number, []() -> uint32_t { throw std::bad_alloc(); });
}

// The run's own bookkeeping finds no memory: it is the next nothrow allocation of the thread that
// starts the firmware's streaming.
Fault runStartOutOfMemory() {
  // Only the run under test: a later capture's stop must go through.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  return [fired](uint32_t code, const void* out, size_t length) {
    if (code == IOCTL_OV1394_ASYNC_WRITE && length >= 4 && std::memcmp(out, "iss ", 4) == 0 &&
        !fired->exchange(true))
      tFailNextNothrow = true;
    return 0u;
  };
}

class Ieee1394ReceiveFaults : public Ieee1394Chain {
 protected:
  // An opened layer context with four buffers of the scanner's geometry, its requests seen by fault.
  struct Opened {
    OV1394_Context* context = nullptr;
    OV1394_Geometry geometry;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<uint8_t*> buffers;
    uint32_t width = 0, height = 0;
  };
  void Open(const std::string& serial, Fault fault, Opened* o, Answered answered = nullptr) {
    ASSERT_EQ(0, OV1394_Init(&o->context, Plug(serial)));
    ASSERT_EQ(0, OV1394_GetImageGeometry(o->context, &o->geometry));
    o->memory.assign(4, std::vector<uint8_t>(o->geometry.ImageSize));
    for (auto& m : o->memory) o->buffers.push_back(m.data());
    o->width = static_cast<uint32_t>(o->geometry.Width);
    o->height = static_cast<uint32_t>(o->geometry.Height);
    o->context->device =
        std::make_unique<FaultyHandle>(std::move(o->context->device), std::move(fault), std::move(answered));
  }
  // Nothing is left of the capture, and the layer still serves: a single image comes whole.
  void ExpectAllGivenBack(const std::string& serial, Opened& o) {
    EXPECT_FALSE(Scanner(serial)->Streaming());
    EXPECT_EQ(3000, platform::NamedSemaphore::Create("C3Enable", 3000, 3000).CurrentCount());
    EXPECT_EQ(0, OV1394_AcquireImage(o.context, o.buffers[0], o.geometry.ImageSize, o.width, o.height));
    EXPECT_EQ(0, OV1394_Exit(o.context));
  }
};

TEST_F(Ieee1394ReceiveFaults, MemoryRunningOutEndsTheCaptureWithTheReceiveFailure) {
  struct Case {
    const char* name;
    bool endless;
    int failingAttach;  // 0: the run's bookkeeping; 1: the run's first attach; 3: with the second attached
  } cases[] = {
      {"sequence, start of run", false, 0}, {"endless, start of run", true, 0},
      {"sequence, first attach", false, 1}, {"sequence, mid-stream", false, 3},
      {"endless, mid-stream", true, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "SN1394M" + std::to_string(n++);
    if (c.failingAttach == 0 && !kRunAllocationCanFail) continue;
    Opened o;
    Open(serial, c.failingAttach ? attachOutOfMemory(c.failingAttach) : runStartOutOfMemory(), &o);
    if (HasFatalFailure()) return;
    if (c.endless) {
      ASSERT_EQ(0, OV1394_AcquireEndless(o.context, o.buffers.data(), 4, 2, o.geometry.ImageSize, o.width,
                                         o.height));
      int result = 0;
      // The frames before the failure may still be reported; a failed run is not run again.
      for (int i = 0; i < 20 && result == 0; ++i) result = OV1394_WaitFrameEnd(o.context);
      EXPECT_EQ(OV1394_ERR_RECEIVE, result);
    } else {
      ASSERT_EQ(0, OV1394_AcquireSequence(o.context, o.buffers.data(), 4, 2, o.geometry.ImageSize, o.width,
                                          o.height, 0));
      EXPECT_EQ(OV1394_ERR_RECEIVE, OV1394_WaitAcqEnd(o.context));
    }
    OV1394_AcquireState state;
    ASSERT_EQ(0, OV1394_GetAquireState(o.context, &state));
    EXPECT_EQ(8, state.transferResult);
    OV1394_StopTransfer(o.context);
    ExpectAllGivenBack(serial, o);
  }
}

// The starter waits for the firmware's streaming or for the thread's end, whichever comes first:
// a thread that failed before never streams, so waiting out the time-out (-728) would only hide
// its reason.
TEST_F(Ieee1394ReceiveFaults, AThreadThatFailsBeforeStreamingTellsItsStarterWhy) {
  const auto refuse = [](uint32_t code) { return nth(code, 1, [] { return 87u; }); };
  struct Case {
    const char* name;
    bool endless;
    Fault fault;
    uint32_t widthChange;  // a geometry other than the one queried
    int expected;
  } cases[] = {
      {"sequence, geometry changed", false, noFault(), 1, OV1394_ERR_GEOMETRY_CHANGED},
      {"endless, no channel", true, refuse(IOCTL_OV1394_ISOCH_ALLOCATE_CHANNEL), 0, OV1394_ERR_ALLOCATE},
      {"sequence, no resources", false, refuse(IOCTL_OV1394_ISOCH_ALLOCATE_RESOURCES), 0,
       OV1394_ERR_RESOURCES},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "SN1394P" + std::to_string(n++);
    Opened o;
    Open(serial, c.fault, &o);
    if (HasFatalFailure()) return;
    const uint32_t width = o.width + c.widthChange;
    const int started = c.endless ? OV1394_AcquireEndless(o.context, o.buffers.data(), 4, 2,
                                                          o.geometry.ImageSize, width, o.height)
                                  : OV1394_AcquireSequence(o.context, o.buffers.data(), 4, 2,
                                                           o.geometry.ImageSize, width, o.height, 0);
    EXPECT_EQ(c.expected, started);
    // The thread is over; collecting it gives its code once more.
    EXPECT_EQ(c.expected, OV1394_StopTransfer(o.context));
    ExpectAllGivenBack(serial, o);
  }
}

// A frame the bus took into a buffer just before the stop, completed only after the cancel has
// been answered (as a bus may complete what it took before the cancel came): the stop waits for
// that request, so nothing of the run is freed under it and no frame lands in the ring after the
// stop has returned.
TEST_F(Ieee1394ReceiveFaults, AFrameCompletedAfterTheCancelIsWaitedForByTheStop) {
  struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false, taken = false, cancelAnswered = false, delivered = false;
  };
  auto hold = std::make_shared<Hold>();
  const auto answered = [hold](uint32_t code) {
    if (code != IOCTL_OV1394_CANCEL_ISOCH_TRANSFER) return;
    std::lock_guard<std::mutex> guard(hold->lock);
    hold->cancelAnswered = true;
    hold->changed.notify_all();
  };
  devhost::testing::HoldIsochCompletions([hold](const std::function<void()>& complete) {
    std::unique_lock<std::mutex> guard(hold->lock);
    if (!hold->armed) {
      guard.unlock();
      complete();
      return;
    }
    hold->armed = false;
    hold->taken = true;
    hold->changed.notify_all();
    // Bounded, so that a stop that never cancels fails the test instead of hanging it.
    hold->changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->cancelAnswered; });
    guard.unlock();
    complete();
    guard.lock();
    hold->delivered = true;
    hold->changed.notify_all();
  });
  struct Unhook {
    ~Unhook() { devhost::testing::HoldIsochCompletions(nullptr); }
  } unhook;
  Opened o;
  Open("SN1394H", noFault(), &o, answered);
  if (HasFatalFailure()) return;
  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE(cycle);
    {
      std::lock_guard<std::mutex> guard(hold->lock);
      hold->armed = hold->taken = hold->cancelAnswered = hold->delivered = false;
    }
    ASSERT_EQ(
        0, OV1394_AcquireEndless(o.context, o.buffers.data(), 4, 2, o.geometry.ImageSize, o.width, o.height));
    ASSERT_EQ(0, OV1394_WaitFrameEnd(o.context));
    {
      std::unique_lock<std::mutex> guard(hold->lock);
      hold->armed = true;
      ASSERT_TRUE(hold->changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->taken; }));
    }
    EXPECT_EQ(0, OV1394_StopTransfer(o.context));
    const std::vector<std::vector<uint8_t>> atStop = o.memory;
    {
      std::unique_lock<std::mutex> guard(hold->lock);
      EXPECT_TRUE(hold->cancelAnswered);
      ASSERT_TRUE(hold->changed.wait_for(guard, std::chrono::seconds(20), [&] { return hold->delivered; }));
    }
    // A request on the same handle is answered after every completion sent before it.
    OV1394_Geometry geometry;
    ASSERT_EQ(0, OV1394_GetImageGeometry(o.context, &geometry));
    for (size_t i = 0; i < atStop.size(); ++i) EXPECT_TRUE(atStop[i] == o.memory[i]) << "buffer " << i;
  }
  ExpectAllGivenBack("SN1394H", o);
}

}  // namespace receive_faults
}  // namespace
}  // namespace ieee1394_test
