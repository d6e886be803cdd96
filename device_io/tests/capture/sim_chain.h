#pragma once
// A simulated scanner behind the real driver in an in-process devhost, and its USB transport:
// the test reaches the scanner itself (faults, bulk OUT sink) and reads the firmware's command log.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devhost_daemon/control.h"
#include "devhost_daemon/server.h"
#include "device_io/Device_Usb.h"
#include "sim/models.h"
#include "sim/usb_scanner.h"

namespace capture_test {

class SimChain : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Frames small and slow enough that no wait of the transport runs out on a loaded machine.
  static sim::Geometry TestGeometry();
  // Plugs model as serial (product 0: the model's) with the test geometry (or the model's own,
  // when ownGeometry) and returns its interface path.
  std::string Plug(const std::string& model, const std::string& serial, uint16_t product = 0,
                   bool ownGeometry = false);
  // An opened transport of the family the product id names.
  std::unique_ptr<device_io::Device_Usb> Open(const std::string& model, const std::string& serial,
                                              uint16_t product = 0, bool ownGeometry = false);
  // A control command as orva-devhost ctl takes it; fails the test when refused.
  void Ctl(const std::vector<std::string>& words);
  std::shared_ptr<sim::UsbScanner> Scanner(const std::string& serial);
  // Firmware commands (and vendor control requests other than the exchange's own) since the
  // last call.
  std::vector<std::string> TakeCommands();

  std::unique_ptr<devhost_daemon::Server> server_;
  std::mutex logLock_;
  std::vector<std::string> log_;
  std::deque<sim::Model> models_;
};

}  // namespace capture_test
