/*
 * Builds a list, per device, of the driver models in INF packages that fit the device's
 * identifiers, and lets callers walk it, read details and choose one. BuildDriverInfoList has to
 * run first: it loads the packages, matches their model lines and stores the result in the
 * device's entry, where the other methods look. A record given out by EnumDriverInfo carries its
 * list index in reserved, and findDriver uses that index to get back to the full entry. Building
 * again or destroying the list also drops the selection.
 */
#include <dirent.h>
#include <strings.h>

#include <algorithm>

#include "platform/inf_file.h"
#include "setup_internal.h"

namespace platform::setup {

namespace {

bool sameText(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Installed packages in name order.
std::vector<std::string> installedPackages() {
  // A directory that can't be opened gives an empty list, not an error.
  std::vector<std::string> names;
  std::string dir = InfDirectory();
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // The length test keeps the substr start from wrapping below zero and skips a file named
      // just ".inf".
      if (name.size() > 4 && sameText(name.substr(name.size() - 4), ".inf"))
        names.push_back(dir + "/" + name);
    }
    ::closedir(d);
  }
  // readdir promises no order, so sorting keeps driver indexes the same from one build to the
  // next.
  std::sort(names.begin(), names.end());
  return names;
}

// Values joins the lists of repeated ExcludeFromSelect lines, and a "*" hides every model of the
// package.
bool excluded(const InfFile& inf, const std::string& hardwareId) {
  for (const std::string& v : inf.Values("ControlFlags", "ExcludeFromSelect"))
    if (v == "*" || sameText(v, hardwareId)) return true;
  return false;
}

// Follows two levels: the first value of a Manufacturer line names a models section, and each line
// there is description = install section, identifiers. "Maker = Models" leads to [Models], where
// "Widget = Inst, ID1, ID2" gives section Inst and identifiers ID1 and ID2.
void addDrivers(const InfFile& inf, const std::string& infPath, const std::vector<std::string>& deviceIds,
                bool allowExcluded, std::vector<DriverEntry>* out) {
  std::string provider = inf.Value("Version", "Provider").value_or("");
  for (const InfLine& mfg : inf.Lines("Manufacturer")) {
    if (mfg.key.empty() || mfg.values.empty() || mfg.values[0].empty()) continue;
    for (const InfLine& model : inf.Lines(mfg.values[0])) {
      if (model.values.size() < 2 || model.values[0].empty()) continue;
      std::vector<std::string> ids(model.values.begin() + 1, model.values.end());
      bool fits = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
        return std::any_of(deviceIds.begin(), deviceIds.end(),
                           [&](const std::string& d) { return sameText(id, d); });
      });
      // Exclusion is tested against the first identifier of the line, even when a later one made
      // it fit.
      if (!fits || (!allowExcluded && excluded(inf, ids[0]))) continue;
      DriverEntry e;
      e.info.description = model.key;
      e.info.mfgName = mfg.key;
      e.info.providerName = provider;
      // The index the entry is about to get. It stays right because entries are only appended here
      // and the vector is later moved whole into classDrivers.
      e.info.reserved = static_cast<uint32_t>(out->size());
      e.detail.sectionName = model.values[0];
      e.detail.infFileName = infPath;
      e.detail.drvDescription = model.key;
      e.detail.hardwareIds = ids;
      out->push_back(std::move(e));
    }
  }
}

// The record comes back from the caller, so its index is range-checked and its three texts must
// match the entry; a record from an earlier, different list is refused. The pointer is good only
// until classDrivers changes.
const DriverEntry* findDriver(const DeviceEntry& e, const DriverInfoData& driver) {
  if (!e.listBuilt || driver.reserved >= e.classDrivers.size()) return nullptr;
  const DriverEntry& d = e.classDrivers[driver.reserved];
  if (d.info.description != driver.description || d.info.mfgName != driver.mfgName ||
      d.info.providerName != driver.providerName)
    return nullptr;
  return &d;
}

}  // namespace

// Works on local lists and touches the device's entry only at the end, so a failing call leaves
// the former list and selection as they were.
uint32_t DeviceInfoSet::BuildDriverInfoList(const DeviceInfoData& device, uint32_t driverType) {
  DeviceEntry* e = impl_->Find(device);
  if (!e || driverType != kSpditClassDriver) return syserr::kInvalidParameter;
  auto node = LoadDeviceNode(e->instanceId);
  if (!node) return error::kNoSuchDevinst;
  std::vector<std::string> packages;
  bool single = (e->params.flags & kDiEnumSingleInf) != 0;
  if (single) {
    const std::string& p = e->params.driverPath;
    if (p.empty()) return syserr::kInvalidParameter;
    // A path starting with '/' is taken as given; any other text must be a plain file name and is
    // looked up in the INF directory.
    auto path = p.front() == '/' ? std::optional<std::string>(p) : InfPath(p);
    if (!path) return syserr::kInvalidParameter;
    packages.push_back(*path);
  } else {
    packages = installedPackages();
  }
  std::vector<DriverEntry> drivers;
  std::vector<std::string> ids = DeviceIds(*node);
  for (const std::string& path : packages) {
    auto inf = InfFile::Load(path);
    if (!inf) {
      if (single) return syserr::kFileNotFound;
      continue;  // a broken package among many hides only itself
    }
    addDrivers(*inf, path, ids, (e->params.flagsEx & kDiFlagsExAllowExcludedDrvs) != 0, &drivers);
  }
  e->classDrivers = std::move(drivers);
  e->listBuilt = true;
  // The selection was made from the list just replaced.
  e->selected.reset();
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::DestroyDriverInfoList(const DeviceInfoData& device, uint32_t driverType) {
  DeviceEntry* e = impl_->Find(device);
  if (!e || driverType != kSpditClassDriver) return syserr::kInvalidParameter;
  e->classDrivers.clear();
  e->listBuilt = false;
  e->selected.reset();
  return syserr::kSuccess;
}

// Callers count index up from 0 until kNoMoreItems, which is also the answer when no list was
// built.
uint32_t DeviceInfoSet::EnumDriverInfo(const DeviceInfoData& device, uint32_t driverType, uint32_t index,
                                       DriverInfoData* driver) const {
  const DeviceEntry* e = impl_->Find(device);
  if (!e || driverType != kSpditClassDriver) return syserr::kInvalidParameter;
  if (!e->listBuilt || index >= e->classDrivers.size()) return error::kNoMoreItems;
  *driver = e->classDrivers[index].info;
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::GetDriverInfoDetail(const DeviceInfoData& device, const DriverInfoData& driver,
                                            uint32_t bufferSize, DriverInfoDetail* detail,
                                            uint32_t* required) const {
  const DeviceEntry* e = impl_->Find(device);
  if (!e) return syserr::kInvalidParameter;
  const DriverEntry* d = findDriver(*e, driver);
  if (!d) return syserr::kInvalidParameter;
  // Each identifier counts with one terminator, plus one for the list as a whole: identifiers of 5
  // and 7 characters need the fixed size + 1 + 6 + 8. The size is reported before the buffer is
  // judged, so a failed call still tells what to provide.
  uint32_t need = kDriverDetailFixedSize + 1;
  for (const auto& id : d->detail.hardwareIds) need += static_cast<uint32_t>(id.size() + 1);
  if (required) *required = need;
  if (bufferSize < kDriverDetailFixedSize) return syserr::kInvalidParameter;
  *detail = d->detail;
  // A buffer that holds the fixed part but not the identifiers still gets the other fields, with
  // the identifier list emptied.
  if (bufferSize < need) {
    detail->hardwareIds.clear();
    return syserr::kInsufficientBuffer;
  }
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::SetSelectedDriver(const DeviceInfoData& device, const DriverInfoData& driver) {
  DeviceEntry* e = impl_->Find(device);
  if (!e) return syserr::kInvalidParameter;
  const DriverEntry* d = findDriver(*e, driver);
  if (!d) return syserr::kInvalidParameter;
  // Stored as a copy, so it doesn't point into classDrivers.
  e->selected = *d;
  return syserr::kSuccess;
}

}  // namespace platform::setup
