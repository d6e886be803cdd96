/*
 * Keeps the simulated scanners plugged into the host, one entry per serial over USB and IEEE 1394
 * together. Plugging and unplugging first drop entries whose device has left the host, then return
 * an empty string on success or else the reason. A scanner's firmware can ask for a restart, which
 * a separate thread carries out by unplugging the serial and plugging it again. lock_ guards the
 * map and the log function; restartLock_ guards the restart threads, so a restart can be asked for
 * while lock_ is held.
 */
#include "devhost_daemon/scanners.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "devhost/ieee1394_package.h"
#include "generic_usb_driver/orvusb_package.h"
#include "sim/update_faults.h"

namespace devhost_daemon {

namespace {
std::string hexStatus(devhost::NtStatus s) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(s));
  return text;
}
}  // namespace

// Needs lock_ held. Without this a serial whose device has left the host would still count as
// plugged and block a new Plug.
void Scanners::pruneLocked() {
  auto present = host_.Devices();
  for (auto it = plugged_.begin(); it != plugged_.end();) {
    if (std::find(present.begin(), present.end(), it->second->device) == present.end())
      it = plugged_.erase(it);
    else
      ++it;
  }
}

void Scanners::logCommands(sim::Firmware& firmware, const std::string& serial) {
  if (!log_) return;
  // The logger gets its own copy of the function, so it needs no lock_ when the firmware runs, and
  // a later SetCommandLog does not reach this scanner.
  auto log = log_;
  firmware.SetLogger([log, serial](const std::string& command) { log(serial, command); });
}

// A device number of 0 counts as a failure even with a good status. The entry joins the map only
// after the host has taken the device, so a failed plug leaves nothing there.
std::string Scanners::add(const sim::ScannerConfig& config, const std::shared_ptr<PluggedScanner>& entry,
                          devhost::NtStatus status) {
  if (!devhost::NtSuccess(status) || entry->device == 0)
    return "the device did not start: " + hexStatus(status);
  plugged_[config.serial] = entry;
  return "";
}

std::string Scanners::Plug(const sim::ScannerConfig& config) {
  std::lock_guard<std::mutex> guard(lock_);
  pruneLocked();
  // lock_ stays held from this check until add returns, so two calls with one serial cannot both
  // pass.
  if (plugged_.count(config.serial)) return "a scanner with serial " + config.serial + " is plugged already";
  std::shared_ptr<sim::UsbScanner> scanner;
  try {
    scanner = std::make_shared<sim::UsbScanner>(config);
  } catch (const std::exception& e) {
    return e.what();
  }
  logCommands(scanner->firmware(), config.serial);
  if (log_) {
    auto log = log_;
    std::string serial = config.serial;
    scanner->SetControlLog([log, serial](const devhost::usb::SetupPacket& s) {
      char text[64];
      std::snprintf(text, sizeof(text), "%s 0x%02X value=%u index=%u length=%u", s.In() ? "IN" : "OUT",
                    s.request, s.value, s.index, s.length);
      log(serial + " control", text);
    });
  }
  scanner->context().device.restart = [this, config](bool boot) { restartLater(config, boot, false); };
  auto entry = std::make_shared<PluggedScanner>();
  entry->serial = config.serial;
  entry->scanner = scanner;
  // Setup has installed the driver for the device before its stack starts.
  orvusb::RecordInstalledDevice(sim::kVendorId, scanner->productId(), sim::UsbScanner::kDeviceRelease,
                                config.serial);
  devhost::NtStatus status = host_.Plug(scanner, &entry->device);
  return add(config, entry, status);
}

std::string Scanners::PlugIeee1394(const sim::ScannerConfig& config) {
  std::lock_guard<std::mutex> guard(lock_);
  pruneLocked();
  if (plugged_.count(config.serial)) return "a scanner with serial " + config.serial + " is plugged already";
  std::shared_ptr<sim::Ieee1394Scanner> scanner;
  try {
    scanner = std::make_shared<sim::Ieee1394Scanner>(config);
  } catch (const std::exception& e) {
    return e.what();
  }
  logCommands(scanner->firmware(), config.serial);
  scanner->context().device.restart = [this, config](bool boot) { restartLater(config, boot, true); };
  auto entry = std::make_shared<PluggedScanner>();
  entry->serial = config.serial;
  entry->scanner1394 = scanner;
  devhost::ieee1394::RecordInstalledDevice(scanner->UnitName(), config.serial);
  devhost::NtStatus status = host_.PlugIeee1394(scanner, &entry->device);
  return add(config, entry, status);
}

std::string Scanners::Unplug(const std::string& serial, bool surprise) {
  std::shared_ptr<PluggedScanner> entry;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pruneLocked();
    auto it = plugged_.find(serial);
    if (it == plugged_.end()) return "no scanner with serial " + serial;
    entry = it->second;
  }
  // Unplugging waits for the driver; other commands go on meanwhile.
  devhost::NtStatus status = host_.Unplug(entry->device, surprise);
  // The entry stays in the map, so the caller can try again with surprise set, as UnplugAll does.
  if (!devhost::NtSuccess(status)) return "the driver kept the device: " + hexStatus(status);
  std::lock_guard<std::mutex> guard(lock_);
  plugged_.erase(serial);
  return "";
}

Scanners::~Scanners() {
  stopRestarts();
}

void Scanners::stopRestarts() {
  std::vector<std::thread> running;
  {
    // Setting stopping_ and taking the list under one lock means that no thread can be added after
    // the swap. The joins come after the lock is released, since the threads take restartLock_ to
    // read stopping_.
    std::lock_guard<std::mutex> guard(restartLock_);
    stopping_ = true;
    running.swap(restarts_);
  }
  for (auto& t : running) t.join();
}

// The scanner is removed 200 ms after the request and plugged again 300 ms after the removal is
// done. stopping_ is read after each wait, so a shutdown in the first wait leaves the scanner
// plugged and one in the second leaves it away.
void Scanners::restartLater(const sim::ScannerConfig& config, bool bootFirmware, bool ieee1394) {
  std::lock_guard<std::mutex> guard(restartLock_);
  if (stopping_) return;
  // Runs inside the firmware's command: the restart waits until the command has completed.
  restarts_.emplace_back([this, config, bootFirmware, ieee1394] {
    auto stopping = [this] {
      std::lock_guard<std::mutex> guard(restartLock_);
      return stopping_;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (stopping()) return;
    Unplug(config.serial, true);
    // With this fault the scanner stays unplugged unless the restart is into boot firmware, which
    // still brings it back.
    if (!bootFirmware && sim::HasUpdateFault(config.serial, sim::UpdateFault::StaysAway)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (stopping()) return;
    sim::ScannerConfig next = config;
    next.bootFirmware = bootFirmware;
    std::string result = ieee1394 ? PlugIeee1394(next) : Plug(next);
    if (!result.empty())
      std::fprintf(stderr, "orva-devhost: %s did not come back: %s\n", config.serial.c_str(), result.c_str());
  });
}

void Scanners::UnplugAll() {
  // Restarts end first, or one could plug a scanner back after the list was taken. stopping_ stays
  // set, so later restart requests are dropped.
  stopRestarts();
  for (const auto& entry : List()) {
    if (!Unplug(entry->serial, false).empty()) Unplug(entry->serial, true);
  }
}

void Scanners::SetCommandLog(std::function<void(const std::string&, const std::string&)> log) {
  std::lock_guard<std::mutex> guard(lock_);
  log_ = std::move(log);
}

std::shared_ptr<PluggedScanner> Scanners::Find(const std::string& serial) {
  std::lock_guard<std::mutex> guard(lock_);
  pruneLocked();
  auto it = plugged_.find(serial);
  return it == plugged_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PluggedScanner>> Scanners::List() {
  std::lock_guard<std::mutex> guard(lock_);
  pruneLocked();
  std::vector<std::shared_ptr<PluggedScanner>> out;
  for (const auto& [serial, entry] : plugged_) out.push_back(entry);
  return out;
}

}  // namespace devhost_daemon
