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
#include "sim/usb_scanner.h"

namespace devhost_daemon {

struct PluggedScanner {
  std::string serial;
  devhost::DeviceId device = 0;
  std::shared_ptr<sim::UsbScanner> scanner;
};

class Scanners {
 public:
  explicit Scanners(devhost::Host& host) : host_(host) {}
  ~Scanners();

  // Each returns an empty text on success, else the reason.
  std::string Plug(const sim::ScannerConfig& config);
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
  void restartLater(const sim::ScannerConfig& config, bool bootFirmware);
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
