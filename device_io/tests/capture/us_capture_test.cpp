// Captures of the second family: overflows restart the firmware's streaming and, piling up on
// the model that needs it, switch the frame rate down; bad frames are replaced by the last good
// one and never announced.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device_io/Device_Usb_Us.h"
#include "sim_chain.h"

namespace {

constexpr int kStream = 0;
constexpr uint32_t kWidth = 256, kHeight = 200;
const std::string kRestart = "OUT 0xB0 value=5 index=0 length=0";

class UsCapture : public capture_test::SimChain {
 protected:
  std::unique_ptr<device_io::Device_Usb> Configured(const std::string& model, const std::string& serial,
                                                    int count) {
    auto device = Open(model, serial, sim::kProductIdUsbUs);
    EXPECT_EQ(0, device->Config(
                     kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS, count));
    TakeCommands();
    return device;
  }
  // The log until it holds `restarts` capture restarts (or a generous time has passed).
  std::vector<std::string> LogUntilRestarts(size_t restarts) {
    std::vector<std::string> log;
    for (int waited = 0; waited < 60000; waited += 20) {
      auto more = TakeCommands();
      log.insert(log.end(), more.begin(), more.end());
      if (static_cast<size_t>(std::count(log.begin(), log.end(), kRestart)) >= restarts) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log;
  }
  static std::string Text(device_io::Device_Usb& device, const char* command) {
    char answer[1024] = {};
    EXPECT_EQ(0, device.ExecuteCmd(command, nullptr, device_io::ANSWER_TEXT, answer));
    return answer;
  }
};

TEST_F(UsCapture, OverflowBurstsRestartStreamingAndSwitchTheRateOnlyWhereItIsSane) {
  const std::string R = kRestart;
  struct Case {
    const char* what;
    const char* model;
    const char* rateBefore;  // "fsh" set before capturing, or null
    uint32_t overflows;
    std::vector<std::string> log;  // from the third frame on
    const char* rateAfter;
    const char* register11After;
  } cases[] = {
      {"the model that switches: halved rate, the mark, then again only the check",
       "QUORL_Q4C",
       nullptr,
       4,
       {R, R, "v", "cr 11", "fsh", "fsh f", "cw 11 83", R, "v", "cr 11", R},
       "f",
       "83"},
      // On the Q4 "fsh" is the shutter of its channel: it keeps its stored default.
      {"another model: asked each time, nothing else", "QUORL_Q4", nullptr, 3, {R, R, "v", R}, "258", "0"},
      {"a rate that halves to nothing is left as it is",
       "QUORL_Q4C",
       "fsh 1",
       3,
       {R, R, "v", "cr 11", "fsh", R},
       "1",
       "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string serial = "US" + std::to_string(n++);
    auto device = Configured(c.model, serial, 4);
    if (c.rateBefore) {
      ASSERT_EQ(0, device->ExecuteCmd(c.rateBefore, nullptr, device_io::ANSWER_NONE, nullptr));
      TakeCommands();
    }
    Ctl({"fault", serial, "overflow", "--skip", "2", "--count", std::to_string(c.overflows)});
    ASSERT_EQ(0, device->AcquireEndless(kStream));
    std::vector<std::string> log = LogUntilRestarts(c.overflows);
    EXPECT_EQ(0, device->StopAcqusition(kStream));
    auto rest = TakeCommands();
    log.insert(log.end(), rest.begin(), rest.end());
    std::vector<std::string> expected = {"isp", "iss 0xff"};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    expected.insert(expected.end(), {"isp", "isp"});
    EXPECT_EQ(expected, log);
    EXPECT_EQ(c.rateAfter, Text(*device, "fsh"));
    EXPECT_EQ(c.register11After, Text(*device, "cr 11"));
    EXPECT_EQ(0, device->Exit());
  }
}

TEST_F(UsCapture, BadFramesAreNotAnnouncedAndTakeTheLastGoodFrame) {
  auto device = Configured("QUORL_Q4", "USBAD", 3);
  auto checkFrame = [&](int buffer) {
    return device->CheckFrame(device->GetBuffer(kStream, buffer), kWidth, kHeight);
  };
  // Before any good frame the bad one keeps what came; the buffer still counts.
  Ctl({"fault", "USBAD", "corrupt"});
  ASSERT_EQ(0, device->AcquireSquence(kStream, true));
  EXPECT_EQ(0, checkFrame(0));
  EXPECT_EQ(1, checkFrame(1));
  EXPECT_EQ(1, checkFrame(2));
  EXPECT_EQ(0u, device->GetActualImage(kStream));
  EXPECT_EQ(2, device->GetLastNumber(kStream));
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0xff", kRestart, "isp"}), TakeCommands());
  // After a good frame a bad one becomes a copy of it.
  Ctl({"fault", "USBAD", "lost", "--skip", "1"});
  ASSERT_EQ(0, device->AcquireSquence(kStream, true));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, checkFrame(i)) << i;
  EXPECT_EQ(0, std::memcmp(device->GetBuffer(kStream, 0), device->GetBuffer(kStream, 1), kWidth * kHeight));
  EXPECT_EQ((std::vector<std::string>{"isp", "iss 0xff", kRestart, "isp"}), TakeCommands());
  EXPECT_EQ(0, device->Exit());
}

}  // namespace
