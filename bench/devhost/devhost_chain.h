#pragma once
// A real orva-devhost process for the benchmarks, on a runtime folder of its own, with simulated
// scanners plugged through its control command. The folder goes with the object.
#include <memory>
#include <string>

#include "devhost_daemon/daemon_process.h"

namespace bench_devhost {

class DevhostChain {
 public:
  // Sets ORVA_RUNTIME_DIR for this process and starts orva-devhost from beside the program.
  DevhostChain();
  ~DevhostChain();
  DevhostChain(const DevhostChain&) = delete;
  DevhostChain& operator=(const DevhostChain&) = delete;

  // Plugs a simulated USB scanner; throws std::runtime_error with the daemon's reason.
  void Plug(const std::string& model, const std::string& serial);
  // The scanner's device-interface path.
  static std::string UsbPath(const std::string& serial);

 private:
  std::string runtime_;
  std::unique_ptr<devhost_daemon::DaemonProcess> daemon_;
};

}  // namespace bench_devhost
