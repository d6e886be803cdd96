/*
 * Runs a devhost server inside the test process and connects simulated scanners to the transport
 * under test. Plug hands a configuration from TestConfig to the server and looks up the interface
 * path, which Open gives to a new transport. Commands gather in log_ until TakeCommands empties
 * it. SetUp must come first, since plugging and lookups go through server_.
 */
#include "ieee1394_chain.h"

#include <cstdlib>

#include "devhost_daemon/control.h"
#include "device_io/OV1394.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"
#include "sim/state_file.h"

namespace ieee1394_test {

void Ieee1394Chain::SetUp() {
  // The power-profile stand-in is found beside the other libraries of the build.
  setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
  server_ = std::make_unique<devhost_daemon::Server>();
  // Installed before Start, so the log covers the server's whole run; the lock is the one
  // TakeCommands holds.
  server_->scanners().SetCommandLog([this](const std::string&, const std::string& command) {
    std::lock_guard<std::mutex> guard(logLock_);
    log_.push_back(command);
  });
  server_->Start();
}

void Ieee1394Chain::TearDown() {
  // Closed while the server still exists; transports a test closed itself are skipped.
  for (auto& d : opened_)
    if (d->IsOpen()) d->Exit();
  opened_.clear();
  server_.reset();
  // The scanner list is the process's: enumerated again with devhost gone, it holds none of this
  // test's scanners for the next test of the process.
  uint32_t count = 0;
  EXPECT_EQ(0, device_io::OV1394_GetDeviceCount(&count));
  EXPECT_EQ(0u, count);
}

sim::Geometry Ieee1394Chain::TestGeometry() {
  sim::Geometry g;
  g.width = 256;
  g.height = 200;
  g.packetSize = 4096;
  g.busSpeed = 400;
  g.frameTime = 20;
  return g;
}

sim::ScannerConfig Ieee1394Chain::TestConfig(const std::string& serial) {
  models_.push_back(*sim::FindIeee1394Model("ORVAR7B"));
  models_.back().geometry = TestGeometry();
  sim::ScannerConfig config;
  // The pointer stays valid as more scanners are configured: a deque's push_back does not move its
  // elements.
  config.model = &models_.back();
  config.serial = serial;
  config.statePath = orva_test::TestDir() + "/" + serial + ".state";
  return config;
}

std::string Ieee1394Chain::Plug(const std::string& serial, const std::string& storedSerial) {
  const sim::ScannerConfig config = TestConfig(serial);
  // Written before plugging, so the state is in place when the scanner is created.
  if (!storedSerial.empty()) sim::StateFile(config.statePath).SetText("sn", storedSerial);
  EXPECT_EQ("", server_->scanners().PlugIeee1394(config));
  auto entry = server_->scanners().Find(serial);
  if (!entry) return "";
  for (const auto& i : server_->host().Interfaces(device_io::kIeee1394ScannerInterfaceClass))
    if (i.device == entry->device) return i.path;
  return "";
}

device_io::Device_IEEE1394* Ieee1394Chain::Open(const std::string& serial) {
  auto device = std::make_unique<device_io::Device_IEEE1394>(Plug(serial));
  EXPECT_EQ(0, device->Init());
  // Drops what Init sent, so a test's log starts with its own commands.
  TakeCommands();
  opened_.push_back(std::move(device));
  return opened_.back().get();
}

void Ieee1394Chain::Ctl(const std::vector<std::string>& words) {
  auto r = devhost_daemon::RunControl(words, server_->host(), server_->scanners());
  // A failure here leaves only Ctl; the calling test goes on.
  ASSERT_TRUE(r.ok) << r.text;
}

std::shared_ptr<sim::Ieee1394Scanner> Ieee1394Chain::Scanner(const std::string& serial) {
  auto entry = server_->scanners().Find(serial);
  return entry ? entry->scanner1394 : nullptr;
}

std::vector<std::string> Ieee1394Chain::TakeCommands() {
  std::lock_guard<std::mutex> guard(logLock_);
  std::vector<std::string> taken;
  taken.swap(log_);
  return taken;
}

}  // namespace ieee1394_test
