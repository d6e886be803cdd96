// Captures of the base family against a simulated scanner behind the real driver: endless,
// sequence and single images with their buffer numbers, bad frames repaired and counted, broken
// transfers restarted unseen, the sensor-mode register put right, and stops that never hang.
#include <cstring>
#include <string>
#include <vector>

#include "device_io/Device_Usb.h"
#include "sim_chain.h"

namespace {

using device_io::Device_Usb;

constexpr int kStream = 0;

class Capture : public capture_test::SimChain {
 protected:
  // An open transport with its stream configured for count buffers.
  std::unique_ptr<Device_Usb> Configured(const std::string& model, const std::string& serial, int count) {
    auto device = Open(model, serial);
    EXPECT_EQ(0, device->Config(
                     kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, count));
    // A new entry's flags are all ones: its "buffers" are released first, stopping twice, but a
    // transport that never streamed sends the firmware no "isp".
    EXPECT_EQ((std::vector<std::string>{"isc ff"}), TakeCommands());
    return device;
  }
  static constexpr uint32_t kWidth = 256, kHeight = 200, kFrameBytes = kWidth * kHeight;
  static int imageNumber(Device_Usb& device, int buffer) {
    return device.GetBuffer(kStream, buffer)[kWidth - 8] & 0x0F;
  }
  static bool good(Device_Usb& device, int buffer) {
    return device.CheckFrame(device.GetBuffer(kStream, buffer), kWidth, kHeight) == 0;
  }
  static size_t count(const std::vector<std::string>& log, const std::string& what) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), what));
  }
};

TEST_F(Capture, ConfigTakesTheGeometryAndMakesAlignedBuffers) {
  auto device = Configured("HALVIK_12", "CAP1", 3);
  device_io::ImageInfo info;
  device->GetImageInfo(&info, kStream);
  EXPECT_EQ(256, info.Width);
  EXPECT_EQ(200, info.Height);
  EXPECT_EQ(100, info.FrameTime);
  EXPECT_EQ(3, device->GetBufferCount(kStream));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(device->GetBuffer(kStream, i)) % 16);
  EXPECT_EQ(nullptr, device->GetBuffers(kStream)[3]);
  // No frame yet, and none after the buffers are gone (no division by a count of 0).
  EXPECT_EQ(0xFFFFFFFFu, device->GetActualImage(kStream));
  EXPECT_EQ(-1, device->GetLastNumber(kStream));
  EXPECT_EQ(0, device->ReleaseBuffers(kStream));
  EXPECT_EQ(0xFFFFFFFFu, device->GetActualImage(kStream));
  EXPECT_EQ(-1, device->GetLastNumber(kStream));
  EXPECT_EQ(-1, device->Config(kStream, 0, 3));
  EXPECT_EQ(-1, device->Config(kStream, device_io::CONFIG_QUERY_GEOMETRY, 0));
}

TEST_F(Capture, SingleAndSequenceCapturesFillTheirBuffersWithGoodFrames) {
  auto device = Configured("HALVIK_12", "CAP2", 4);
  // One image goes into the first buffer only.
  ASSERT_EQ(0, device->AcquireImage(kStream));
  EXPECT_EQ(1u, device->GetActualImage(kStream));
  EXPECT_EQ(0, device->GetLastNumber(kStream));
  EXPECT_TRUE(good(*device, 0));
  EXPECT_EQ(0, device->GetBuffer(kStream, 1)[kWidth - 8 + kWidth * 5]) << "buffer 1 untouched";
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp"}), TakeCommands());
  // A sequence fills all four, newest last.
  ASSERT_EQ(0, device->AcquireSquence(kStream, true));
  EXPECT_EQ(0u, device->GetActualImage(kStream));
  EXPECT_EQ(3, device->GetLastNumber(kStream));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(good(*device, i)) << i;
  EXPECT_FALSE(device->IsStreamActive(kStream));
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp"}), TakeCommands());
  // A sequence not waited for ends by itself; the late wait still sees its end.
  ASSERT_EQ(0, device->AcquireSquence(kStream, false));
  EXPECT_EQ(0, device->WaitForSequenceEnd(kStream));
  EXPECT_EQ(device_io::OVUSB_NOT_RUNNING, device->WaitForSequenceEnd(kStream));
}

TEST_F(Capture, EndlessCaptureAnnouncesFramesUntilStopped) {
  auto device = Configured("HALVIK_12", "CAP3", 4);
  ASSERT_EQ(0, device->AcquireEndless(kStream));
  EXPECT_TRUE(device->IsStreamActive(kStream));
  // Already running: nothing more is started.
  EXPECT_EQ(0, device->AcquireEndless(kStream));
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(0, device->WaitforImageEnd(kStream)) << "frame " << i;
    uint32_t actual = device->GetActualImage(kStream);
    int last = device->GetLastNumber(kStream);
    ASSERT_LT(actual, 4u);
    EXPECT_EQ((actual + 3) % 4, static_cast<uint32_t>(last));
  }
  EXPECT_EQ(0, device->StopAcqusition(kStream));
  EXPECT_FALSE(device->IsStreamActive(kStream));
  EXPECT_EQ(0xFFFFFFFFu, device->GetActualImage(kStream));
  EXPECT_EQ(-1, device->GetLastNumber(kStream));
  auto log = TakeCommands();
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp", "isp"}), log);
  EXPECT_EQ(0, device->ReleaseBuffers(kStream));
  EXPECT_EQ(0, device->Exit());
}

TEST_F(Capture, BadFramesAreRepairedAndMoreThanTenInARowAreReported) {
  for (const char* kind : {"lost", "corrupt"}) {
    SCOPED_TRACE(kind);
    const std::string serial = std::string("BAD") + kind[0];
    auto device = Configured("HALVIK_12", serial, 4);
    // Frames 1 and 2 of a sequence are bad: each becomes a copy of the one before.
    Ctl({"fault", serial, kind, "--skip", "1", "--count", "2"});
    ASSERT_EQ(0, device->AcquireSquence(kStream, true));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(good(*device, i)) << i;
    EXPECT_EQ(imageNumber(*device, 0), imageNumber(*device, 1));
    EXPECT_EQ(0, std::memcmp(device->GetBuffer(kStream, 0), device->GetBuffer(kStream, 2), kFrameBytes));
    EXPECT_NE(imageNumber(*device, 0), imageNumber(*device, 3));
    // Eleven bad frames in a row in an endless capture: the wait reports lost data and stops.
    Ctl({"fault", serial, kind, "--skip", "1", "--count", "11"});
    ASSERT_EQ(0, device->AcquireEndless(kStream));
    int result = 0;
    for (int i = 0; i < 40 && result == 0; ++i) result = device->WaitforImageEnd(kStream);
    EXPECT_EQ(device_io::OVUSB_DATA_LOST, result);
    EXPECT_FALSE(device->IsStreamActive(kStream));
    EXPECT_EQ(0, device->Exit());
  }
}

TEST_F(Capture, BrokenTransfersRestartStreamingUnseen) {
  struct Case {
    std::vector<std::string> fault;
  } cases[] = {
      // A transaction error on the third frame: the driver's end-of-file status.
      {{"xact", "--skip", "2"}},
      // A frame that comes back short, and a frame the scanner cut short: both are overflows.
      {{"short", "--skip", "2", "--length", "100"}},
      {{"overflow", "--skip", "2"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault[0]);
    const std::string serial = "BRK" + std::to_string(n++);
    auto device = Configured("HALVIK_12", serial, 4);
    std::vector<std::string> words = {"fault", serial};
    words.insert(words.end(), c.fault.begin(), c.fault.end());
    Ctl(words);
    ASSERT_EQ(0, device->AcquireEndless(kStream));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(0, device->WaitforImageEnd(kStream)) << "frame " << i;
    EXPECT_EQ(0, device->StopAcqusition(kStream));
    // The loop ran twice: "iss 0" and "isp" once more.
    EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp", "iss 0", "isp", "isp"}), TakeCommands());
    // A sequence hit the same way still ends with every buffer holding a whole frame.
    Ctl(words);
    ASSERT_EQ(0, device->AcquireSquence(kStream, true));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(good(*device, i)) << i;
    EXPECT_EQ(0, device->Exit());
  }
}

TEST_F(Capture, StopNeverHangs) {
  struct Case {
    const char* what;
    std::vector<std::string> fault;
  } cases[] = {
      {"scanner vanishes", {"vanish"}},
      {"reads never answered", {"noanswer", "--count", "100000"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string serial = "HANG" + std::to_string(n++);
    auto device = Configured("HALVIK_12", serial, 4);
    ASSERT_EQ(0, device->AcquireEndless(kStream));
    ASSERT_EQ(0, device->WaitforImageEnd(kStream));
    std::vector<std::string> words = {"fault", serial};
    words.insert(words.end(), c.fault.begin(), c.fault.end());
    Ctl(words);
    EXPECT_EQ(0, device->StopAcqusition(kStream));
    EXPECT_EQ(0, device->ReleaseBuffers(kStream));
    EXPECT_EQ(0, device->Exit());
  }
}

TEST_F(Capture, AVanishedScannerEndsTheWaitsWithAnError) {
  auto device = Configured("HALVIK_12", "GONE1", 4);
  ASSERT_EQ(0, device->AcquireEndless(kStream));
  ASSERT_EQ(0, device->WaitforImageEnd(kStream));
  Ctl({"fault", "GONE1", "vanish"});
  int result = 0;
  for (int i = 0; i < 100 && result == 0; ++i) result = device->WaitforImageEnd(kStream);
  EXPECT_NE(0, result);
  EXPECT_FALSE(device->IsStreamActive(kStream));
  EXPECT_EQ(0, device->Exit());
}

TEST_F(Capture, SensorModeRegisterIsPutRightBeforeStreaming) {
  // The V250 firmware's sensor runs in mode 41: register 0 must read 0xD1.
  auto device = Configured("ORVAR7", "R7REG", 2);
  ASSERT_EQ(0, device->AcquireImage(kStream));
  EXPECT_TRUE(good(*device, 0));
  EXPECT_EQ((std::vector<std::string>{"isp", "cr 0", "cw 0 d1", "cr 0", "iss 0", "isp"}), TakeCommands());
  ASSERT_EQ(0, device->AcquireImage(kStream));
  EXPECT_EQ((std::vector<std::string>{"isp", "cr 0", "iss 0", "isp"}), TakeCommands());
}

}  // namespace
