#pragma once
// The simulated scanners plugged into one host, by USB serial.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devhost/host.h"
#include "sim/ieee1394_scanner.h"
#include "sim/usb_scanner.h"

namespace devhost_daemon {

struct PluggedScanner {
  std::string serial;
  devhost::DeviceId device = 0;
  std::shared_ptr<sim::UsbScanner> scanner;           // on USB
  std::shared_ptr<sim::Ieee1394Scanner> scanner1394;  // or on the IEEE 1394 bus
  sim::Firmware& firmware() { return scanner ? scanner->firmware() : scanner1394->firmware(); }
  const sim::Model& model() const { return scanner ? scanner->model() : scanner1394->model(); }
  sim::ScannerContext& context() { return scanner ? scanner->context() : scanner1394->context(); }
};

class Scanners {
 public:
  explicit Scanners(devhost::Host& host) : host_(host) {}
  ~Scanners();

  // Each returns an empty text on success, else the reason.
  std::string Plug(const sim::ScannerConfig& config);
  // A scanner on the IEEE 1394 bus (config.model from sim::Ieee1394Models()).
  std::string PlugIeee1394(const sim::ScannerConfig& config);
  std::string Unplug(const std::string& serial, bool surprise);
  // Every scanner, orderly where the driver lets it go, else as a surprise.
  void UnplugAll();
  // The plugged scanner, or nullptr (a scanner that left the bus by itself is forgotten).
  std::shared_ptr<PluggedScanner> Find(const std::string& serial);
  std::vector<std::shared_ptr<PluggedScanner>> List();
  // Where the firmware of scanners plugged from now on logs its commands (secrets masked).
  void SetCommandLog(std::function<void(const std::string& serial, const std::string& command)> log);

 private:
  void pruneLocked();
  // A scanner's firmware restart: it leaves the bus and comes back a moment later.
  void restartLater(const sim::ScannerConfig& config, bool bootFirmware, bool ieee1394);
  // Takes a new scanner's entry into the list once its device has started.
  std::string add(const sim::ScannerConfig& config, const std::shared_ptr<PluggedScanner>& entry,
                  devhost::NtStatus status);
  void logCommands(sim::Firmware& firmware, const std::string& serial);
  void stopRestarts();
  devhost::Host& host_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<PluggedScanner>> plugged_;
  std::function<void(const std::string&, const std::string&)> log_;
  std::mutex restartLock_;
  bool stopping_ = false;
  std::vector<std::thread> restarts_;
};

}  // namespace devhost_daemon
