/*
 * Switches a scanner between boot and normal firmware and finds it again after its restart. The
 * device is asked for its present mode, raised to access level 4, sent the switch command and
 * closed; then a polling loop reopens the old transport or searches the device list for one that
 * gives the same serial number. The loop ends once a bound transport reports its mode, and the
 * access level goes back to 0 at the end.
 */
#include <cstdio>

#include "device/Device.h"
#include "device/Manager.h"
#include "device_io/Device.h"
#include "foundation/vlThreadSleep.h"
#include "platform/clock.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

uint32_t switchValue(int32_t mode) {
  switch (mode) {
    case OPERATION_MODE_BOOT:
      return 0x11;
    case OPERATION_MODE_NORMAL:
      return 0x10;
    case OPERATION_MODE_NORMAL_RESTARTED:
      return 0x55;
    default:
      return 0;
  }
}

}  // namespace

// Without force, a device that needs no switch is left alone; force sends the command anyway. The
// call blocks: 3 seconds for the restart, then up to 80 polls of 250 ms plus the time spent
// opening transports.
StatusCode Device::_SetOperationMode(int32_t mode, bool force) {
  IManager* manager = GetManager();
  int32_t count = manager->GetDeviceCount();
  if (count == 0 || !transport_ || !transport_->IsOpen()) return ERR_NO_DEVICE;
  const std::string path = transport_->GetPath();
  if (path.empty()) return ERR_NOT_INITIALIZED;

  // Starts as the requested mode, so a query that leaves it untouched counts as no change.
  int32_t current = mode;
  QueryOperationMode(transport_, &current);
  int32_t target = mode;
  bool change = (current == OPERATION_MODE_NORMAL && mode == OPERATION_MODE_BOOT) ||
                (current == OPERATION_MODE_BOOT &&
                 (mode == OPERATION_MODE_NORMAL || mode == OPERATION_MODE_NORMAL_RESTARTED));
  // From boot, a restart request becomes a plain switch to normal: 0x10 is sent, not 0x55. So 0x55
  // goes out only when force is set and the device is not in boot mode.
  if (current == OPERATION_MODE_BOOT && mode == OPERATION_MODE_NORMAL_RESTARTED)
    target = OPERATION_MODE_NORMAL;
  if (!change && !force) {
    PumpMessages();
    return STATUS_OK;
  }
  if (change && count > 1) return ERR_MULTIPLE_DEVICES_NOT_SUPPORTED;

  StatusCode result = SetAccessLevel(transport_, 4);
  if (result != STATUS_OK) {
    // A refused raise may still have reached the firmware.
    SetAccessLevel(transport_, 0);
    return result;
  }
  char command[16];
  std::snprintf(command, sizeof command, "hwr %02lx", static_cast<unsigned long>(switchValue(target)));
  // No answer is awaited and the result is dropped; success is judged by the mode the device
  // reports later.
  transport_->ExecuteCmd(command, nullptr, device_io::ANSWER_NONE, nullptr);

  TraceChannel control("OvDeviceCtrl", 255);
  uint32_t start = platform::GetTickCount();
  for (int i = 0; i < 60; ++i) {
    PumpMessages();
    vlThread::Sleep(50);
  }
  transport_->Exit();

  StatusCode lastFailure = STATUS_OK;
  bool done = false;
  for (int pass = 0; pass < 80 && !done; ++pass) {
    PumpMessages();
    vlThread::Sleep(250);
    count = manager->GetDeviceCount();
    if (count <= 0) continue;
    bool bound = false;
    // After a mode change the old transport is tried whatever its path is now. Otherwise it is
    // tried only if its path is unchanged, and -1 leads straight to the search.
    int opened = (change || transport_->GetPath() == path) ? transport_->Init() : -1;
    if (opened == 0 && transport_->IsOpen()) {
      bound = true;
    } else {
      lastFailure = StatusFromComm(opened);
      // The scanner came back as a new transport of the device list: bind to the one that
      // answers with this device's serial number.
      for (int32_t i = 0; i < count && !bound; ++i) {
        IDevice* temporary = nullptr;
        StatusCode created = manager->CreateDevice(&temporary, static_cast<uint32_t>(i));
        if (created < 0 || !temporary) {
          lastFailure = created < 0 ? created : ERR_NO_DEVICE;
          continue;
        }
        device_io::Device* fresh = temporary->GetCommunicationInterface();
        // A transport another device holds open is used, never closed, here.
        bool wasOpen = fresh && fresh->IsOpen();
        int freshOpened = fresh ? fresh->Init() : -1;
        if (freshOpened == 0 && fresh->IsOpen()) {
          char serial[257] = {};
          if (fresh->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, serial) == 0 &&
              serialNumber_ == serial) {
            // The transport stays in use after the temporary device is released below, so it must
            // outlive that device.
            SetCommunicationInterface(fresh);
            bound = true;
          } else if (!wasOpen) {
            fresh->Exit();
          }
        } else {
          lastFailure = StatusFromComm(freshOpened);
        }
        manager->ReleaseDevice(&temporary);
      }
    }
    if (!bound) continue;
    int32_t reached = 0;
    StatusCode query = QueryOperationMode(transport_, &reached);
    if (query != STATUS_OK) {
      lastFailure = query;
      continue;
    }
    // A target of NORMAL_RESTARTED is also met by plain normal mode.
    bool wrong =
        (target == OPERATION_MODE_BOOT) ? reached != OPERATION_MODE_BOOT : reached != OPERATION_MODE_NORMAL;
    result = wrong ? ERR_DEVICE_WRONG_OPERATION_MODE : STATUS_OK;
    done = true;
  }
  control.Print(TRACE_INTERNAL, "Time elapsed for operation mode set: %lu msec.\n",
                static_cast<unsigned long>(platform::GetTickCount() - start));
  StatusCode lowered = (transport_ && transport_->IsOpen()) ? SetAccessLevel(transport_, 0) : ERR_NO_DEVICE;
  // An empty device list in the last pass outranks the other results; next comes the mode verdict,
  // then the last failure seen while polling.
  if (count <= 0) return ERR_NO_DEVICE;
  if (done) return result < 0 ? result : lowered;
  return lastFailure != STATUS_OK ? lastFailure : lowered;
}

}  // namespace ORVA
