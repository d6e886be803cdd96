// Captures of whole 3008 x 2208 frames from orva-devhost: a sequence with a broken transfer on
// the way, a scanner that vanishes while capturing, frame ends that come late while devhost
// stalls, a transport destroyed while it streams, and the second family's overflow burst.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devhost_daemon/daemon_process.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "transport_chain.h"

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

constexpr int kStream = 0;
constexpr uint32_t kWidth = 3008, kHeight = 2208;

class CaptureChain : public Chain {
 protected:
  template <class Transport>
  std::unique_ptr<device_io::Device_Usb> Configured(const std::string& serial, int count) {
    std::string path = PathOf(serial);
    EXPECT_FALSE(path.empty()) << serial << " not enumerated";
    std::unique_ptr<device_io::Device_Usb> device = std::make_unique<Transport>(path);
    EXPECT_EQ(0, device->Init());
    EXPECT_EQ(0, device->Config(
                     kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, count));
    TakeCommands(serial);
    return device;
  }
  // A HALVIK plugged as serial whose endless capture runs and has brought a frame.
  std::unique_ptr<device_io::Device_Usb> Streaming(const std::string& serial) {
    Plug("HALVIK_12", serial);
    auto device = Configured<device_io::Device_Usb>(serial, 4);
    EXPECT_EQ(0, device->AcquireEndless(kStream));
    EXPECT_EQ(0, transport_e2e::NextFrameEnd(*device));
    return device;
  }
  // devhost stopped as a whole (kill() only asks for it: on a busy machine devhost may serve frames
  // for a while after it), then frame-end waits until two have run out. Frames that ended before
  // the stop may still be announced, on a busy machine also after a wait has run out; the reads
  // queued at the driver (four here) bound how many. None of the waits ends the stream. The waits
  // that ran out; -1 (devhost running) when it did not stop.
  int Stall(device_io::Device_Usb& device) {
    const pid_t pid = daemon_->pid();
    if (::kill(pid, SIGSTOP) != 0) return -1;
    bool stopped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stopped && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WUNTRACED | WNOHANG) == pid)
        stopped = WIFSTOPPED(status);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!stopped) {
      ::kill(pid, SIGCONT);
      return -1;
    }
    int late = 0;
    for (int i = 0; i < 4 + 2 + 2 && late < 2; ++i) {
      const int result = device.WaitforImageEnd(kStream);
      if (result != 0) {
        EXPECT_EQ(device_io::OVUSB_TIMEOUT, result);
        ++late;
      }
      EXPECT_TRUE(device.IsStreamActive(kStream));
    }
    return late;
  }
  // Every good frame of the ring, checked as the transport checks them.
  static int GoodFrames(device_io::Device_Usb& device) {
    int good = 0;
    for (int i = 0; i < device.GetBufferCount(kStream); ++i)
      good += device.CheckFrame(device.GetBuffer(kStream, i), kWidth, kHeight) == 0;
    return good;
  }
};

TEST_F(CaptureChain, ASequenceRestartsUnseenAfterATransactionError) {
  Plug("HALVIK_12", "CAPE1");
  auto device = Configured<device_io::Device_Usb>("CAPE1", 4);
  // A frame is 13 driver stages: this hits the third frame.
  Ctl({"fault", "CAPE1", "xact", "--skip", "30"});
  ASSERT_EQ(0, device->AcquireSquence(kStream, true));
  EXPECT_EQ(4, GoodFrames(*device));
  EXPECT_EQ(0u, device->GetActualImage(kStream));
  EXPECT_EQ(3, device->GetLastNumber(kStream));
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp", "iss 0", "isp"}), TakeCommands("CAPE1"));
  ASSERT_EQ(0, device->AcquireImage(kStream));
  EXPECT_EQ(1u, device->GetActualImage(kStream));
  EXPECT_EQ(0, device->GetLastNumber(kStream));
  EXPECT_EQ(0, device->ReleaseBuffers(kStream));
  EXPECT_EQ(0, device->Exit());
}

TEST_F(CaptureChain, StopAndExitReturnWhenTheScannerVanishesWhileCapturing) {
  Plug("HALVIK_12", "CAPE2");
  auto device = Configured<device_io::Device_Usb>("CAPE2", 4);
  ASSERT_EQ(0, device->AcquireEndless(kStream));
  ASSERT_TRUE(Eventually([&] { return device->GetLastNumber(kStream) >= 0; })) << "no frame came";
  Ctl({"fault", "CAPE2", "vanish"});
  EXPECT_EQ(0, device->StopAcqusition(kStream));
  EXPECT_EQ(0, device->ReleaseBuffers(kStream));
  EXPECT_EQ(0, device->Exit());
}

// devhost stopped: the frame-end waits run out, yet the stream goes on and the frames after the
// stall come in; its stop alone ends it.
TEST_F(CaptureChain, FrameEndsThatComeLateLeaveTheStreamRunning) {
  auto device = Streaming("CAPE4");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(2, Stall(*device));
  ASSERT_EQ(0, ::kill(daemon_->pid(), SIGCONT));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, transport_e2e::NextFrameEnd(*device)) << i;
  // Judged while devhost stands still once more: while it serves, every buffer has a read at the
  // driver and may be taking a frame just then, and a stop leaves the reads it aborts part-filled.
  EXPECT_EQ(2, Stall(*device));
  EXPECT_EQ(4, GoodFrames(*device));
  ASSERT_EQ(0, ::kill(daemon_->pid(), SIGCONT));
  EXPECT_TRUE(device->IsStreamActive(kStream));
  EXPECT_EQ(0, device->StopAcqusition(kStream));
  EXPECT_FALSE(device->IsStreamActive(kStream));
  EXPECT_EQ(0, device->Exit());
}

// A transport destroyed while its endless capture runs (an owner that gave up without a stop)
// ends the capture; the scanner's stream is free for the next transport.
TEST_F(CaptureChain, DestroyingATransportThatStreamsEndsItsCapture) {
  auto device = Streaming("CAPE5");
  ASSERT_FALSE(HasFailure());
  std::promise<void> destroyed;
  std::future<void> done = destroyed.get_future();
  std::thread([&device, &destroyed] {
    device.reset();
    destroyed.set_value();
  }).detach();
  // Generous; what has not ended by then waits without end.
  const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the destructor still waits for the capture";
  // A capture that never ends holds its reads until devhost goes.
  if (!ended) {
    daemon_->Kill();
    done.wait();
    return;
  }
  auto next = Configured<device_io::Device_Usb>("CAPE5", 4);
  ASSERT_EQ(0, next->AcquireEndless(kStream));
  EXPECT_EQ(0, transport_e2e::NextFrameEnd(*next));
  EXPECT_EQ(0, next->StopAcqusition(kStream));
  EXPECT_EQ(0, next->Exit());
}

TEST_F(CaptureChain, SecondFamilyOverflowBurstSwitchesDownOnce) {
  Ctl({"plug", "QUORL_Q4C", "CAPE3", "--product", "0x0105"});
  auto device = Configured<device_io::Device_Usb_Us>("CAPE3", 4);
  Ctl({"fault", "CAPE3", "overflow", "--skip", "2", "--count", "3"});
  ASSERT_EQ(0, device->AcquireEndless(kStream));
  std::vector<std::string> log;
  // The firmware's own commands; the capture restart is a vendor request the log shows apart.
  auto switched = [&] {
    auto more = TakeCommands("CAPE3");
    log.insert(log.end(), more.begin(), more.end());
    return std::count(log.begin(), log.end(), "cw 11 83") == 1;
  };
  ASSERT_TRUE(Eventually(switched));
  EXPECT_EQ(0, device->StopAcqusition(kStream));
  auto rest = TakeCommands("CAPE3");
  log.insert(log.end(), rest.begin(), rest.end());
  EXPECT_EQ(
      (std::vector<std::string>{"isp", "iss 0xff", "v", "cr 11", "fsh", "fsh f", "cw 11 83", "isp", "isp"}),
      log);
  char answer[1024] = {};
  ASSERT_EQ(0, device->ExecuteCmd("fsh", nullptr, device_io::ANSWER_TEXT, answer));
  EXPECT_STREQ("f", answer);
  EXPECT_EQ(0, device->Exit());
}

}  // namespace
