#pragma once
// The few core calls the dialog makes more than once, in one place.
#include <stdexcept>

#include "device/IDevice.h"
#include "device/Manager.h"
#include "device/StatusCode.h"

namespace updater_detail {

// A device of the manager's list; *device stays null on failure. The list may change under the
// call (a scanner leaving the bus while it restarts), which the manager reports by throwing: that
// is a failed creation here, not the end of the program.
inline ORVA::StatusCode CreateDevice(int index, ORVA::IDevice** device) {
  *device = nullptr;
  try {
    return ORVA::GetManager()->CreateDevice(device, static_cast<uint32_t>(index));
  } catch (const std::exception&) {
    *device = nullptr;
    return ORVA::ERR_NO_DEVICE;
  }
}

inline ORVA::StatusCode ReleaseDevice(ORVA::IDevice** device) {
  return ORVA::GetManager()->ReleaseDevice(device);
}

}  // namespace updater_detail
