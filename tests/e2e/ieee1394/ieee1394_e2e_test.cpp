// A plugged IEEE 1394 scanner joins the device list as Device_IEEE1394 and the manager reports
// interface type 1; another process captures from it; commands of another process wait for the
// command mutex held here.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/Manager.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"
#include "platform/device_interface.h"
#include "platform/named_mutex.h"
#include "transport_chain.h"

namespace transport_e2e {
namespace {

class Ieee1394E2e : public Chain {
 protected:
  static std::string Path1394() {
    std::vector<std::string> paths;
    Eventually([&] {
      platform::EnumerateDeviceInterfaces(device_io::kIeee1394ScannerInterfaceClass, &paths);
      return !paths.empty();
    });
    return paths.empty() ? "" : paths[0];
  }
  static int Capture(const std::string& path, std::string* output) {
    const std::string file = orva_test::TestDir() + "/capture.out";
    std::string line = orva_test::BinPath("orva-capture1394") + " --sequence 3 --endless-frames 5 '" + path +
                       "' >" + file + " 2>&1";
    int status = std::system(line.c_str());
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    *output = s.str();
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

}  // namespace
}  // namespace transport_e2e
