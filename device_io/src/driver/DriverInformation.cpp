/*
 * Finds the driver package a device was installed from and asks the class installer which files
 * that package copies, keeping the last target path as the device's driver file.
 * GetDriverFileByIndex turns an index into a device, GetDriverFileOfDevice runs the file query,
 * and FindInstalledDriver picks the package entry by comparing the device's registry values with
 * the entries of its INF. All three work on the caller's device set and leave state in it: a
 * successful FindInstalledDriver leaves the driver list built, because the chosen entry is still
 * needed for selection, and its caller destroys the list.
 */
#include "device_io/DriverInformation.h"

#include <memory>

#include "platform/setup_store.h"

namespace device_io {

namespace setup = platform::setup;

namespace {

constexpr uint32_t kMaxInfPath = 260;
constexpr uint32_t kMaxText = 256;

// A plain string value of the driver key, without its terminator.
bool readText(const setup::RegistryKeyHandle& key, const char* name, uint32_t maxBytes, std::string* text) {
  uint32_t type = 0;
  std::string bytes;
  // Other value types are refused even when the read succeeds.
  if (key.QueryValue(name, maxBytes, &type, &bytes) != platform::syserr::kSuccess || type != setup::kRegSz)
    return false;
  // Without a zero in the data, find gives npos and substr takes the whole value.
  size_t end = bytes.find('\0');
  *text = bytes.substr(0, end);
  return true;
}

// A detail record has a variable tail after its fixed fields. Asking with the fixed size alone may
// report an insufficient buffer although the fixed fields compared here are filled, so that code
// counts as success.
bool detailFits(uint32_t rc) {
  return rc == platform::syserr::kSuccess || rc == platform::syserr::kInsufficientBuffer;
}

}  // namespace

bool FindInstalledDriver(setup::DeviceInfoSet& set, const setup::DeviceInfoData& device,
                         setup::DriverInfoData* driver) {
  // The current parameters are read first so that the flags set below are added to those already
  // there; driverPath then receives the INF path from the driver key.
  setup::InstallParams params;
  if (set.GetDeviceInstallParams(device, &params) != platform::syserr::kSuccess) return false;

  std::string provider, section, description;
  {
    std::unique_ptr<setup::RegistryKeyHandle> key;
    if (set.OpenDevRegKey(device, setup::kDicsFlagGlobal, 0, setup::kDiregDrv, setup::kKeyRead, &key) !=
        platform::syserr::kSuccess)
      return false;
    if (!readText(*key, "InfPath", kMaxInfPath, &params.driverPath) ||
        !readText(*key, "ProviderName", kMaxText, &provider) ||
        !readText(*key, "InfSection", kMaxText, &section) ||
        !readText(*key, "DriverDesc", kMaxText, &description))
      return false;
  }  // the key closes here

  uint32_t type = 0;
  std::string bytes;
  if (set.GetDeviceRegistryProperty(device, setup::kSpdrpMfg, kMaxText, &type, &bytes) !=
      platform::syserr::kSuccess)
    return false;
  std::string manufacturer = bytes.substr(0, bytes.find('\0'));

  // Only the package the device was installed from, excluded entries included.
  params.flags |= setup::kDiEnumSingleInf;
  params.flagsEx |= setup::kDiFlagsExAllowExcludedDrvs;
  if (set.SetDeviceInstallParams(device, params) != platform::syserr::kSuccess ||
      set.BuildDriverInfoList(device, setup::kSpditClassDriver) != platform::syserr::kSuccess)
    return false;

  // One INF can list several models of the same maker and provider, so a match on those two names
  // is only a first sieve. The install section and the description, which need the detail record,
  // decide.
  setup::DriverInfoData entry;
  for (uint32_t i = 0;
       set.EnumDriverInfo(device, setup::kSpditClassDriver, i, &entry) == platform::syserr::kSuccess; ++i) {
    if (entry.mfgName != manufacturer || entry.providerName != provider) continue;
    setup::DriverInfoDetail detail;
    uint32_t required = 0;
    if (!detailFits(
            set.GetDriverInfoDetail(device, entry, setup::kDriverDetailFixedSize, &detail, &required)))
      continue;
    if (detail.sectionName == section && detail.drvDescription == description) {
      *driver = entry;
      return true;
    }
  }
  // No entry matched, so the list is destroyed here; on a match it stays for the caller.
  set.DestroyDriverInfoList(device, setup::kSpditClassDriver);
  return false;
}

bool GetDriverFileOfDevice(setup::DeviceInfoSet& set, const setup::DeviceInfoData& device,
                           std::string* text) {
  setup::DriverInfoData driver;
  if (!FindInstalledDriver(set, device, &driver)) return false;

  bool found = false;
  bool paramsChanged = false;
  // Declared outside the blocks below because the device's parameters point to this queue until
  // they are restored; it must outlive that restore.
  std::unique_ptr<setup::FileQueue> queue;
  setup::DriverInfoDetail detail;
  uint32_t required = 0;
  if (detailFits(
          set.GetDriverInfoDetail(device, driver, setup::kDriverDetailFixedSize, &detail, &required)) &&
      !detail.infFileName.empty() && !detail.sectionName.empty() &&
      set.SetSelectedDriver(device, driver) == platform::syserr::kSuccess) {
    queue = setup::FileQueue::Open();
    setup::InstallParams params;
    if (queue && set.GetDeviceInstallParams(device, &params) == platform::syserr::kSuccess) {
      // The class installer only queues the package's files.
      params.flags |= setup::kDiNoVcp;
      params.fileQueue = queue.get();
      if (set.SetDeviceInstallParams(device, params) == platform::syserr::kSuccess) {
        // Set only once the device really carries the queue pointer, so the restore runs exactly
        // when there is something to undo.
        paramsChanged = true;
        uint32_t result = 0;
        if (set.CallClassInstaller(setup::kDifInstallDeviceFiles, device) == platform::syserr::kSuccess) {
          found = queue->Scan(
                      setup::kSpqScanUseCallback,
                      [text](const setup::FileQueue::Copy& copy) {
                        *text = copy.target;  // the last one queued stays
                        // Zero tells the scan to go on to the next queued file.
                        return 0u;
                      },
                      &result) == platform::syserr::kSuccess;
        }
      }
    }
  }
  // Runs whether or not the installer or the scan succeeded. The parameters are read afresh, so
  // other changes the installer made to them are kept, and the queue pointer is cleared before the
  // queue is destroyed on return.
  if (paramsChanged) {
    setup::InstallParams params;
    if (set.GetDeviceInstallParams(device, &params) == platform::syserr::kSuccess) {
      params.flags &= ~setup::kDiNoVcp;
      params.fileQueue = nullptr;
      set.SetDeviceInstallParams(device, params);  // a failed restore changes nothing for the caller
    }
  }
  // Ends the list that FindInstalledDriver left built.
  set.DestroyDriverInfoList(device, setup::kSpditClassDriver);
  return found;
}

std::string GetDriverFileByIndex(setup::DeviceInfoSet& set, uint32_t deviceIndex) {
  setup::DeviceInfoData device;
  std::string text;
  if (set.EnumDeviceInfo(deviceIndex, &device) != platform::syserr::kSuccess) return {};
  if (!GetDriverFileOfDevice(set, device, &text)) return {};
  return text;
}

}  // namespace device_io
