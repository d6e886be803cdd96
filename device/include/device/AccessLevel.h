#pragma once
// Access levels and the operation-mode query: free functions on a transport, no lock of their own.
#include <cstdint>
#include <string>

#include "device/StatusCode.h"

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

// 0 (boot) when the "v" answer holds "BOOT" or "boot", else 1; mode untouched on failure.
StatusCode QueryOperationMode(device_io::Device* transport, int32_t* mode);

// Device type and product name from the "v" answer, else from "pn" (ERR_NO_MATCHING_DEVICE).
StatusCode IdentifyProduct(device_io::Device* transport, int32_t* deviceType, std::string* productName);

}  // namespace ORVA
