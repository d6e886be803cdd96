// What escapes a capture thread: an exception out of the capture loop, or memory running out in
// the middle of a stream, ends the capture with the transport's error and wakes its waiters; the
// process goes on, and the reads the driver held come back before their records go.
#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "device_io/Device_Usb_Us.h"
#include "sim_chain.h"

namespace {

using device_io::Device_Usb;

constexpr int kStream = 0;

class ThrowingLoop : public Device_Usb {
 public:
  using Device_Usb::Device_Usb;
  int RequestImageLoop(int, uint8_t**, uint32_t) override { throw std::runtime_error("injected"); }
};

// Memory runs out at the second frame's check, while other reads are still queued.
class FrameCheckOutOfMemory : public device_io::Device_Usb_Us {
 public:
  using Device_Usb_Us::Device_Usb_Us;
  int CheckFrame(const uint8_t* image, uint32_t width, uint32_t height) override {
    if (++checks_ == 2) throw std::bad_alloc();
    return Device_Usb_Us::CheckFrame(image, width, height);
  }

 private:
  std::atomic<int> checks_{0};
};

class CaptureThreadFaults : public capture_test::SimChain {};

TEST_F(CaptureThreadFaults, EndTheCaptureWithTheTransportsError) {
  struct Case {
    const char* name;
    uint16_t product;
    std::function<std::unique_ptr<Device_Usb>(const std::string&)> make;
    bool endless;
    int expected;
  };
  auto throwing = [](const std::string& path) { return std::make_unique<ThrowingLoop>(path); };
  auto outOfMemory = [](const std::string& path) { return std::make_unique<FrameCheckOutOfMemory>(path); };
  const Case cases[] = {
      {"loop throws, endless", 0, throwing, true, device_io::OVUSB_ERROR},
      {"loop throws, sequence", 0, throwing, false, device_io::OVUSB_ERROR},
      {"memory runs out mid-stream, endless", sim::kProductIdUsbUs, outOfMemory, true,
       device_io::OVUSB_NO_MEMORY},
      {"memory runs out mid-stream, sequence", sim::kProductIdUsbUs, outOfMemory, false,
       device_io::OVUSB_NO_MEMORY},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "THR" + std::to_string(n++);
    auto device = c.make(Plug(c.product ? "QUORL_Q4C" : "HALVIK_12", serial, c.product));
    ASSERT_EQ(0, device->Init());
    ASSERT_EQ(
        0, device->Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, 4));
    if (c.endless) {
      ASSERT_EQ(0, device->AcquireEndless(kStream));
      int result = 0;
      for (int i = 0; i < 20 && result == 0; ++i) result = device->WaitforImageEnd(kStream);
      EXPECT_EQ(c.expected, result);
      EXPECT_FALSE(device->IsStreamActive(kStream));
    } else {
      EXPECT_EQ(c.expected, device->AcquireSquence(kStream, true));
    }
    // The stream is given back and stopped; the transport stays usable.
    EXPECT_FALSE(Scanner(serial)->Streaming());
    EXPECT_EQ(0, device->ReleaseBuffers(kStream));
    char answer[1024] = {};
    EXPECT_EQ(0, device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer));
    EXPECT_EQ(serial, answer);
    EXPECT_EQ(0, device->Exit());
  }
}

}  // namespace
