// Isochronous capture through the IEEE 1394 transport: single images, sequences (also one that
// ends before the caller waits), endless streams, lost packets and a scanner that leaves the bus.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device_io/OV1394.h"
#include "ieee1394_chain.h"
#include "platform/named_semaphore.h"
#include "powrprof_stub/PowerState.h"

namespace ieee1394_test {
namespace {
namespace capture {

using namespace device_io;

constexpr uint32_t kWidth = 256;

int imageNumber(Device_IEEE1394& device, uint16_t buffer) {
  return device.GetBuffer(0, buffer)[kWidth - 8] & 0x0F;
}

class Ieee1394Capture : public Ieee1394Chain {
 protected:
  Device_IEEE1394* Configured(const std::string& serial, int buffers) {
    auto device = Open(serial);
    EXPECT_EQ(0, device->Config(0, CONFIG_QUERY_GEOMETRY | CONFIG_ALLOCATE_BUFFERS, buffers));
    return device;
  }
};

TEST_F(Ieee1394Capture, SingleImageIsWholeAndStreamingStopsAgain) {
  auto device = Configured("SN1394S", 1);
  ASSERT_EQ(0, device->AcquireImage(0));
  const uint8_t* frame = device->GetBuffer(0, 0);
  // The row marks of the first and the last row agree.
  EXPECT_EQ(frame[kWidth - 8] & 0x0F, frame[kWidth * 199 + kWidth - 8] & 0x0F);
  EXPECT_EQ(static_cast<uint8_t>(199),
            static_cast<uint8_t>(frame[kWidth * 199 + kWidth - 5] - frame[kWidth - 5]));
  auto commands = TakeCommands();
  // Streaming starts on the allocated channel and is stopped once the image is in.
  auto iss = std::find(commands.begin(), commands.end(), "iss ff00");
  ASSERT_NE(commands.end(), iss) << ::testing::PrintToString(commands);
  EXPECT_EQ("isp", commands.back());
  EXPECT_FALSE(Scanner("SN1394S")->Streaming());
  // The idle states are back on once the image is in.
  EXPECT_EQ(3000, platform::NamedSemaphore::Create("C3Enable", 3000, 3000).CurrentCount());
  powrprof_stub::PowerState power;
  ASSERT_TRUE(powrprof_stub::Load(&power));
  EXPECT_FALSE(power.DisableCStates(false));
  EXPECT_GE(power.policyWrites, 4u);
}

TEST_F(Ieee1394Capture, ALostPacketMakesTheSingleImageFail) {
  auto device = Configured("SN1394P", 1);
  Ctl({"fault", "SN1394P", "packet"});
  EXPECT_EQ(OV1394_ERR_DATA_LOST, device->AcquireImage(0));
  EXPECT_EQ(0, device->AcquireImage(0));
}

// Takes the scanner's frames off the bus: none reaches a buffer.
class SwallowingBus : public devhost::ieee1394::IsochTransmitter {
 public:
  void Transmit(uint32_t, const uint8_t*, uint32_t) override {}
};

TEST_F(Ieee1394Capture, ASingleImageThatNeverComesTimesOutAndIsCancelled) {
  auto device = Configured("SN1394T", 1);
  SwallowingBus nothing;
  Scanner("SN1394T")->SetTransmitter(&nothing);
  TakeCommands();
  // The receive gives up after its 5000 ms with the time-out as the receive's error.
  EXPECT_EQ(OV1394_ERR_RECEIVE, device->AcquireImage(0));
  EXPECT_EQ(-1, device->GetLastNumber(0)) << "no frame came";
  // Streaming endless, with no frame in yet.
  ASSERT_EQ(0, device->AcquireEndless(0));
  EXPECT_EQ(-1, device->GetLastNumber(0));
  EXPECT_EQ(0, device->StopAcqusition(0));
  Scanner("SN1394T")->SetTransmitter(nullptr);
  auto commands = TakeCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ("isp", commands.back());
  EXPECT_FALSE(Scanner("SN1394T")->Streaming());
  // The buffer came back to the caller: the transport closes cleanly and gives back its count.
  EXPECT_EQ(0, device->ReleaseBuffers(0));
  EXPECT_EQ(0, device->Exit());
  EXPECT_EQ(3000, platform::NamedSemaphore::Create("C3Enable", 3000, 3000).CurrentCount());
}

TEST_F(Ieee1394Capture, SequenceFillsEveryBufferInOrder) {
  auto device = Configured("SN1394Q", 4);
  // No frame yet: none completed last, as over USB (buffer 0 is the next).
  EXPECT_EQ(0u, device->GetActualImage(0));
  EXPECT_EQ(-1, device->GetLastNumber(0));
  ASSERT_EQ(0, device->AcquireSquence(0, true));
  // Later buffers hold later frames (one the bus sent while no buffer was attached is lost).
  for (uint16_t i = 1; i < 4; ++i) EXPECT_NE(imageNumber(*device, i - 1), imageNumber(*device, i)) << i;
  EXPECT_EQ(3, device->GetLastNumber(0));
  EXPECT_FALSE(device->IsStreamActive(0));
}

TEST_F(Ieee1394Capture, ASequenceThatEndedBeforeTheWaitIsDone) {
  auto device = Configured("SN1394R", 3);
  ASSERT_EQ(0, device->AcquireSquence(0, false));
  // Three frames of 20 ms are long over when the caller comes to wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(0, device->WaitForSequenceEnd(0));
  // The end is taken with the thread: a second wait has no transfer.
  EXPECT_EQ(OV1394_ERR_WAIT, device->WaitForSequenceEnd(0));
}

TEST_F(Ieee1394Capture, EndlessDeliversFramesUntilStopped) {
  auto device = Configured("SN1394N", 4);
  ASSERT_EQ(0, device->AcquireEndless(0));
  EXPECT_TRUE(device->IsStreamActive(0));
  EXPECT_EQ(0, device->AcquireEndless(0));  // running already
  for (int i = 0; i < 8; ++i) ASSERT_EQ(0, device->WaitforImageEnd(0)) << i;
  EXPECT_GE(device->GetLastNumber(0), 0);
  EXPECT_EQ(0, device->StopAcqusition(0));
  EXPECT_FALSE(device->IsStreamActive(0));
  EXPECT_FALSE(Scanner("SN1394N")->Streaming());
  EXPECT_EQ(0, device->ReleaseBuffers(0));
  EXPECT_EQ(0, device->Exit());
}

// A firmware busy on "isp" does not take the stop: the stop answers the refusal, as the USB stop
// does, while the scanner streams on; the stop tried again once the firmware takes it goes through.
TEST_F(Ieee1394Capture, AStopTheFirmwareRefusesIsReported) {
  auto device = Configured("SN1394B", 4);
  ASSERT_EQ(0, device->AcquireEndless(0));
  ASSERT_EQ(0, device->WaitforImageEnd(0));
  Ctl({"fault", "SN1394B", "busy"});
  EXPECT_EQ(OV1394_ERR_BUSY_BEFORE, device->StopAcqusition(0));
  EXPECT_TRUE(Scanner("SN1394B")->Streaming());
  Ctl({"clear", "SN1394B"});
  TakeCommands();
  EXPECT_EQ(0, device->StopAcqusition(0));
  EXPECT_EQ(std::vector<std::string>{"isp"}, TakeCommands());
  EXPECT_FALSE(Scanner("SN1394B")->Streaming());
  EXPECT_EQ(0, device->ReleaseBuffers(0));
  EXPECT_EQ(0, device->Exit());
}

TEST_F(Ieee1394Capture, RemovalEndsAnEndlessCaptureWithTheReceiveError) {
  auto device = Configured("SN1394X", 4);
  ASSERT_EQ(0, device->AcquireEndless(0));
  ASSERT_EQ(0, device->WaitforImageEnd(0));
  Ctl({"unplug", "SN1394X"});
  int result = 0;
  // Frames already in may still be reported; the end comes with the receive's error.
  for (int i = 0; i < 20 && result == 0; ++i) result = device->WaitforImageEnd(0);
  EXPECT_EQ(OV1394_ERR_RECEIVE, result);
  EXPECT_FALSE(device->IsStreamActive(0));
  EXPECT_EQ(0, device->StopAcqusition(0));
  EXPECT_EQ(0, device->Exit());
}

TEST_F(Ieee1394Capture, ASequenceWhoseScannerVanishesEnds) {
  auto device = Configured("SN1394Y", 16);
  ASSERT_EQ(0, device->AcquireSquence(0, false));
  Ctl({"fault", "SN1394Y", "vanish"});
  EXPECT_EQ(OV1394_ERR_RECEIVE, device->WaitForSequenceEnd(0));
  EXPECT_EQ(0, device->Exit());
}

}  // namespace capture
}  // namespace
}  // namespace ieee1394_test
