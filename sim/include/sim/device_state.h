#pragma once
// The volatile part of a scanner's state beside its stored data: which firmware runs, power,
// status register, a running flash erase and the way back onto the bus after a restart.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/flash_store.h"

namespace sim {

struct DeviceState {
  bool bootFirmware = false;
  // "v" of the normal firmware: read from the flash each time the normal firmware starts.
  std::string normalVersion;
  bool powered = true;          // a scanner comes onto the bus powered on
  uint32_t statusRegister = 0;  // "ds": cleared at power-on
  // A running erase: ":s" answers busy until both have passed.
  std::chrono::steady_clock::time_point eraseDoneAt{};
  uint32_t eraseBusyPolls = 0;
  std::unique_ptr<FlashStore> flash;  // opened on first use
  // Leaves the bus and comes back running the boot (true) or the normal firmware. Unset (a
  // scanner outside a bus), the firmware changes in place.
  std::function<void(bool bootFirmware)> restart;
};

}  // namespace sim
