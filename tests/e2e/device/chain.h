#pragma once
// One test's chain: orva-devhost (commands logged to a file), Wardmon installed and started in
// the test's runtime folder, and the manager of the core in this process.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devhost_daemon/daemon_process.h"
#include "device/Manager.h"
#include "device_io/Device.h"

namespace device_e2e {

// A device path of the first USB family for a serial, as Wardmon reports it.
std::string UsbPath(const std::string& serial);

class Chain : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Plug(const std::string& model, const std::string& serial);
  void Unplug(const std::string& serial);
  // The manager, created on first use.
  ORVA::IManager* Manager();
  // Waits (generously) until the manager lists count scanners.
  bool WaitForCount(int32_t count);
  // The index whose device path is that of serial, or -1.
  int32_t IndexOf(const std::string& serial);
  ORVA::DeviceInfo Info(const std::string& serial);
  // What devhost's firmware saw for one scanner since the last call (secrets masked).
  std::vector<std::string> TakeCommands(const std::string& serial);
  // Runs a program to the end: exit code (0..255), its standard output and error.
  static int Run(const std::vector<std::string>& argv, std::string* out = nullptr,
                 std::string* err = nullptr);
  void StopMonitor();

  std::string commandLog_;
  size_t logRead_ = 0;
  std::unique_ptr<devhost_daemon::DaemonProcess> daemon_;
  bool managerUp_ = false;
  bool monitorUp_ = false;
};

// size bytes of the scanner's flash from address, read through the open-able transport.
std::vector<uint8_t> ReadFlash(device_io::Device* transport, uint32_t address, size_t size);

// Polls f every 20 ms until it holds or ms have passed.
template <class F>
bool Eventually(F f, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

}  // namespace device_e2e
