/*
 * Holds the process-wide device manager and turns entries of the device list into device objects.
 * InitManager has to run first; GetManager and ExitManager throw without it. To create a device,
 * the manager probes the transport at an index with GetDeviceInfo, opening it for that time if
 * needed, and then builds a Device on the same list entry. In the other direction, the list
 * notifies the manager as a watcher, and the manager passes the news on to the registered
 * callbacks.
 */
#include "device/Manager.h"

#include <cstring>
#include <stdexcept>

#include "device/Device.h"
#include "device_io/Device.h"
#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "scanner/AccessLevel.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// No lock guards this pointer, so InitManager and ExitManager must not run while other threads use
// the manager.
Manager* g_manager = nullptr;

}  // namespace

IManager* InitManager() {
  if (g_manager)
    throw std::logic_error(std::string("ORVA::InitManager") + "(): manager is already initialized");
  g_manager = new Manager();
  return g_manager;
}

// Throws instead of returning null, so callers can use the result unchecked.
IManager* GetManager() {
  if (!g_manager)
    throw std::logic_error(std::string("ORVA::GetManager") +
                           "(): manager is not initialized -- ORVA::InitManager() succeeded?");
  return g_manager;
}

// Pointers obtained from GetManager dangle after this; InitManager may then be called again.
void ExitManager() {
  if (!g_manager) throw std::logic_error(std::string("ORVA::ExitManager") + "(): manager is not initialized");
  delete g_manager;
  g_manager = nullptr;
}

Manager::Manager() : filters_(device_io::DefaultDeviceFilters()), list_(filters_) {
  CInitTTrace::ConfigureChannel(trace_, "ORVA_Manager", "", "", 0);
  trace_.Print(TRACE_DETAIL, "Created");
  // Comes last because a notification may use the trace channel and the callback members, which
  // must be ready by then.
  list_.AddWatcher(this, true);
}

Manager::~Manager() {
  // Unregisters before the members are destroyed, since the watcher methods use the lock and the
  // list.
  list_.RemoveWatcher(this);
}

// Function and user pointer change together under the lock, so a notification cannot pair one with
// the wrong other. A null callback turns notifications off.
StatusCode Manager::RegisterCallbackDeviceCount(DeviceCountCallback callback, void* user) {
  std::lock_guard<std::mutex> guard(callbackLock_);
  countCallback_ = callback;
  countUser_ = user;
  return STATUS_OK;
}

StatusCode Manager::RegisterCallbackDeviceRemoved(DeviceRemovedCallback callback, void* user) {
  std::lock_guard<std::mutex> guard(callbackLock_);
  removedCallback_ = callback;
  removedUser_ = user;
  return STATUS_OK;
}

// The callback is copied under the lock but called outside it, so it may register another callback
// without deadlocking on the non-recursive mutex. For the same reason, a callback that was just
// replaced can still receive one late call.
void Manager::OnDeviceListChanged() {
  DeviceCountCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback = countCallback_;
    user = countUser_;
  }
  if (!callback) return;
  int32_t count = list_.GetCount();
  trace_.Print(TRACE_INFO, "device list count: %d", count);
  callback(count, user);
}

void Manager::OnDeviceRemoved(const std::string& devicePath) {
  DeviceRemovedCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback = removedCallback_;
    user = removedUser_;
  }
  if (callback) callback(devicePath, user);
}

int32_t Manager::GetDeviceCount() {
  return list_.GetCount();
}

// Check and lookup use the same snapshot of paths. If the list shrank after the caller read its
// count, this throws.
device_io::Device* Manager::transportAt(uint32_t index) {
  std::vector<std::string> paths = list_.GetDevicePaths();
  if (index >= paths.size())
    throw std::logic_error(std::string("ORVA::Manager") + "(): device index out of range");
  return list_.getDevice(paths[index]);
}

StatusCode Manager::GetDeviceInfo(int32_t index, DeviceInfo* info) {
  trace_.Print(TRACE_ENTER_EXIT, "GetDeviceInfo(): Entered");
  trace_.Print(TRACE_INFO, "GetDeviceInfo(): DeviceIndex= %lu", static_cast<unsigned long>(index));
  if (index < 0 || index >= list_.GetCount()) return ERR_INVALID_PARAM_VALUE;
  device_io::Device* transport = transportAt(static_cast<uint32_t>(index));
  if (transport->GetPath().empty()) return -1;
  int32_t deviceNumber = transport->GetDeviceNumber();
  bool opened = false;
  // A transport that was already open is used as it is and left open; only one opened here is
  // closed again below.
  if (!transport->IsOpen()) {
    StatusCode code = StatusFromComm(transport->Init());
    if (code != STATUS_OK) return code;
    opened = true;
  }
  device_io::InterfaceInfo interfaceInfo;
  transport->GetInterfaceInfo(&interfaceInfo);
  info->interfaceType = interfaceInfo.interfaceType;
  info->devicePath = transport->GetPath();
  info->deviceNumber = deviceNumber;
  // If the query fails without setting a mode, the device is treated as normal and asked for its
  // serial number.
  int32_t mode = OPERATION_MODE_NORMAL;
  QueryOperationMode(transport, &mode);
  if (mode == OPERATION_MODE_BOOT) {
    // In boot mode the serial number is not asked for; this fixed text is then also what the
    // lookup by serial number compares against.
    info->serialNumber = "BOOT MODE";
  } else {
    char answer[256] = {};
    if (transport->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) == 0)
      info->serialNumber.assign(answer, strnlen(answer, 255));
    else
      info->serialNumber.clear();
  }
  StatusCode result = IdentifyProduct(transport, &info->deviceType, &info->productName);
  // All identification failures are reported as ERR_DEVICE_IO, though the fields filled so far
  // remain in info.
  result = result == STATUS_OK ? STATUS_OK : ERR_DEVICE_IO;
  if (opened) transport->Exit();
  trace_.Print(TRACE_INFO, "GetDeviceInfo(): Product=  %s", info->productName.c_str());
  trace_.Print(TRACE_INFO, "GetDeviceInfo(): Type=     %s", DeviceTypeToString(info->deviceType).c_str());
  trace_.Print(TRACE_INFO, "GetDeviceInfo(): SerialNo= %s", info->serialNumber.c_str());
  trace_.Print(TRACE_ENTER_EXIT, "GetDeviceInfo(): Exited (Code= %d)", result);
  return result;
}

IDevice* Manager::makeDevice(const DeviceInfo& info, uint32_t index) {
  // The index is resolved a second time, so a device that went away since the probe can make this
  // throw.
  IDevice* device = new Device(info.interfaceType, info.devicePath, transportAt(index));
  trace_.Print(TRACE_INFO, "CreateDevice(): ProductName= %s; SN= %s", info.productName.c_str(),
               info.serialNumber.c_str());
  return device;
}

StatusCode Manager::CreateDevice(IDevice** device, uint32_t index) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "CreateDevice", "Index= %lu",
                         static_cast<unsigned long>(index));
  DeviceInfo info;
  // An index above INT32_MAX turns negative in the cast and is refused as invalid. On failure the
  // caller's pointer is left unchanged.
  result = GetDeviceInfo(static_cast<int32_t>(index), &info);
  if (result < 0) return result;
  *device = makeDevice(info, index);
  return result;
}

// Takes the first device of the type whose serial number matches; an empty serial number accepts
// the first of that type. With an empty list the caller's pointer stays as it was; with no match
// it is null.
StatusCode Manager::CreateDevice(IDevice** device, int32_t deviceType, const std::string& serialNumber) {
  // The trace object gets the address of this variable, which is why the returns below assign to
  // it first.
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "CreateDevice", "Type= %s, SerialNumber= '%s'",
                         DeviceTypeToString(deviceType).c_str(), serialNumber.c_str());
  if (GetDeviceCount() == 0) return result = ERR_NO_DEVICE;
  *device = nullptr;
  for (int32_t index = 0; index < list_.GetCount(); ++index) {
    DeviceInfo info;
    // A device that cannot be probed is passed over rather than ending the search.
    if (GetDeviceInfo(index, &info) != STATUS_OK || info.deviceType != deviceType) continue;
    if (!serialNumber.empty() && serialNumber != info.serialNumber) continue;
    *device = makeDevice(info, static_cast<uint32_t>(index));
    return result = STATUS_OK;
  }
  return result = ERR_NO_MATCHING_DEVICE;
}

// Clears the caller's pointer, so a second release through it returns an error instead of deleting
// twice.
StatusCode Manager::ReleaseDevice(IDevice** device) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "ReleaseDevice");
  if (!device || !*device) return result = ERR_INVALID_PARAM_VALUE;
  delete *device;
  *device = nullptr;
  return result;
}

}  // namespace ORVA
