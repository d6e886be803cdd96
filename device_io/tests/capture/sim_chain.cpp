/*
 * Runs a devhost server inside the test process for each test, plugs simulated scanners into it
 * and opens transports on the interface paths its host lists. Open goes through Plug, and both
 * rely on the server that SetUp starts. Commands reach log_ through the server's callback and
 * TakeCommands empties it, both under logLock_.
 */
#include "sim_chain.h"

#include "device_io/Device_Usb_Us.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "orva_test/env.h"
#include "sim/models.h"

namespace capture_test {

void SimChain::SetUp() {
  server_ = std::make_unique<devhost_daemon::Server>();
  // Installed before Start, so no command can come in ahead of the log.
  server_->scanners().SetCommandLog([this](const std::string& serial, const std::string& command) {
    // The exchange's own requests are not what the tests look at; the capture restart is.
    if (serial.find(" control") != std::string::npos && command.find("0xB0") == std::string::npos) return;
    std::lock_guard<std::mutex> guard(logLock_);
    log_.push_back(command);
  });
  server_->Start();
}

void SimChain::TearDown() {
  // models_ is declared after server_ and would be destroyed before it, while the plugged configs
  // were given pointers into models_; resetting the server here ends it first.
  server_.reset();
}

sim::Geometry SimChain::TestGeometry() {
  sim::Geometry g;
  g.width = 256;
  g.height = 200;
  g.frameTime = 100;
  return g;
}

std::string SimChain::Plug(const std::string& model, const std::string& serial, uint16_t product,
                           bool ownGeometry) {
  sim::ScannerConfig config;
  const sim::Model* found = sim::FindModel(model);
  EXPECT_TRUE(found) << model;
  if (!found) return "";
  // A deque's push_back leaves its elements in place, so the model pointers of scanners plugged
  // earlier stay valid.
  models_.push_back(*found);
  if (!ownGeometry) {
    // The sensor mode stays the model's.
    uint32_t features = models_.back().geometry.camFeatures;
    models_.back().geometry = TestGeometry();
    models_.back().geometry.camFeatures = features;
  }
  config.model = &models_.back();
  config.serial = serial;
  config.productId = product;
  config.statePath = orva_test::TestDir() + "/" + serial + ".state";
  std::string why = server_->scanners().Plug(config);
  EXPECT_EQ("", why);
  auto entry = server_->scanners().Find(serial);
  if (!entry) return "";
  for (const auto& i : server_->host().Interfaces(device_io::kUsbDeviceInterfaceClass))
    if (i.device == entry->device) return i.path;
  return "";
}

std::unique_ptr<device_io::Device_Usb> SimChain::Open(const std::string& model, const std::string& serial,
                                                      uint16_t product, bool ownGeometry) {
  std::string path = Plug(model, serial, product, ownGeometry);
  std::unique_ptr<device_io::Device_Usb> device;
  if (product == sim::kProductIdUsbUs)
    device = std::make_unique<device_io::Device_Usb_Us>(path);
  else
    device = std::make_unique<device_io::Device_Usb>(path);
  EXPECT_EQ(0, device->Init()) << path;
  // Drops what Init sent, so a test's log starts after the opening.
  TakeCommands();
  return device;
}

void SimChain::Ctl(const std::vector<std::string>& words) {
  auto r = devhost_daemon::RunControl(words, server_->host(), server_->scanners());
  // A fatal failure leaves only Ctl itself; the calling test runs on.
  ASSERT_TRUE(r.ok) << r.text;
}

std::shared_ptr<sim::UsbScanner> SimChain::Scanner(const std::string& serial) {
  auto entry = server_->scanners().Find(serial);
  return entry ? entry->scanner : nullptr;
}

std::vector<std::string> SimChain::TakeCommands() {
  std::lock_guard<std::mutex> guard(logLock_);
  std::vector<std::string> taken;
  taken.swap(log_);
  return taken;
}

}  // namespace capture_test
