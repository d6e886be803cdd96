#pragma once
// One test's chain: orva-devhost (firmware commands logged to a file) and, on request, Wardmon
// installed and started in the test's runtime folder.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devhost_daemon/daemon_process.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace device_io {
class Device;
}

namespace transport_e2e {

// The next frame end of a running stream: waits that run out while the stream goes on (late
// frames) pass, for 20 s at most. 0, or the last wait's result.
int NextFrameEnd(device_io::Device& device, int stream = 0);

class Chain : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void StartMonitor();
  // Sends one control command to devhost; fails the test when it is refused.
  static void Ctl(const std::vector<std::string>& words);
  void Plug(const std::string& model, const std::string& serial) { Ctl({"plug", model, serial}); }
  // The device-interface path of serial (USB unless another class is given), waiting
  // (generously) until it is enumerated.
  static std::string PathOf(const std::string& serial,
                            const char* interfaceClass = device_io::kUsbDeviceInterfaceClass);
  // What devhost's firmware saw for one scanner since the last call.
  std::vector<std::string> TakeCommands(const std::string& serial);

  std::string commandLog_;
  size_t logRead_ = 0;
  std::unique_ptr<devhost_daemon::DaemonProcess> daemon_;
  bool monitorUp_ = false;
};

// Polls f every 20 ms until it holds or ms have passed.
template <class F>
bool Eventually(F f, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

}  // namespace transport_e2e
