// Memory that runs out in the receive thread: at the start of a run or in the middle of a
// stream, with buffers still attached, the capture ends with the receive's failure (the run's
// result 8), its waiters learn it, the bus resources and the idle states are given back, and the
// process goes on.
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "Context.h"
#include "device_io/OV1394.h"
#include "ieee1394_chain.h"
#include "platform/named_semaphore.h"

namespace ieee1394_test {
namespace {

using namespace device_io;

// Forwards every request to the driver; the attach with the given number runs out of memory, as
// a request that cannot allocate its message does.
class AttachOutOfMemory : public OV1394_Handle {
 public:
  AttachOutOfMemory(std::unique_ptr<OV1394_Handle> inner, int failing)
      : inner_(std::move(inner)), failing_(failing) {}
  bool Valid() const override { return inner_->Valid(); }
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   platform::Overlapped* record) override {
    if (code == IOCTL_OV1394_ISOCH_ATTACH_BUFFERS && ++attaches_ == failing_) throw std::bad_alloc();
    return inner_->Control(code, in, inLength, out, outLength, record);
  }
  void CancelAll() override { inner_->CancelAll(); }

 private:
  std::unique_ptr<OV1394_Handle> inner_;
  const int failing_;
  std::atomic<int> attaches_{0};
};

class Ieee1394ReceiveFaults : public Ieee1394Chain {};

TEST_F(Ieee1394ReceiveFaults, MemoryRunningOutEndsTheCaptureWithTheReceiveFailure) {
  struct Case {
    const char* name;
    bool endless;
    int failingAttach;  // 1: the run's first; 3: with the second buffer still attached
  } cases[] = {
      {"sequence, first attach", false, 1},
      {"sequence, mid-stream", false, 3},
      {"endless, mid-stream", true, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "SN1394M" + std::to_string(n++);
    OV1394_Context* context = nullptr;
    ASSERT_EQ(0, OV1394_Init(&context, Plug(serial)));
    OV1394_Geometry geometry;
    ASSERT_EQ(0, OV1394_GetImageGeometry(context, &geometry));
    std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(geometry.ImageSize));
    std::vector<uint8_t*> buffers;
    for (auto& m : memory) buffers.push_back(m.data());
    context->device = std::make_unique<AttachOutOfMemory>(std::move(context->device), c.failingAttach);
    const uint32_t width = static_cast<uint32_t>(geometry.Width),
                   height = static_cast<uint32_t>(geometry.Height);
    if (c.endless) {
      ASSERT_EQ(0, OV1394_AcquireEndless(context, buffers.data(), 4, 2, geometry.ImageSize, width, height));
      int result = 0;
      for (int i = 0; i < 20 && result == 0; ++i) result = OV1394_WaitFrameEnd(context);
      EXPECT_EQ(OV1394_ERR_RECEIVE, result);
    } else {
      ASSERT_EQ(0,
                OV1394_AcquireSequence(context, buffers.data(), 4, 2, geometry.ImageSize, width, height, 0));
      EXPECT_EQ(OV1394_ERR_RECEIVE, OV1394_WaitAcqEnd(context));
    }
    OV1394_AcquireState state;
    ASSERT_EQ(0, OV1394_GetAquireState(context, &state));
    EXPECT_EQ(8, state.transferResult);
    OV1394_StopTransfer(context);
    EXPECT_FALSE(Scanner(serial)->Streaming());
    EXPECT_EQ(3000, platform::NamedSemaphore::Create("C3Enable", 3000, 3000).CurrentCount());
    // The layer still serves: a single image comes whole.
    EXPECT_EQ(0, OV1394_AcquireImage(context, buffers[0], geometry.ImageSize, width, height));
    EXPECT_EQ(0, OV1394_Exit(context));
  }
}

}  // namespace
}  // namespace ieee1394_test
