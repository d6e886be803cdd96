#pragma once
// The few core calls the dialog makes more than once, in one place.
#include <stdexcept>

#include "device/IDevice.h"
#include "device/Manager.h"
#include "scanner/StatusCode.h"

namespace updater_detail {

// A core call made safe for the updater: the device list may change under it (a scanner leaving
// the bus while it restarts), which the manager reports by throwing. That is a failed call here
// (no device), never the end of the program.
template <class Call>
ORVA::StatusCode Guarded(Call call) {
  try {
    return call();
  } catch (const std::exception&) {
    return ORVA::ERR_NO_DEVICE;
  }
}

// A device of the manager's list; *device stays null on failure.
inline ORVA::StatusCode CreateDevice(int index, ORVA::IDevice** device) {
  *device = nullptr;
  return Guarded([&] { return ORVA::GetManager()->CreateDevice(device, static_cast<uint32_t>(index)); });
}

inline ORVA::StatusCode ReleaseDevice(ORVA::IDevice** device) {
  return Guarded([&] { return ORVA::GetManager()->ReleaseDevice(device); });
}

}  // namespace updater_detail
