// Two transports on one scanner, as a capturing client and a second client (a device listing, a
// second capture) have them: the one that never streamed closes without stopping the other's
// capture, the stream is one transport's at a time, and a one-shot capture gives it back when it
// ends.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ScannerLocks.h"
#include "devhost_daemon/ctl_client.h"
#include "device_io/Device_Usb.h"
#include "sim_chain.h"

namespace {

using device_io::Device_Usb;

constexpr int kStream = 0;
constexpr int kBoth = device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS;

// What the other processes of these tests are told: the runtime folder whose devhost they use,
// and the scanners they use (interface path, serial, a second scanner's path).
constexpr char kClientRuntime[] = "ORVA_SHARED_STREAM_CLIENT";
constexpr char kClientPath[] = "ORVA_SHARED_STREAM_PATH";
constexpr char kClientSerial[] = "ORVA_SHARED_STREAM_SERIAL";
constexpr char kClientSecondPath[] = "ORVA_SHARED_STREAM_SECOND_PATH";

class SharedStream : public capture_test::SimChain {
 protected:
  // The exit status of another process running the case SharedStreamClient.<name> of this binary
  // with the given settings: 0 when it passed.
  static int InAnotherProcess(const char* name,
                              const std::vector<std::pair<const char*, std::string>>& told) {
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) settings.emplace_back(*e);
    settings.push_back(std::string(kClientRuntime) + "=" + std::getenv("ORVA_RUNTIME_DIR"));
    for (const auto& [key, value] : told) settings.push_back(std::string(key) + "=" + value);
    std::vector<char*> envp;
    for (auto& v : settings) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = "device_io_capture_test";
    std::string filter = std::string("--gtest_filter=SharedStreamClient.") + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::unique_ptr<Device_Usb> Streaming(const std::string& serial) {
    path_ = Plug("HALVIK_12", serial);
    auto device = std::make_unique<Device_Usb>(path_);
    EXPECT_EQ(0, device->Init());
    EXPECT_EQ(0, device->Config(kStream, kBoth, 4));
    EXPECT_EQ(0, device->AcquireEndless(kStream));
    EXPECT_EQ(0, device->WaitforImageEnd(kStream));
    TakeCommands();
    return device;
  }
  static bool stopsOrStarts(const std::vector<std::string>& log) {
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& c) { return c == "isp" || c == "iss 0"; });
  }
  std::string path_;
};

TEST_F(SharedStream, ATransportThatNeverStreamedClosesWithoutStoppingAnotherCapture) {
  auto capturing = Streaming("SHARE1");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // What a listing or a second client does: open, ask, set the stream up and release it, close.
    Device_Usb other(path_);
    ASSERT_EQ(0, other.Init());
    char serial[1024] = {};
    EXPECT_EQ(0, other.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, serial));
    EXPECT_EQ(0, other.Config(kStream, kBoth, 2));
    EXPECT_EQ(0, other.StopAcqusition(kStream));
    EXPECT_EQ(0, other.ReleaseBuffers(kStream));
    EXPECT_EQ(0, other.Exit());
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(0, capturing->WaitforImageEnd(kStream)) << frame;
  }
  EXPECT_FALSE(stopsOrStarts(TakeCommands()));
  EXPECT_TRUE(Scanner("SHARE1")->Streaming());
  // The capture's own stop still stops the firmware's stream (its loop's end and the stop).
  EXPECT_EQ(0, capturing->StopAcqusition(kStream));
  EXPECT_EQ((std::vector<std::string>{"isp", "isp"}), TakeCommands());
  EXPECT_FALSE(Scanner("SHARE1")->Streaming());
  EXPECT_EQ(0, capturing->Exit());
}

TEST_F(SharedStream, TheStreamIsOneTransportsAtATime) {
  auto capturing = Streaming("SHARE2");
  Device_Usb second(path_);
  ASSERT_EQ(0, second.Init());
  ASSERT_EQ(0, second.Config(kStream, kBoth, 4));
  // Busy while the first streams: the start sends nothing and takes no frame.
  EXPECT_EQ(device_io::kStreamBusy, second.AcquireSquence(kStream, true));
  EXPECT_EQ(-1, second.GetLastNumber(kStream));
  EXPECT_FALSE(stopsOrStarts(TakeCommands()));
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(0, capturing->WaitforImageEnd(kStream)) << frame;
  // Given back at the stop, the stream is the second's.
  EXPECT_EQ(0, capturing->StopAcqusition(kStream));
  ASSERT_EQ(0, second.AcquireEndless(kStream));
  ASSERT_EQ(0, second.WaitforImageEnd(kStream));
  EXPECT_EQ(device_io::kStreamBusy, capturing->AcquireImage(kStream));
  EXPECT_EQ(0, second.Exit());
  EXPECT_EQ(0, capturing->AcquireImage(kStream));
  EXPECT_EQ(0, capturing->Exit());
}

// A single image or a sequence that has ended leaves the stream to the next transport, while its
// own transport stays open and set up.
TEST_F(SharedStream, AOneShotCaptureGivesTheStreamBackWhenItEnds) {
  struct Case {
    const char* name;
    std::function<int(Device_Usb&)> take;
    int lastBuffer;
  };
  const Case cases[] = {
      {"one image", [](Device_Usb& d) { return d.AcquireImage(kStream); }, 0},
      {"a waited sequence", [](Device_Usb& d) { return d.AcquireSquence(kStream, true); }, 3},
      // As a micro-scan takes it: started without the wait, followed frame by frame.
      {"a sequence followed frame by frame",
       [](Device_Usb& d) {
         int r = d.AcquireSquence(kStream, false);
         while (r == 0 && d.GetLastNumber(kStream) < 3) r = d.WaitforImageEnd(kStream);
         return r;
       },
       3},
  };
  path_ = Plug("HALVIK_12", "SHARE3");
  Device_Usb first(path_), second(path_);
  ASSERT_EQ(0, first.Init());
  ASSERT_EQ(0, first.Config(kStream, kBoth, 4));
  ASSERT_EQ(0, second.Init());
  ASSERT_EQ(0, second.Config(kStream, kBoth, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, c.take(first));
    EXPECT_EQ(c.lastBuffer, first.GetLastNumber(kStream));
    EXPECT_TRUE(first.IsOpen());
    EXPECT_EQ(0, second.AcquireSquence(kStream, true));
    EXPECT_EQ(3, second.GetLastNumber(kStream));
    EXPECT_FALSE(Scanner("SHARE3")->Streaming());
  }
  EXPECT_EQ(0, second.Exit());
  EXPECT_EQ(0, first.Exit());
}

// A one-shot capture whose closing "isp" failed may have left the scanner streaming: the stream
// stays its transport's until a stop that the scanner takes, which only then gives it back.
TEST_F(SharedStream, AOneShotCaptureWhoseStreamDidNotStopKeepsItForTheStop) {
  struct Case {
    const char* name;
    std::function<int(Device_Usb&, const std::string& serial)> take;
    int expected;
    int buffers = 4;
    // The status read in front of the loop's closing "isp" stalls once.
    bool stallClosingStop = true;
  };
  const Case cases[] = {
      {"one image", [](Device_Usb& d, const std::string&) { return d.AcquireImage(kStream); }, -1},
      {"a waited sequence", [](Device_Usb& d, const std::string&) { return d.AcquireSquence(kStream, true); },
       -1},
      {"a sequence followed frame by frame, then stopped",
       [](Device_Usb& d, const std::string&) {
         int r = d.AcquireSquence(kStream, false);
         while (r == 0 && d.GetLastNumber(kStream) < 3) r = d.WaitforImageEnd(kStream);
         // The last frame's wait may already meet the loop's failed end and stop; the stop is the
         // caller's either way.
         return d.StopAcqusition(kStream);
       },
       0},
      // The firmware turns busy while the sequence streams: the loop's closing "isp", the failed
      // wait's stop and a stop of the caller's go unheard, the stop after the fault is taken.
      {"a sequence whose firmware stays busy past its end, stopped and released",
       [this](Device_Usb& d, const std::string& serial) {
         int r = d.AcquireSquence(kStream, false);
         if (r == 0) r = d.WaitforImageEnd(kStream);
         Ctl({"fault", serial, "busy"});
         EXPECT_EQ(-1, d.WaitForSequenceEnd(kStream));
         EXPECT_NE(0, d.StopAcqusition(kStream));
         device_io::UsbStreamClaim claim(path_);
         EXPECT_FALSE(claim.Take(0)) << "the stream was handed on while the scanner may stream";
         Ctl({"clear", serial});
         if (r == 0) r = d.StopAcqusition(kStream);
         if (r == 0) r = d.ReleaseBuffers(kStream);
         return r;
       },
       0, 24, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "SHARE4" + std::to_string(n++);
    path_ = Plug("HALVIK_12", serial);
    Device_Usb first(path_), second(path_);
    ASSERT_EQ(0, first.Init());
    ASSERT_EQ(0, first.Config(kStream, kBoth, c.buffers));
    ASSERT_EQ(0, second.Init());
    ASSERT_EQ(0, second.Config(kStream, kBoth, 4));
    TakeCommands();
    // The capture's requests on the control pipe: the start's "isp" and the loop's "iss 0" (status,
    // command, status each); the seventh is the status read in front of the loop's closing "isp".
    if (c.stallClosingStop) Ctl({"fault", serial, "stall", "--endpoint", "0", "--skip", "6", "--count", "1"});
    EXPECT_EQ(c.expected, c.take(first, serial));
    EXPECT_EQ((std::vector<std::string>{"isp", "iss 0", "isp"}), TakeCommands());
    EXPECT_FALSE(Scanner(serial)->Streaming());
    // Given back at the stop, the stream serves the next transport.
    EXPECT_EQ(0, second.AcquireSquence(kStream, true));
    EXPECT_EQ(0, second.Exit());
    EXPECT_EQ(0, first.Exit());
  }
}

// A stream kept for a stop that the scanner did not take is given back once the scanner is gone:
// nothing streams from it any more, whether the bus lost it or its driver let it go.
TEST_F(SharedStream, AStreamKeptForItsStopIsGivenBackWhenTheScannerIsGone) {
  const std::vector<std::string> gone[] = {{"fault", "vanish", "--endpoint", "any"}, {"unplug"}};
  int n = 0;
  for (const auto& how : gone) {
    SCOPED_TRACE(how[0]);
    const std::string serial = "SHARE5" + std::to_string(n++);
    path_ = Plug("HALVIK_12", serial);
    Device_Usb device(path_);
    ASSERT_EQ(0, device.Init());
    ASSERT_EQ(0, device.Config(kStream, kBoth, 24));
    ASSERT_EQ(0, device.AcquireSquence(kStream, false));
    ASSERT_EQ(0, device.WaitforImageEnd(kStream));
    Ctl({"fault", serial, "busy"});
    EXPECT_EQ(-1, device.WaitForSequenceEnd(kStream));
    device_io::UsbStreamClaim claim(path_);
    EXPECT_FALSE(claim.Take(0));
    std::vector<std::string> words = {how[0], serial};
    words.insert(words.end(), how.begin() + 1, how.end());
    Ctl(words);
    EXPECT_EQ(0, device.StopAcqusition(kStream));
    EXPECT_TRUE(claim.Take(0));
    EXPECT_EQ(0, device.Exit());
  }
}

// A transport closed while its scanner does not take the stop (the firmware busy on "isp") says
// so, and the stream stays claimed while the scanner may stream on: another client's start meets a
// busy scanner. The next transport of this process on the scanner takes the claim over: its start
// stops the stream first, and its stop gives the stream back.
TEST_F(SharedStream, AnExitWhoseStopTheScannerDoesNotTakeKeepsTheStream) {
  auto capturing = Streaming("SHARE6");
  Ctl({"fault", "SHARE6", "busy"});
  EXPECT_NE(0, capturing->Exit());
  device_io::UsbStreamClaim other(path_);
  EXPECT_FALSE(other.Take(0)) << "the stream was handed on while the scanner may stream";
  Ctl({"clear", "SHARE6"});
  Device_Usb next(path_);
  ASSERT_EQ(0, next.Init());
  ASSERT_EQ(0, next.Config(kStream, kBoth, 4));
  TakeCommands();
  ASSERT_EQ(0, next.AcquireEndless(kStream));
  ASSERT_EQ(0, next.WaitforImageEnd(kStream));
  const std::vector<std::string> sent = TakeCommands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("isp", sent[0]);
  EXPECT_FALSE(other.Take(0));
  EXPECT_EQ(0, next.StopAcqusition(kStream));
  EXPECT_TRUE(other.Take(0));
  other.Give();
  EXPECT_EQ(0, next.Exit());
}

// A stream kept for the stop of a closed transport goes when its scanner goes: plugged in again
// with the same serial (the same path), the scanner is another one, which streams nothing, and
// another process's capture from it starts.
TEST_F(SharedStream, AKeptStreamGoesWhenItsScannerGoes) {
  auto capturing = Streaming("SHARE7");
  Ctl({"fault", "SHARE7", "busy"});
  EXPECT_NE(0, capturing->Exit());
  capturing.reset();
  device_io::UsbStreamClaim other(path_);
  EXPECT_FALSE(other.Take(0)) << "the stream was handed on while the scanner may stream";
  const std::string path = path_;
  Ctl({"unplug", "SHARE7"});
  ASSERT_EQ(path, Plug("HALVIK_12", "SHARE7"));
  EXPECT_EQ(0, InAnotherProcess("TakesOneImage", {{kClientPath, path}}));
}

// A forked child holds none of its parent's stream claims, neither one kept for a stop its scanner
// did not take nor one a transport holds: the kernel locks behind them stay the parent's, and the
// child neither takes them over nor gives them back. The parent is a process of its own, whose
// threads are idle at the fork (this one's devhost threads are not), so that its child may
// allocate.
TEST_F(SharedStream, AForkedChildHoldsNoneOfItsParentsStreamClaims) {
  const std::string kept = Plug("HALVIK_12", "SHARE8");
  const std::string held = Plug("HALVIK_12", "SHARE9");
  EXPECT_EQ(0, InAnotherProcess("ForksWhileHoldingClaims",
                                {{kClientPath, kept}, {kClientSerial, "SHARE8"}, {kClientSecondPath, held}}));
  // Its claims went with it.
  device_io::UsbStreamClaim first(kept), second(held);
  EXPECT_TRUE(first.Take(0));
  EXPECT_TRUE(second.Take(0));
}

// The parent of AForkedChildHoldsNoneOfItsParentsStreamClaims: it keeps a claim for a stop the
// busy firmware does not take and holds another, forks, and hands the kept one on at the end.
TEST(SharedStreamClient, ForksWhileHoldingClaims) {
  const char* runtime = std::getenv(kClientRuntime);
  const char* path = std::getenv(kClientPath);
  const char* serial = std::getenv(kClientSerial);
  const char* second = std::getenv(kClientSecondPath);
  if (!runtime || !path || !serial || !second)
    GTEST_SKIP() << "runs only as the other process of a shared-stream test";
  ::setenv("ORVA_RUNTIME_DIR", runtime, 1);
  const std::string keptPath = path, heldPath = second;
  std::string text;
  {
    Device_Usb capturing(keptPath);
    ASSERT_EQ(0, capturing.Init());
    ASSERT_EQ(0, capturing.Config(kStream, kBoth, 4));
    ASSERT_EQ(0, capturing.AcquireEndless(kStream));
    ASSERT_EQ(0, capturing.WaitforImageEnd(kStream));
    ASSERT_EQ(0, devhost_daemon::SendControl({"fault", serial, "busy"}, &text)) << text;
    EXPECT_NE(0, capturing.Exit());
  }
  device_io::UsbStreamClaim held(heldPath);
  ASSERT_TRUE(held.Take(0));
  const pid_t child = ::fork();
  if (child == 0) {
    int wrong = 0;
    auto inherited = device_io::TakeKeptStreamClaim(keptPath);
    if (inherited && inherited->Held()) wrong |= 1;
    if (held.Held()) wrong |= 2;
    device_io::UsbStreamClaim kept(keptPath), live(heldPath);
    if (kept.Take(0)) wrong |= 4;
    if (live.Take(0)) wrong |= 8;
    ::_exit(wrong);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // 1: the kept claim taken over, 2: the held one believed held, 4 and 8: either taken again.
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(held.Held());
  device_io::UsbStreamClaim other(keptPath), again(heldPath);
  EXPECT_FALSE(other.Take(0));
  EXPECT_FALSE(again.Take(0));
  // The next transport of this process takes the kept one over, and its stop gives it back.
  ASSERT_EQ(0, devhost_daemon::SendControl({"clear", serial}, &text)) << text;
  Device_Usb next(keptPath);
  ASSERT_EQ(0, next.Init());
  ASSERT_EQ(0, next.Config(kStream, kBoth, 4));
  EXPECT_EQ(0, next.AcquireImage(kStream));
  EXPECT_TRUE(other.Take(0));
  EXPECT_EQ(0, next.Exit());
}

// The other process of AKeptStreamGoesWhenItsScannerGoes, started by it.
TEST(SharedStreamClient, TakesOneImage) {
  const char* runtime = std::getenv(kClientRuntime);
  const char* path = std::getenv(kClientPath);
  if (!runtime || !path) GTEST_SKIP() << "runs only as the other process of a shared-stream test";
  ::setenv("ORVA_RUNTIME_DIR", runtime, 1);
  Device_Usb device(path);
  ASSERT_EQ(0, device.Init());
  ASSERT_EQ(0, device.Config(kStream, kBoth, 1));
  EXPECT_EQ(0, device.AcquireImage(kStream));
  EXPECT_EQ(0, device.Exit());
}

}  // namespace
