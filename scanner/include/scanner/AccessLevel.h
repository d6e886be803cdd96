#pragma once
// Access levels and the operation-mode query: free functions on a transport, no lock of their own.
#include <cstdint>
#include <string>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

enum AccessLevel : int32_t { ACCESS_LEVEL_NORMAL = 0 };

enum OperationMode : int32_t {
  OPERATION_MODE_BOOT = 0,
  OPERATION_MODE_NORMAL = 1,
  OPERATION_MODE_NORMAL_RESTARTED = 2,
};

// "pw <word>" for levels 1..4, "pw " for every other level; status byte checked.
StatusCode SetAccessLevel(device_io::Device* transport, int32_t level);

// A privileged sequence: once a level is raised, every way out returns the scanner to level 0.
class AccessLevelGuard {
 public:
  explicit AccessLevelGuard(device_io::Device* transport) : transport_(transport) {}
  ~AccessLevelGuard() {
    if (raised_) SetAccessLevel(transport_, 0);
  }
  AccessLevelGuard(const AccessLevelGuard&) = delete;
  AccessLevelGuard& operator=(const AccessLevelGuard&) = delete;

  StatusCode Raise(int32_t level) {
    // Even a failed exchange may have reached the firmware: lower the level on the way out.
    raised_ = true;
    return SetAccessLevel(transport_, level);
  }
  // The normal end of the sequence; its result is the caller's to use.
  StatusCode Lower() {
    raised_ = false;
    return SetAccessLevel(transport_, 0);
  }

 private:
  device_io::Device* transport_;
  bool raised_ = false;
};

// 0 (boot) when the "v" answer holds "BOOT" or "boot", else 1; mode untouched on failure.
StatusCode QueryOperationMode(device_io::Device* transport, int32_t* mode);

// Device type and product name from the "v" answer, else from "pn" (ERR_NO_MATCHING_DEVICE).
StatusCode IdentifyProduct(device_io::Device* transport, int32_t* deviceType, std::string* productName);

}  // namespace ORVA
