#pragma once
// A simulated IEEE 1394 scanner behind the bus and driver stand-ins of an in-process devhost,
// and its transport.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devhost_daemon/server.h"
#include "device_io/Device_IEEE1394.h"
#include "sim/ieee1394_scanner.h"

namespace ieee1394_test {

class Ieee1394Chain : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // 256 x 200 frames in 4096-byte packets (the image size is rounded up to 53248 bytes).
  static sim::Geometry TestGeometry();
  // The configuration of an ORVAR7B with the test geometry, its state in the test folder.
  sim::ScannerConfig TestConfig(const std::string& serial);
  // Plugs an ORVAR7B with the test geometry; stored state (the serial number the firmware
  // reports) may be given. Returns the interface path.
  std::string Plug(const std::string& serial, const std::string& storedSerial = "");
  // An opened transport, owned by the fixture.
  device_io::Device_IEEE1394* Open(const std::string& serial);
  void Ctl(const std::vector<std::string>& words);
  std::shared_ptr<sim::Ieee1394Scanner> Scanner(const std::string& serial);
  std::vector<std::string> TakeCommands();

  // Transports opened through Open are closed at the end (their destructor does not close).
  std::vector<std::unique_ptr<device_io::Device_IEEE1394>> opened_;
  std::unique_ptr<devhost_daemon::Server> server_;
  std::mutex logLock_;
  std::vector<std::string> log_;
  std::deque<sim::Model> models_;
};

}  // namespace ieee1394_test
