// A plugged IEEE 1394 scanner joins the device list as Device_IEEE1394 and the manager reports
// interface type 1; another process captures from it; commands of another process wait for the
// command mutex held here; two capturing processes share the idle-state count; a capture whose
// frames come damaged fails with the reason.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "device/Manager.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"
#include "platform/device_interface.h"
#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"
#include "powrprof_stub/PowerState.h"
#include "transport_chain.h"

namespace transport_e2e {
namespace {

class Ieee1394E2e : public Chain {
 protected:
  static std::string Path1394(size_t index = 0) {
    std::vector<std::string> paths;
    Eventually([&] {
      platform::EnumerateDeviceInterfaces(device_io::kIeee1394ScannerInterfaceClass, &paths);
      return paths.size() > index;
    });
    return paths.size() > index ? paths[index] : "";
  }
  // Starts orva-capture1394 with the given arguments; its output goes to file.
  static pid_t StartCapture(const std::vector<std::string>& args, const std::string& file) {
    pid_t pid = fork();
    if (pid == 0) {
      FILE* out = std::freopen(file.c_str(), "w", stdout);
      if (!out || dup2(fileno(stdout), 2) < 0) _exit(127);
      const std::string program = orva_test::BinPath("orva-capture1394");
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // How often the firmware of serial was told to start streaming so far.
  int StreamStarts(const std::string& serial) const {
    std::ifstream in(commandLog_);
    const std::string prefix = "orva-devhost: " + serial + ": iss ";
    int starts = 0;
    for (std::string line; std::getline(in, line);) starts += line.compare(0, prefix.size(), prefix) == 0;
    return starts;
  }
  static std::string ReadAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool IdleStatesOff() {
    powrprof_stub::PowerState s;
    return powrprof_stub::Load(&s) && s.DisableCStates(false) && s.DisableCStates(true);
  }
  static int Capture(const std::string& path, std::string* output) {
    const std::string file = orva_test::TestDir() + "/capture.out";
    std::string line = orva_test::BinPath("orva-capture1394") + " --sequence 3 --endless-frames 5 '" + path +
                       "' >" + file + " 2>&1";
    int status = std::system(line.c_str());
    *output = ReadAll(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Ieee1394E2e, ManagerReportsTheIeee1394Scanner) {
  StartMonitor();
  Ctl({"plug", "ORVAR7B", "E2E1394", "--bus", "1394"});
  ORVA::IManager* manager = ORVA::InitManager();
  ASSERT_TRUE(Eventually([&] { return manager->GetDeviceCount() == 1; }));
  ORVA::DeviceInfo info;
  EXPECT_EQ(ORVA::STATUS_OK, manager->GetDeviceInfo(0, &info));
  EXPECT_EQ(1, info.interfaceType);
  EXPECT_EQ("E2E1394", info.serialNumber);
  EXPECT_NE(std::string::npos, info.devicePath.find("vud&orva"));
  Ctl({"unplug", "E2E1394"});
  EXPECT_TRUE(Eventually([&] { return manager->GetDeviceCount() == 0; }));
  ORVA::ExitManager();
}

TEST_F(Ieee1394E2e, AnotherProcessCapturesAndWaitsForTheCommandMutex) {
  Ctl({"plug", "ORVAR7B", "E2E1394C", "--bus", "1394"});
  const std::string path = Path1394();
  ASSERT_FALSE(path.empty());
  setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
  std::string output;
  ASSERT_EQ(0, Capture(path, &output)) << output;
  EXPECT_NE(std::string::npos, output.find("single image: result 0")) << output;
  EXPECT_NE(std::string::npos, output.find("endless: 5 frames, wait result 0")) << output;
  TakeCommands("E2E1394C");
  // While this process holds the command mutex, no command of another process reaches any
  // scanner: the capture's first exchange waits its 5000 ms and gives up.
  platform::NamedMutex mutex = platform::NamedMutex::Create("OV1394MutexCommand", true);
  ASSERT_TRUE(mutex.IsValid());
  EXPECT_NE(0, Capture(path, &output));
  EXPECT_TRUE(TakeCommands("E2E1394C").empty());
  mutex.Release();
  EXPECT_EQ(0, Capture(path, &output)) << output;
}

TEST_F(Ieee1394E2e, TwoCapturingProcessesShareTheIdleStateCount) {
  Ctl({"plug", "ORVAR7B", "E2E1394I1", "--bus", "1394"});
  Ctl({"plug", "ORVAR7A", "E2E1394I2", "--bus", "1394"});
  const std::string first = Path1394(0), second = Path1394(1);
  ASSERT_FALSE(first.empty() || second.empty());
  setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
  // This handle keeps the count alive between the captures.
  platform::NamedSemaphore count = platform::NamedSemaphore::Create("C3Enable", 3000, 3000);
  ASSERT_TRUE(count.IsValid());
  const std::string dir = orva_test::TestDir();
  // Both run at once, each on its own scanner; whichever ends last switches the idle states on.
  pid_t a = StartCapture({"--sequence", "4", "--endless-frames", "40", first}, dir + "/a.out");
  pid_t b = StartCapture({"--sequence", "4", "--endless-frames", "40", second}, dir + "/b.out");
  EXPECT_EQ(0, ExitCode(a));
  EXPECT_EQ(0, ExitCode(b));
  EXPECT_EQ(3000, count.CurrentCount());
  EXPECT_FALSE(IdleStatesOff());

  // A capture killed while its stream runs gives its share back; it never switched the idle
  // states on, so the next capture to end, the last one, does (on the same scanner).
  pid_t endless = StartCapture({"--endless-frames", "100000", first}, dir + "/killed.out");
  ASSERT_TRUE(Eventually([&] { return count.CurrentCount() == 2999; }));
  // The count is taken first, the power settings written right after.
  EXPECT_TRUE(Eventually([] { return IdleStatesOff(); }));
  kill(endless, SIGKILL);
  ExitCode(endless);
  EXPECT_TRUE(Eventually([&] { return count.CurrentCount() == 3000; }));
  EXPECT_EQ(0, ExitCode(StartCapture({first}, dir + "/after.out")));
  EXPECT_EQ(3000, count.CurrentCount());
  EXPECT_FALSE(IdleStatesOff());
}

// The transport puts the frame before in place of a damaged one in a sequence or an endless stream
// (and leaves a single image as it came): the tool tells such frames and fails with the reason.
// The endless stream meets four bursts of damaged frames, once it runs: a tool kept from looking
// (a busy machine) for longer than its ring lasts, or than tells a replaced frame from one that
// came after lost ones, leaves a burst unjudged.
TEST_F(Ieee1394E2e, ACaptureWhoseFramesComeDamagedFailsWithTheReason) {
  struct Case {
    const char* serial;
    const char* kind;
    const char* count;
    bool inEndlessStream;  // else from the start
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"E2E1394D1",
       "corrupt",
       "8",
       true,
       {"--endless-frames", "900"},
       "endless frames failed the frame check"},
      {"E2E1394D2", "lost", "8", true, {"--endless-frames", "900"}, "endless frames failed the frame check"},
      {"E2E1394D3", "corrupt", "100000", false, {}, "orva-capture1394: the single image failed: -729"},
  };
  setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    Ctl({"plug", "ORVAR7B", c.serial, "--bus", "1394"});
    const std::string path = PathOf(c.serial, device_io::kIeee1394ScannerInterfaceClass);
    ASSERT_FALSE(path.empty());
    if (!c.inEndlessStream) Ctl({"fault", c.serial, c.kind, "--count", c.count});
    std::vector<std::string> args = c.args;
    args.push_back(path);
    const std::string file = orva_test::TestDir() + "/" + c.serial + ".out";
    const pid_t capture = StartCapture(args, file);
    if (c.inEndlessStream) {
      // The single image's stream and the endless one.
      EXPECT_TRUE(Eventually([&] { return StreamStarts(c.serial) >= 2; })) << ReadAll(file);
      for (int burst = 0; burst < 4; ++burst) {
        if (burst > 0) std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Ctl({"fault", c.serial, c.kind, "--skip", "60", "--count", c.count});
      }
    }
    EXPECT_EQ(1, ExitCode(capture)) << ReadAll(file);
    EXPECT_NE(std::string::npos, ReadAll(file).find(c.said)) << ReadAll(file);
    Ctl({"unplug", c.serial});
  }
}

}  // namespace
}  // namespace transport_e2e
