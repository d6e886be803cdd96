// Faults in the receive thread. Memory that runs out at the start of a run or in the middle of a
// stream, with buffers still attached, ends the capture with the receive's failure (the run's
// result 8), also an endless one; a thread that fails before the firmware streams tells its
// starter why at once. In every case the waiters learn the end, the bus resources and the idle
// states are given back, and the process goes on.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Context.h"
#include "device_io/OV1394.h"
#include "ieee1394_chain.h"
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

class FaultyHandle : public OV1394_Handle {
 public:
  FaultyHandle(std::unique_ptr<OV1394_Handle> inner, Fault fault)
      : inner_(std::move(inner)), fault_(std::move(fault)) {}
  bool Valid() const override { return inner_->Valid(); }
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   platform::Overlapped* record) override {
    if (uint32_t err = fault_(code, out, outLength)) return err;
    return inner_->Control(code, in, inLength, out, outLength, record);
  }
  void CancelAll() override { inner_->CancelAll(); }

 private:
  std::unique_ptr<OV1394_Handle> inner_;
  Fault fault_;
};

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
  void Open(const std::string& serial, Fault fault, Opened* o) {
    ASSERT_EQ(0, OV1394_Init(&o->context, Plug(serial)));
    ASSERT_EQ(0, OV1394_GetImageGeometry(o->context, &o->geometry));
    o->memory.assign(4, std::vector<uint8_t>(o->geometry.ImageSize));
    for (auto& m : o->memory) o->buffers.push_back(m.data());
    o->width = static_cast<uint32_t>(o->geometry.Width);
    o->height = static_cast<uint32_t>(o->geometry.Height);
    o->context->device = std::make_unique<FaultyHandle>(std::move(o->context->device), std::move(fault));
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
      {"sequence, geometry changed", false, [](uint32_t, const void*, size_t) { return 0u; }, 1,
       OV1394_ERR_GEOMETRY_CHANGED},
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

}  // namespace receive_faults
}  // namespace
}  // namespace ieee1394_test
